// A token dictionary: a fixed table of rows, the message totals the
// probabilities are computed against, the dictionary's path, the counters
// that training and the tokenizers share, and the index from a token's
// text to its row. A program holds one, zero-filled, per command (Session).
#pragma once

#include <cstdint>

#include "message/message_tokens.h"
#include "message/token_entry.h"
#include "message/token_table.h"
#include "message/tokenizers.h"
#include "platform/env.h"

namespace winservices::xml {
class DomDocument;
class DomNodeList;
}  // namespace winservices::xml

constexpr int32_t kDictionaryRows = 200000;

constexpr int kDictionaryPathSize = 1024;
constexpr int kLoadedTokenSize = 64;

// The token index, rooted in the dictionary record: it maps a token's text
// to its row. It is seeded with a copy of "Z", which holds no row: a look-up
// of "Z" finds nothing until a token "Z" is added.
//
// The keys are held in a token table (token_table.h), hashed with tokenHash;
// the index doubles the table's slots whenever another key would take more
// than half of them. Finding a key costs one or two probes whatever order
// the keys arrive in, so a dictionary file whose rows are sorted by token
// loads as fast as any other. A token that a message's token list has
// hashed already is found with that hash.
//
// The index keeps its own copy of every key, the seed's among them, in large
// blocks that are freed together with the index by freeTokenIndex; a row's
// tokenText points at its key's copy, and the table finds a key's text
// through its row.
struct HostServices;
struct TokenKeyBlock;
struct TokenIndexNode {
  char* key;                 // the index's copy of the seed key "Z"; null while not seeded
  TokenTable keys;           // every key, numbered by its row
  TokenKeyBlock* keyBlocks;  // the blocks the key copies are cut from, newest first
  DictionaryEntry* rows;     // the rows the keys are numbered by
};

// One row as parsed by a dictionary loader.
struct LoadedEntry {
  char tokenText[kLoadedTokenSize];
  int32_t tokenLength;
  int32_t hamCount;
  int32_t spamCount;
};

// What a lookup fills.
struct TokenCounts {
  const char* tokenText;
  int32_t hamCount;
  int32_t spamCount;
};

struct TokenDictionary {
  DictionaryEntry entries[kDictionaryRows];
  int32_t entryCount;
  int32_t trainAsHam;  // class of the message being added: 1 ham, 0 spam
  char dictionaryPath[kDictionaryPathSize];
  int32_t hamMessageTotal;
  int32_t spamMessageTotal;
  int32_t cleanseCount;
  // The phrase fields, phraseWordLimit and phraseWordCount: where the token
  // scan stands in its phrase. They are the tokenizer's own state, which it
  // takes by reference and carries from one message to the next; they are
  // kept here because a load sets them (an XML load, a cleanse's reload in
  // the middle of training among them), and whoever runs a sequence of
  // messages sets them where the sequence starts.
  PhraseState phrase;
  winservices::xml::DomDocument* xmlDocument;  // held by the XML loader while it runs
  winservices::xml::DomNodeList* xmlEntryList;
  // The XML component's version: 0 until the first XML document of the
  // dictionary's session is created, then 3, 4 or 6 for the rest of it. No
  // reset clears it. A setting read once and kept, so a walk that only
  // reads the dictionary may read it too.
  mutable int32_t xmlVersion;
  // 1 when the latest load found a file at dictionaryPath that it could not
  // read as a dictionary of its format: the saves that follow leave that
  // file as it is. Cleared by every reset.
  int32_t unreadableFile;
  // 1 when the latest load left rows of the file out because the table was
  // full: the saves that follow read those rows again from the file and
  // write them after the rows in memory, so that none is lost. Cleared by
  // every reset.
  int32_t rowsLeftOut;
  // 1 once a purge has put those rows to its two tests as well: the saves
  // then write only the ones that pass. Cleared by every reset.
  int32_t rowsLeftOutPurged;
  // The thresholds that purge ran with, which the saves put those rows to.
  int32_t purgedMinimumTokenCount;
  double purgedSignificance;
  // The file the latest load read: dictionaryPath, or the private copy a
  // cleanse loads back. The rows that load left out are read again from it.
  char loadedFrom[kDictionaryPathSize];
  TokenIndexNode indexRoot;
  // Rows 0 to rowsWritten - 1 are all a row was ever added at since the
  // table was last cleared; every row from rowsWritten on is clear.
  int32_t rowsWritten;
  // The environment its memory and files come from, and the machine's
  // services its XML documents report to and read their version from,
  // handed in by the dictionary's owner (the session) before any other use.
  platform::Env* env;
  const HostServices* services;
};

