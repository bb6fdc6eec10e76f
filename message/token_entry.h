// A token with its two counts: one row of a dictionary's table, and also
// one entry of a message's token list.
#pragma once

#include <cstdint>

// a + b held to the 32-bit range. Every count and message total is added
// to with it: one at the limit stays there instead of wrapping round to a
// negative number, which would make the most frequent token of a
// dictionary look like the rarest.
inline int32_t saturatingAdd(int32_t a, int32_t b) {
  const int64_t sum = static_cast<int64_t>(a) + b;
  if (sum > INT32_MAX) return INT32_MAX;
  if (sum < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(sum);
}

// One row of the table, and also one entry of a message's token list.
struct DictionaryEntry {
  // The token. In a row, the index's copy of its key, which lives as long as
  // the index; in a message's token list, the list's own copy; null in a
  // cleared row.
  char* tokenText;
  int32_t hamCount;   // occurrences in the ham messages trained
  int32_t spamCount;  // occurrences in the spam messages trained
  int32_t live;       // 1: kept and saved; 0: purged
};
