// One message while it is analysed: its path, the text the reader extracts
// from it, and its list of distinct tokens with their occurrence counts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "message/token_entry.h"
#include "message/token_table.h"

constexpr int kMessageTextSize = 16192;
// The reader never lets the text reach this many characters.
constexpr int kMessageTextLimit = 16000;
constexpr int kMessageTokenSlots = 400;
constexpr int kMessagePathSize = 1024;
// Slots of the token list's table: a power of two that keeps the 400 entries
// under half of it.
constexpr int kMessageTokenTableSlots = 1024;
// Room for the longest token the list keeps (30 characters) and its NUL.
constexpr int kMessageTokenTextSize = 32;

struct MessageTokens {
  char text[kMessageTextSize];
  DictionaryEntry tokens[kMessageTokenSlots];
  int32_t tokenCount;
  int32_t textLength;
  char path[kMessagePathSize];
  uint32_t countAsHam;  // non-zero: occurrences count into hamCount

  // Kept by countMessageToken, so that an occurrence is found without
  // searching the list; the list itself, its order and its fields mean
  // exactly what they mean without them.
  //
  // tokenTable maps each entry's text to its entry number, over the slots
  // of tokenTableSlots. It is taken as it is only while it holds exactly
  // tokenCount keys in those slots, and never for an empty list; otherwise
  // (the caller has emptied the list for the next message or filled entries
  // in itself, or the record arrived uninitialised) it is built anew from
  // the entries before it is used.
  TokenTable tokenTable;
  TokenTableSlot tokenTableSlots[kMessageTokenTableSlots];
  // Entry i's text is tokenTexts[i] and its tokenHash tokenHashes[i], for
  // every entry countMessageToken made; the dictionary finds the token with
  // the same hash (messageTokenHash). Each record has its own texts, so a
  // token list needs no memory of its own and records on different threads
  // share nothing.
  uint64_t tokenHashes[kMessageTokenSlots];
  uint8_t tokenLengths[kMessageTokenSlots];  // entry i's text's length, as tokenHashes
  char tokenTexts[kMessageTokenSlots][kMessageTokenTextSize];
};

// Records one occurrence of a token of 3 to 30 characters in the token list.
void countMessageToken(MessageTokens& message, const char* token);

// The same for a token whose length is known: token[length] is its NUL.
void countMessageToken(MessageTokens& message, const char* token, std::size_t length);

// Releases the token texts of entries 0 to tokenCount - 1: the entries'
// tokenText become null. The texts are the record's own, so nothing is
// freed. Returns 1.
int freeMessageTokens(MessageTokens& message);

// The tokenHash of entry number's text (below tokenCount): the hash that
// countMessageToken kept for the entries it made, computed afresh for an
// entry the caller filled in itself.
inline uint64_t messageTokenHash(const MessageTokens& message, int32_t number) {
  const char* text = message.tokens[number].tokenText;
  return text == message.tokenTexts[number] ? message.tokenHashes[number] : tokenHash(text);
}

// The length of entry number's text (below tokenCount), kept as its hash is.
inline size_t messageTokenLength(const MessageTokens& message, int32_t number) {
  const char* text = message.tokens[number].tokenText;
  return text == message.tokenTexts[number] ? message.tokenLengths[number] : std::strlen(text);
}

// Copies path into the record's path field. False (and the field emptied)
// when it does not fit in kMessagePathSize - 1 characters.
bool setMessagePath(MessageTokens& message, const char* path);