// ---- Index operations

// The row number of text, or -1 when the index has no row for it. The second
// form takes text's tokenHash, as a message's token list keeps it.
int32_t findTokenEntry(const TokenIndexNode* root, const char* text);
int32_t findTokenEntry(const TokenIndexNode* root, const char* text, uint64_t hash);
// The same for a text whose length is known: text[length] is its NUL.
int32_t findTokenEntry(const TokenIndexNode* root, const char* text, size_t length, uint64_t hash);

// Called before the first count tokens of message's list are looked up:
// fetches what the look-ups will read, which lies far apart in memory, for
// all of them at once, so that the processor waits for many at a time
// rather than for each in turn. First every token's slot, then the row its
// slot names, then that row's key copy. Changes nothing.
inline void fetchMessageRows(const TokenDictionary& dictionary, const MessageTokens& message,
                             int32_t count) {
  const TokenTable& keys = dictionary.indexRoot.keys;
  for (int32_t i = 0; i < count; ++i) keys.prefetch(messageTokenHash(message, i));
  for (int32_t i = 0; i < count; ++i) {
    const int32_t row = keys.likelyValue(messageTokenHash(message, i));
    if (row >= 0 && row < kDictionaryRows) prefetchMemory(&dictionary.entries[row]);
  }
  for (int32_t i = 0; i < count; ++i) {
    const int32_t row = keys.likelyValue(messageTokenHash(message, i));
    if (row >= 0 && row < kDictionaryRows && dictionary.entries[row].tokenText != nullptr) {
      prefetchMemory(dictionary.entries[row].tokenText);
    }
  }
}

// Gives the root a fresh index over rows, holding no key but the seed copy
// of "Z". False when memory for it cannot be had: the index then holds nothing and
// takes nothing.
bool seedIndexRoot(TokenIndexNode* root, DictionaryEntry* rows, platform::Env& env);

// The line that tells that memory could not be had.
constexpr const char* kNoMemoryLine = "Insufficient memory available";

// Frees the index's slots and every key copy, the seed's among them. Freeing
// an index that is freed already, or a zero-filled one never seeded, frees
// nothing.
void freeTokenIndex(TokenIndexNode* root, platform::Env& env);

// ---- Dictionary operations

// What an add did with its token or row.
constexpr int kAdded = 1;       // counted, or passed over as the rules say
constexpr int kTableFull = 0;   // not added: the table has no free row
constexpr int kAddNoMemory = -1;  // not added: memory for the key cannot be had

// Adds one token-list entry of a trained message: kAdded, or kTableFull
// when the table is full (training keeps one row free, so even an
// occurrence of a known token is then dropped: the trainer cleanses and
// tries again), or kAddNoMemory. The second form takes the tokenHash of the
// entry's text, as a message's token list keeps it; a cleanse on the way
// leaves it valid, since every index of the process hashes with the same
// key.
int addTokenOccurrence(TokenDictionary& dictionary, const DictionaryEntry& entry);
int addTokenOccurrence(TokenDictionary& dictionary, const DictionaryEntry& entry, uint64_t hash);
// The same for an entry whose text's length is known too.
int addTokenOccurrence(TokenDictionary& dictionary, const DictionaryEntry& entry, uint64_t hash,
                       size_t length);

// Adds a row read from a dictionary file; the first row of a token wins.
// kAdded (a later row of a known token is passed over); kTableFull when the
// table has no free row; kAddNoMemory. The row is not added but in the
// first case.
int addLoadedEntry(TokenDictionary& dictionary, const LoadedEntry& loaded);

// 1 and the row's counts when the token has a row; 0 and zero counts if not.
int lookupTokenCounts(const TokenDictionary& dictionary, TokenCounts& counts);

// Empties the dictionary logically before a load: totals and entryCount to
// zero, nothing known of a file, a freshly seeded index root. False when
// the index cannot be seeded for want of memory.
bool resetDictionary(TokenDictionary& dictionary);

// Empties the whole table, then resets; false as resetDictionary.
bool clearDictionary(TokenDictionary& dictionary);

// Frees the token index, and with it the token text of every row in use,
// which the rows no longer point to. The rows' counts, entryCount and the
// totals stay as they are; only a reset makes the dictionary usable again.
// Freeing twice frees nothing more.
void freeDictionaryMemory(TokenDictionary& dictionary);
