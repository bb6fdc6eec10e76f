#include "dictionary/purge_rules.h"

#include <cmath>

bool isRareRow(int32_t hamCount, int32_t spamCount, int32_t minimumTokenCount) {
  return saturatingAdd(hamCount, spamCount) < minimumTokenCount;
}

bool isInsignificantRow(const TokenDictionary& dictionary, int32_t hamCount, int32_t spamCount,
                        double purgeSignificance) {
  // Frequencies are taken in single precision. With a message total of 0
  // the division gives an infinity or a NaN, which is never below the
  // significance, so nothing is purged by this test then.
  const float hamFrequency =
      static_cast<float>(hamCount) / static_cast<float>(dictionary.hamMessageTotal);
  const float spamFrequency =
      static_cast<float>(spamCount) / static_cast<float>(dictionary.spamMessageTotal);
  const float difference = std::fabs(std::fabs(hamFrequency) - std::fabs(spamFrequency));
  return purgeSignificance > static_cast<double>(difference);
}

bool keepsRowLeftOut(const TokenDictionary& dictionary, const LoadedEntry& row) {
  return dictionary.rowsLeftOutPurged == 0 ||
         (!isRareRow(row.hamCount, row.spamCount, dictionary.purgedMinimumTokenCount) &&
          !isInsignificantRow(dictionary, row.hamCount, row.spamCount,
                              dictionary.purgedSignificance));
}
