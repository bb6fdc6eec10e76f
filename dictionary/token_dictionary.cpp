#include "dictionary/token_dictionary.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "platform/env.h"

// A block of key copies: this header, then the texts one after the other,
// each with its NUL. Keys are never freed one by one: the blocks go with
// freeTokenIndex.
struct TokenKeyBlock {
  TokenKeyBlock* next;  // the block filled before this one
  size_t size;          // bytes for texts after the header
  size_t used;
};

namespace {

constexpr uint32_t kFirstSlots = 1024;
constexpr size_t kBlockBytes = 64 * 1024;

// A copy of text (length characters) in the index's blocks; null when the
// memory for it cannot be had.
char* copyKey(TokenIndexNode* root, const char* text, size_t length, platform::Env& env) {
  if (length >= SIZE_MAX - sizeof(TokenKeyBlock) - kBlockBytes) return nullptr;
  TokenKeyBlock* block = root->keyBlocks;
  if (block == nullptr || block->size - block->used <= length) {
    const size_t size = std::max(kBlockBytes, length + 1);
    block = static_cast<TokenKeyBlock*>(env.allocate(sizeof(TokenKeyBlock) + size));
    if (block == nullptr) return nullptr;
    block->next = root->keyBlocks;
    block->size = size;
    block->used = 0;
    root->keyBlocks = block;
  }
  char* copy = reinterpret_cast<char*>(block + 1) + block->used;
  std::memcpy(copy, text, length);
  copy[length] = '\0';
  block->used += length + 1;
  return copy;
}

// Doubles the index's slots. False, with the index as it was, when the
// larger set of slots cannot be had.
bool growSlots(TokenTable& keys, platform::Env& env) {
  const uint32_t count = keys.slotCount();
  if (count > UINT32_MAX / 4) return false;
  auto* slots = static_cast<TokenTableSlot*>(env.allocate(sizeof(TokenTableSlot) * count * 2));
  if (slots == nullptr) return false;
  env.release(keys.moveTo(slots, count * 2));
  return true;
}

// The slot of text's key (length characters), whose tokenHash is hash, added with -1 when text
// was not in the index. Null when memory for it cannot be had.
TokenTableSlot* insertKey(TokenIndexNode* root, const char* text, size_t length, uint64_t hash,
                          platform::Env& env) {
  TokenTable& keys = root->keys;
  TokenTableSlot* slot = keys.locate(text, length, hash);
  if (slot != nullptr && slot->key != nullptr) return slot;
  // An index without slots is freed, or was never seeded or could not be.
  if (slot == nullptr) return nullptr;
  if (!keys.hasRoom()) {
    if (!growSlots(keys, env)) return nullptr;
    slot = keys.locate(text, length, hash);
  }
  const char* key = copyKey(root, text, length, env);
  if (key == nullptr) return nullptr;
  keys.fill(slot, key, length, hash, -1);
  return slot;
}

}  // namespace

int32_t findTokenEntry(const TokenIndexNode* root, const char* text) {
  return findTokenEntry(root, text, tokenHash(text));
}

int32_t findTokenEntry(const TokenIndexNode* root, const char* text, uint64_t hash) {
  const TokenTableSlot* slot = root->keys.locate(text, hash);
  return slot == nullptr || slot->key == nullptr ? -1 : slot->value;
}

int32_t* insertTokenKey(TokenIndexNode* root, const char* text, platform::Env& env) {
  const size_t length = std::strlen(text);
  TokenTableSlot* slot = insertKey(root, text, length, tokenHash(text, length), env);
  return slot == nullptr ? nullptr : &slot->value;
}

bool seedIndexRoot(TokenIndexNode* root, platform::Env& env) {
  root->key = nullptr;
  root->keyBlocks = nullptr;
  root->keys.reset(nullptr, 0);
  auto* slots = static_cast<TokenTableSlot*>(env.allocate(sizeof(TokenTableSlot) * kFirstSlots));
  if (slots != nullptr) {
    root->keys.reset(slots, kFirstSlots);
    root->key = copyKey(root, "Z", 1, env);
  }
  if (root->key == nullptr) {
    // Without its slots and seed the index holds nothing and takes nothing.
    freeTokenIndex(root, env);
    return false;
  }
  const uint64_t hash = tokenHash(root->key, 1);
  root->keys.fill(root->keys.locate(root->key, 1, hash), root->key, 1, hash, -1);
  return true;
}

void freeTokenIndex(TokenIndexNode* root, platform::Env& env) {
  for (TokenKeyBlock* block = root->keyBlocks; block != nullptr;) {
    TokenKeyBlock* next = block->next;
    env.release(block);
    block = next;
  }
  root->keyBlocks = nullptr;
  env.release(root->keys.slots());
  root->keys.reset(nullptr, 0);
  root->key = nullptr;
}

