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
// training run. Returns 1.
int cleanseDictionary(TokenDictionary& dictionary);
