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

// The text of row: the index's key numbered row.
struct RowText {
  const DictionaryEntry* rows;
  const char* operator()(int32_t row) const { return rows[row].tokenText; }
};

// The slot of text's key (length characters), whose tokenHash is hash. When
// text was not in the index it is added as the key of newRow, whose
// tokenText is then the index's copy of it, and *added is set. Null when
// memory for it cannot be had.
TokenTableSlot* insertKey(TokenIndexNode* root, const char* text, size_t length,
                          uint64_t hash, int32_t newRow, bool* added,
                          platform::Env& env) {
  *added = false;
  TokenTable& keys = root->keys;
  TokenTableSlot* slot = keys.locate(text, length, hash, RowText{root->rows});
  // An index without slots is freed, or was never seeded or could not be.
  if (slot == nullptr) return nullptr;
  if (!TokenTable::isFree(slot)) return slot;
  if (!keys.hasRoom()) {
    if (!growSlots(keys, env)) return nullptr;
    slot = keys.locate(text, length, hash, RowText{root->rows});
  }
  char* key = copyKey(root, text, length, env);
  if (key == nullptr) return nullptr;
  root->rows[newRow].tokenText = key;
  keys.fill(slot, length, hash, newRow);
  *added = true;
  return slot;
}

}  // namespace

int32_t findTokenEntry(const TokenIndexNode* root, const char* text) {
  return findTokenEntry(root, text, tokenHash(text));
}

int32_t findTokenEntry(const TokenIndexNode* root, const char* text, uint64_t hash) {
  return findTokenEntry(root, text, std::strlen(text), hash);
}

int32_t findTokenEntry(const TokenIndexNode* root, const char* text, size_t length, uint64_t hash) {
  const TokenTableSlot* slot = root->keys.locate(text, length, hash, RowText{root->rows});
  return slot == nullptr || TokenTable::isFree(slot) ? -1 : slot->value;
}

bool seedIndexRoot(TokenIndexNode* root, DictionaryEntry* rows, platform::Env& env) {
  root->key = nullptr;
  root->keyBlocks = nullptr;
  root->rows = rows;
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
  // The seed holds no row, so it is no key of the table: a look-up of "Z"
  // finds nothing until a token "Z" is added with a row of its own.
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
  return addTokenOccurrence(dictionary, entry, hash, std::strlen(entry.tokenText));
}

int addTokenOccurrence(TokenDictionary& dictionary, const DictionaryEntry& entry, uint64_t hash,
                       size_t length) {
  // Training keeps one row of the table free. The test comes before the
  // index is consulted, so while the table is full even occurrences of
  // known tokens are dropped.
  if (dictionary.entryCount + 1 >= kDictionaryRows) return kTableFull;
  bool added = false;
  TokenTableSlot* key = insertKey(&dictionary.indexRoot, entry.tokenText, length, hash,
                                  dictionary.entryCount, &added, *dictionary.env);
  if (key == nullptr) return kAddNoMemory;
  if (added) {
    ++dictionary.entryCount;
    dictionary.rowsWritten = std::max(dictionary.rowsWritten, dictionary.entryCount);
    DictionaryEntry& row = dictionary.entries[key->value];
    row.live = 1;
    if (dictionary.trainAsHam == 1) {
      row.hamCount = entry.hamCount;
      row.spamCount = 0;
    } else {
      row.hamCount = 0;
      row.spamCount = entry.spamCount;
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
  bool added = false;
  TokenTableSlot* key =
      insertKey(&dictionary.indexRoot, loaded.tokenText, length, hash, dictionary.entryCount,
                &added, *dictionary.env);
  if (key == nullptr) return kAddNoMemory;
  // The first row of a token in a file wins.
  if (!added) return kAdded;
  ++dictionary.entryCount;
  dictionary.rowsWritten = std::max(dictionary.rowsWritten, dictionary.entryCount);
  DictionaryEntry& row = dictionary.entries[key->value];
  row.spamCount = loaded.spamCount;
  row.hamCount = loaded.hamCount;
  row.live = 1;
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
  return seedIndexRoot(&dictionary.indexRoot, dictionary.entries, *dictionary.env);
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