int addTokenOccurrence(TokenDictionary& dictionary, const DictionaryEntry& entry) {
  return addTokenOccurrence(dictionary, entry, tokenHash(entry.tokenText));
}

int addTokenOccurrence(TokenDictionary& dictionary, const DictionaryEntry& entry, uint64_t hash) {
  // Training keeps one row of the table free. The test comes before the
  // index is consulted, so while the table is full even occurrences of
  // known tokens are dropped.
  if (dictionary.entryCount + 1 >= kDictionaryRows) return kTableFull;
  TokenTableSlot* key = insertKey(&dictionary.indexRoot, entry.tokenText,
                                  std::strlen(entry.tokenText), hash, *dictionary.env);
  if (key == nullptr) return kAddNoMemory;
  if (key->value == -1) {
    key->value = dictionary.entryCount++;
    dictionary.rowsWritten = std::max(dictionary.rowsWritten, dictionary.entryCount);
    DictionaryEntry& added = dictionary.entries[key->value];
    added.tokenText = const_cast<char*>(key->key);
    added.live = 1;
    if (dictionary.trainAsHam == 1) {
      added.hamCount = entry.hamCount;
      added.spamCount = 0;
    } else {
      added.hamCount = 0;
      added.spamCount = entry.spamCount;
    }
    return kAdded;
  }
  DictionaryEntry& known = dictionary.entries[key->value];
  if (dictionary.trainAsHam == 0) {
    known.spamCount = saturatingAdd(known.spamCount, entry.spamCount);
  } else {
    known.hamCount = saturatingAdd(known.hamCount, entry.hamCount);
  }
  return kAdded;
}

int addLoadedEntry(TokenDictionary& dictionary, const LoadedEntry& loaded) {
  const size_t length = std::strlen(loaded.tokenText);
  const uint64_t hash = tokenHash(loaded.tokenText, length);
  // A file may hold more rows than the table; those are refused, but a row
  // of a token already read is passed over as usual.
  if (dictionary.entryCount >= kDictionaryRows) {
    return findTokenEntry(&dictionary.indexRoot, loaded.tokenText, hash) >= 0 ? kAdded : kTableFull;
  }
  TokenTableSlot* key =
      insertKey(&dictionary.indexRoot, loaded.tokenText, length, hash, *dictionary.env);
  if (key == nullptr) return kAddNoMemory;
  // The first row of a token in a file wins.
  if (key->value >= 0) return kAdded;
  key->value = dictionary.entryCount++;
  dictionary.rowsWritten = std::max(dictionary.rowsWritten, dictionary.entryCount);
  DictionaryEntry& added = dictionary.entries[key->value];
  added.tokenText = const_cast<char*>(key->key);
  added.spamCount = loaded.spamCount;
  added.hamCount = loaded.hamCount;
  added.live = 1;
  return kAdded;
}

int lookupTokenCounts(const TokenDictionary& dictionary, TokenCounts& counts) {
  const int32_t row = findTokenEntry(&dictionary.indexRoot, counts.tokenText);
  if (row < 0) {
    counts.spamCount = 0;
    counts.hamCount = 0;
    return 0;
  }
  counts.hamCount = dictionary.entries[row].hamCount;
  counts.spamCount = dictionary.entries[row].spamCount;
  return 1;
}

bool resetDictionary(TokenDictionary& dictionary) {
  dictionary.spamMessageTotal = 0;
  dictionary.entryCount = 0;
  dictionary.hamMessageTotal = 0;
  dictionary.unreadableFile = 0;
  dictionary.rowsLeftOut = 0;
  dictionary.rowsLeftOutPurged = 0;
  dictionary.purgedMinimumTokenCount = 0;
  dictionary.purgedSignificance = 0.0;
  return seedIndexRoot(&dictionary.indexRoot, *dictionary.env);
}

bool clearDictionary(TokenDictionary& dictionary) {
  dictionary.entryCount = 0;
  dictionary.trainAsHam = 0;
  dictionary.hamMessageTotal = 0;
  dictionary.spamMessageTotal = 0;
  // Only the rows ever added at are cleared, and the rest not even read:
  // touching every row would make the system provide memory for the whole
  // table, which a run seldom fills.
  const int32_t written = std::min(std::max(dictionary.rowsWritten, 0), kDictionaryRows);
  for (int32_t row = 0; row < written; ++row) {
    dictionary.entries[row] = DictionaryEntry{nullptr, 0, 0, 0};
  }
  dictionary.rowsWritten = 0;
  return resetDictionary(dictionary);
}

void freeDictionaryMemory(TokenDictionary& dictionary) {
  // A row's text is its key in the index, freed with the index.
  for (int32_t row = 0; row < dictionary.entryCount && row < kDictionaryRows; ++row) {
    dictionary.entries[row].tokenText = nullptr;
  }
  freeTokenIndex(&dictionary.indexRoot, *dictionary.env);
}
