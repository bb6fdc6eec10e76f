#include "dictionary/pruning.h"

#include <cmath>
#include <cstdio>

#include "cli/command_procedures.h"
#include "dictionary/storage.h"
#include "host/filter_settings.h"

namespace {

// How many rows left out of the table fail each test.
struct LeftOutTally {
  const TokenDictionary* dictionary;
  long rare;
  long insignificant;
};

bool tallyRowLeftOut(const LoadedEntry& row, void* context) {
  auto* tally = static_cast<LeftOutTally*>(context);
  if (isRareRow(row.hamCount, row.spamCount)) ++tally->rare;
  if (isInsignificantRow(*tally->dictionary, row.hamCount, row.spamCount)) ++tally->insignificant;
  return true;
}

}  // namespace

bool isRareRow(int32_t hamCount, int32_t spamCount) {
  return saturatingAdd(hamCount, spamCount) < filterSettings.minimumTokenCount;
}

bool isInsignificantRow(const TokenDictionary& dictionary, int32_t hamCount, int32_t spamCount) {
  // Frequencies are taken in single precision. With a message total of 0
  // the division gives an infinity or a NaN, which is never below the
  // significance, so nothing is purged by this test then.
  const float hamFrequency =
      static_cast<float>(hamCount) / static_cast<float>(dictionary.hamMessageTotal);
  const float spamFrequency =
      static_cast<float>(spamCount) / static_cast<float>(dictionary.spamMessageTotal);
  const float difference = std::fabs(std::fabs(hamFrequency) - std::fabs(spamFrequency));
  return filterSettings.purgeSignificance > static_cast<double>(difference);
}

int purgeDictionary(TokenDictionary& dictionary) {
  // The rows of the file that the table had no room for are as much a part
  // of the dictionary as those in memory: the saves write them back, so
  // they are put to the same tests.
  LeftOutTally leftOut{&dictionary, 0, 0};
  if (dictionary.rowsLeftOut != 0) {
    visitRowsLeftOut(dictionary, tallyRowLeftOut, &leftOut);
    dictionary.rowsLeftOutPurged = 1;
  }

  long rare = leftOut.rare;
  for (int32_t row = 0; row < dictionary.entryCount; ++row) {
    DictionaryEntry& entry = dictionary.entries[row];
    if (isRareRow(entry.hamCount, entry.spamCount)) {
      entry.live = 0;
      ++rare;
    }
  }
  std::printf("Purged %ld items (Total Sum < %ld)\n", rare,
              static_cast<long>(filterSettings.minimumTokenCount));

  long insignificant = leftOut.insignificant;
  for (int32_t row = 0; row < dictionary.entryCount; ++row) {
    DictionaryEntry& entry = dictionary.entries[row];
    if (isInsignificantRow(dictionary, entry.hamCount, entry.spamCount)) {
      entry.live = 0;
      ++insignificant;
    }
  }
  std::printf("Purged %ld items (Significance < %f)\n", insignificant,
              filterSettings.purgeSignificance);
  return 1;
}

bool keepsRowLeftOut(const TokenDictionary& dictionary, const LoadedEntry& row) {
  return dictionary.rowsLeftOutPurged == 0 ||
         (!isRareRow(row.hamCount, row.spamCount) &&
          !isInsignificantRow(dictionary, row.hamCount, row.spamCount));
}

int cleanseDictionary(TokenDictionary& dictionary) {
  if (dictionary.cleanseCount >= kCleanseLimit) return 1;
  std::printf("Clensing Dictionary\n");
  ++dictionary.cleanseCount;
  purgeDictionary(dictionary);
  saveDictionary(dictionary);
  releaseDictionary(dictionary);
  openDictionary(dictionary.dictionaryPath);
  return 1;
}
