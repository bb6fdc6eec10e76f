// Keeps the dictionary small enough to go on learning.
#pragma once

#include "dictionary/token_dictionary.h"

constexpr int kCleanseLimit = 3;

// The two tests of the purge for a row of the given counts: seen fewer
// times than the minimum token count, or in shares of the ham and the spam
// messages that differ by less than the purge significance.
bool isRareRow(int32_t hamCount, int32_t spamCount);
bool isInsignificantRow(const TokenDictionary& dictionary, int32_t hamCount, int32_t spamCount);

// Clears live on rows seen too rarely or equally often in ham and spam, and
// prints the two purge lines. Rows of the file that the load left out for
// want of room are put to the same tests (and counted in the lines): the
// saves that follow keep only those that pass. Returns 1.
int purgeDictionary(TokenDictionary& dictionary);

// True when a save is to write a row that the load left out: always, unless
// a purge since the load found it rare or insignificant.
bool keepsRowLeftOut(const TokenDictionary& dictionary, const LoadedEntry& row);

// Purges, saves, releases and reloads the dictionary, at most three times a
// training run. The save and the reload go through a private file beside
// the dictionary, which is removed afterwards (or, when the reload still
// left rows out for want of room, once the command's last save has read
// them again: removeCleanseCopy): the dictionary's own file is not touched.
// When that save fails the dictionary is kept as it is, purged rows and
// all. Returns 1.
int cleanseDictionary(TokenDictionary& dictionary);

// Removes the private file a cleanse of the dictionary left, if any.
void removeCleanseCopy(const TokenDictionary& dictionary);
