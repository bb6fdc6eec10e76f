#include "dictionary/pruning.h"

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>

#include "cli/command_procedures.h"
#include "dictionary/storage.h"
#include "host/filter_settings.h"
#include "platform/platform.h"

int purgeDictionary(TokenDictionary& dictionary) {
  long rare = 0;
  for (int32_t row = 0; row < dictionary.entryCount; ++row) {
    DictionaryEntry& entry = dictionary.entries[row];
    if (entry.hamCount + entry.spamCount < filterSettings.minimumTokenCount) {
      entry.live = 0;
      ++rare;
    }
  }
  std::printf("Purged %ld items (Total Sum < %ld)\n", rare,
              static_cast<long>(filterSettings.minimumTokenCount));

  // Frequencies are taken in single precision. With a message total of 0 the
  // division gives an infinity or a NaN, which is never below the
  // significance, so nothing is purged by this test then.
  long insignificant = 0;
  const float hamTotal = static_cast<float>(dictionary.hamMessageTotal);
  const float spamTotal = static_cast<float>(dictionary.spamMessageTotal);
  for (int32_t row = 0; row < dictionary.entryCount; ++row) {
    DictionaryEntry& entry = dictionary.entries[row];
    const float hamFrequency = static_cast<float>(entry.hamCount) / hamTotal;
    const float spamFrequency = static_cast<float>(entry.spamCount) / spamTotal;
    const float difference = std::fabs(std::fabs(hamFrequency) - std::fabs(spamFrequency));
    if (filterSettings.purgeSignificance > static_cast<double>(difference)) {
      entry.live = 0;
      ++insignificant;
    }
  }
  std::printf("Purged %ld items (Significance < %f)\n", insignificant,
              filterSettings.purgeSignificance);
  return 1;
}

namespace {

// True when a file can be opened for reading at path.
bool fileIsThere(const char* path) {
  std::unique_ptr<platform::SequentialFile> file(platform::env().openSequentialFile(path));
  return file != nullptr;
}

}  // namespace

int cleanseDictionary(TokenDictionary& dictionary) {
  if (dictionary.cleanseCount >= kCleanseLimit) return 1;
  std::printf("Clensing Dictionary\n");
  ++dictionary.cleanseCount;
  purgeDictionary(dictionary);
  if (storageKindOf(dictionary.dictionaryPath) == StorageKind::Remote) {
    // A remote dictionary's save and load move nothing.
    saveDictionary(dictionary);
    releaseDictionary(dictionary);
    openDictionary(dictionary.dictionaryPath);
    return 1;
  }
  // The purged dictionary is saved to a private file beside the dictionary
  // and loaded back from it. The dictionary's own file is left as it was
  // until the command's final save: no other process reads a dictionary
  // half trained, and a run cut off before its end leaves the old one to
  // be trained again. The private file is hidden, so training and
  // verification pass it over, and the command's lock covers it.
  const std::string privateFile = hiddenSiblingPath(dictionary.dictionaryPath, ".cleanse");
  // A copy that a run cut off left behind must never be loaded in place of
  // this one. When the save below fails it leaves no file to load back, and
  // loading nothing would lose everything trained: the table then keeps its
  // rows instead, the purged ones no longer saved, and training goes on in
  // the room it has. The same holds when the old copy cannot be removed.
  if (!platform::env().removeFile(privateFile.c_str())) return 1;
  ScopedStorageFile redirected(privateFile.c_str());
  saveDictionary(dictionary);
  if (!fileIsThere(privateFile.c_str())) return 1;
  releaseDictionary(dictionary);
  openDictionary(dictionary.dictionaryPath);
  platform::env().removeFile(privateFile.c_str());
  return 1;
}
