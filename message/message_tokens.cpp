#include "message/message_tokens.h"

#include <cstdlib>
#include <cstring>


namespace {

constexpr std::size_t kShortestToken = 3;
constexpr std::size_t kLongestToken = 30;

static_assert(kLongestToken + 1 <= kMessageTokenTextSize, "a text slot holds the longest token");
static_assert(2 * kMessageTokenSlots <= kMessageTokenTableSlots,
              "a full list leaves half of the table's slots free");

// Whether the table holds entries 0 to tokenCount - 1 and nothing else. An
// empty list is never taken as described: the table may be left from an
// earlier message, or be bytes never written.
bool tableDescribesList(const MessageTokens& message) {
  return message.tokenCount > 0 && message.tokenTable.slots() == message.tokenTableSlots &&
         message.tokenTable.size() == static_cast<uint32_t>(message.tokenCount);
}

// The text of entry number: the table's key numbered number. An entry whose
// text the caller has let go of (freeMessageTokens) still has the record's
// copy, which the table may compare with until the list is emptied.
struct EntryText {
  const MessageTokens& message;
  const char* operator()(int32_t number) const {
    const char* text = message.tokens[number].tokenText;
    return text != nullptr ? text : message.tokenTexts[number];
  }
};

// Builds the table anew over entries 0 to tokenCount - 1; the first entry of
// a text wins.
void rebuildTable(MessageTokens& message) {
  TokenTable& table = message.tokenTable;
  table.reset(message.tokenTableSlots, kMessageTokenTableSlots);
  for (int32_t i = 0; i < message.tokenCount; ++i) {
    const char* text = message.tokens[i].tokenText;
    if (text == nullptr) continue;
    const uint64_t hash = messageTokenHash(message, i);
    const size_t length = std::strlen(text);
    TokenTableSlot* slot = table.locate(text, length, hash, EntryText{message});
    if (TokenTable::isFree(slot)) table.fill(slot, length, hash, i);
  }
}

}  // namespace

void countMessageToken(MessageTokens& message, const char* token) {
  countMessageToken(message, token, std::strlen(token));
}

void countMessageToken(MessageTokens& message, const char* token, std::size_t length) {
  if (length < kShortestToken || length > kLongestToken) return;
  if (!tableDescribesList(message)) rebuildTable(message);

  const uint64_t hash = tokenHash(token, length);
  TokenTableSlot* slot = message.tokenTable.locate(token, length, hash, EntryText{message});
  if (!TokenTable::isFree(slot)) {
    DictionaryEntry& known = message.tokens[slot->value];
    if (message.countAsHam != 0) {
      ++known.hamCount;
    } else {
      ++known.spamCount;
    }
    return;
  }

  // A full list drops new tokens; those already in it go on being counted.
  if (message.tokenCount >= kMessageTokenSlots) return;

  const int32_t number = message.tokenCount++;
  char* text = message.tokenTexts[number];
  std::memcpy(text, token, length + 1);
  message.tokenHashes[number] = hash;
  message.tokenLengths[number] = static_cast<uint8_t>(length);
  DictionaryEntry& entry = message.tokens[number];
  entry.tokenText = text;
  if (message.countAsHam != 0) {
    entry.hamCount = 1;
    entry.spamCount = 0;
  } else {
    entry.hamCount = 0;
    entry.spamCount = 1;
  }
  entry.live = 1;
  message.tokenTable.fill(slot, length, hash, number);
}

int freeMessageTokens(MessageTokens& message) {
  // The texts are the record's own and stay where they are; the entries let
  // go of them, as the list is done with.
  for (int32_t i = 0; i < message.tokenCount; ++i) message.tokens[i].tokenText = nullptr;
  return 1;
}

bool setMessagePath(MessageTokens& message, const char* path) {
  if (path == nullptr) {
    message.path[0] = '\0';
    return false;
  }
  const std::size_t length = std::strlen(path);
  if (length >= static_cast<std::size_t>(kMessagePathSize)) {
    message.path[0] = '\0';
    return false;
  }
  std::memcpy(message.path, path, length + 1);
  return true;
}
