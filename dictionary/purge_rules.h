// The purge's two tests of a row, which the saves of every format also put
// to the rows a load left out.
#pragma once

#include <cstdint>

#include "dictionary/token_dictionary.h"

// The two tests of the purge for a row of the given counts: seen fewer
// times than the minimum token count, or in shares of the ham and the spam
// messages that differ by less than the purge significance.
bool isRareRow(int32_t hamCount, int32_t spamCount, int32_t minimumTokenCount);
bool isInsignificantRow(const TokenDictionary& dictionary, int32_t hamCount, int32_t spamCount,
                        double purgeSignificance);

// True when a save is to write a row that the load left out: always, unless
// a purge since the load found it rare or insignificant by the thresholds
// it ran with.
bool keepsRowLeftOut(const TokenDictionary& dictionary, const LoadedEntry& row);
