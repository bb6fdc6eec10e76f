#include "dictionary/pruning.h"

#include <cmath>
#include <memory>
#include <string>

#include "dictionary/format.h"
#include "dictionary/purge_rules.h"
#include "dictionary/storage.h"
#include "platform/platform.h"

namespace {

// How many rows left out of the table fail each test.
struct LeftOutTally {
  const TokenDictionary* dictionary;
  const FilterSettings* settings;
  long rare;
  long insignificant;
};

bool tallyRowLeftOut(const LoadedEntry& row, void* context) {
  auto* tally = static_cast<LeftOutTally*>(context);
  const FilterSettings& settings = *tally->settings;
  if (isRareRow(row.hamCount, row.spamCount, settings.minimumTokenCount)) ++tally->rare;
  if (isInsignificantRow(*tally->dictionary, row.hamCount, row.spamCount,
                         settings.purgeSignificance)) {
    ++tally->insignificant;
  }
  return true;
}

}  // namespace

int purgeDictionary(TokenDictionary& dictionary, const FilterSettings& settings,
                    base::Reporter& reporter) {
  // The rows of the file that the table had no room for are as much a part
  // of the dictionary as those in memory: the saves write them back, so
  // they are put to the same tests.
  LeftOutTally leftOut{&dictionary, &settings, 0, 0};
  if (dictionary.rowsLeftOut != 0) {
    visitRowsLeftOut(dictionary, tallyRowLeftOut, &leftOut, reporter);
    dictionary.rowsLeftOutPurged = 1;
    dictionary.purgedMinimumTokenCount = settings.minimumTokenCount;
    dictionary.purgedSignificance = settings.purgeSignificance;
  }

  long rare = leftOut.rare;
  for (int32_t row = 0; row < dictionary.entryCount; ++row) {
    DictionaryEntry& entry = dictionary.entries[row];
    if (isRareRow(entry.hamCount, entry.spamCount, settings.minimumTokenCount)) {
      entry.live = 0;
      ++rare;
    }
  }

  long insignificant = leftOut.insignificant;
  for (int32_t row = 0; row < dictionary.entryCount; ++row) {
    DictionaryEntry& entry = dictionary.entries[row];
    if (isInsignificantRow(dictionary, entry.hamCount, entry.spamCount,
                           settings.purgeSignificance)) {
      entry.live = 0;
      ++insignificant;
    }
  }
  base::PurgeReport report;
  report.rare = rare;
  report.minimumTokenCount = static_cast<long>(settings.minimumTokenCount);
  report.insignificant = insignificant;
  report.purgeSignificance = settings.purgeSignificance;
  reporter.purged(report);
  return 1;
}

namespace {

// True when a file can be opened for reading at path.
bool fileIsThere(platform::Env& env, const char* path) {
  std::unique_ptr<platform::SequentialFile> file;
  return env.openSequentialFile(path, &file).ok();
}

}  // namespace

void removeCleanseCopy(const TokenDictionary& dictionary) {
  if (!dictionaryFormatOf(dictionary.dictionaryPath).hasLocalFile) return;
  dictionary.env->removeFile(sideFilePath(dictionary.dictionaryPath, SideFile::Cleanse).c_str());
}

namespace {

// Loads the dictionary again, from file when given, between the lines that
// a reload shows.
void reloadDictionary(TokenDictionary& dictionary, base::Reporter& reporter,
                      const char* file = nullptr) {
  reporter.info("Loading Dictionary...");
  loadDictionary(dictionary, reporter, file);
  reporter.info("Dictionary Loaded.");
}

}  // namespace

int cleanseDictionary(TokenDictionary& dictionary, const FilterSettings& settings,
                      base::Reporter& reporter) {
  if (dictionary.cleanseCount >= kCleanseLimit) return 1;
  reporter.info("Clensing Dictionary");
  ++dictionary.cleanseCount;
  purgeDictionary(dictionary, settings, reporter);
  if (!dictionaryFormatOf(dictionary.dictionaryPath).hasLocalFile) {
    // A remote dictionary's save and load move nothing.
    saveDictionary(dictionary, reporter);
    releaseDictionary(dictionary, settings.trainingMode, reporter);
    reloadDictionary(dictionary, reporter);
    return 1;
  }
  // The purged dictionary is saved to a private file beside the dictionary
  // and loaded back from it. The dictionary's own file is left as it was
  // until the command's final save: no other process reads a dictionary
  // half trained, and a run cut off before its end leaves the old one to
  // be trained again. The private file is hidden, so training and
  // verification pass it over, and the command's lock covers it.
  const std::string privateFile = sideFilePath(dictionary.dictionaryPath, SideFile::Cleanse);
  // A copy that a run cut off left behind must never be loaded in place of
  // this one. When the save below fails it leaves no file to load back, and
  // loading nothing would lose everything trained: the table then keeps its
  // rows instead, the purged ones no longer saved, and training goes on in
  // the room it has. The same holds when the old copy cannot be removed.
  // The copy an earlier cleanse of this run loaded back is kept, though: the
  // rows that load left out for want of room are read again from it, and
  // the save below puts a new copy in its place in one step.
  const bool loadedFromCopy = privateFile == dictionary.loadedFrom;
  if (!loadedFromCopy && !dictionary.env->removeFile(privateFile.c_str()).ok()) return 1;
  const char* copy = privateFile.c_str();
  saveDictionary(dictionary, reporter, copy);
  if (!fileIsThere(*dictionary.env, copy)) return 1;
  releaseDictionary(dictionary, settings.trainingMode, reporter, copy);
  reloadDictionary(dictionary, reporter, copy);
  // A copy holding rows the table still had no room for stays until the
  // command's last save has read them again; removeCleanseCopy then goes.
  if (dictionary.rowsLeftOut == 0) dictionary.env->removeFile(privateFile.c_str());
  return 1;
}
