// Keeps the dictionary small enough to go on learning.
#pragma once

#include "base/reporter.h"
#include "dictionary/purge_rules.h"
#include "dictionary/token_dictionary.h"
#include "host/filter_settings.h"

constexpr int kCleanseLimit = 3;

// Clears live on rows seen too rarely or equally often in ham and spam, by
// the thresholds of settings, and reports how many each test cleared
// (Reporter::purged). Rows of the file that the load left out for want of
// room are put to the same tests (and counted in the lines): the saves that
// follow keep only those that pass. Returns 1.
int purgeDictionary(TokenDictionary& dictionary, const FilterSettings& settings,
                    base::Reporter& reporter);

// Purges, saves, releases and reloads the dictionary, at most three times a
// training run. The save and the reload go through a private file beside
// the dictionary, which is removed afterwards (or, when the reload still
// left rows out for want of room, once the command's last save has read
// them again: removeCleanseCopy): the dictionary's own file is not touched.
// When that save fails the dictionary is kept as it is, purged rows and
// all. settings gives the purge's thresholds and the training mode of the
// release. Returns 1.
int cleanseDictionary(TokenDictionary& dictionary, const FilterSettings& settings,
                      base::Reporter& reporter);

// Removes the private file a cleanse of the dictionary left, if any.
void removeCleanseCopy(const TokenDictionary& dictionary);
