#include "cli/command_procedures.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "dictionary/pruning.h"
#include "dictionary/format.h"
#include "dictionary/storage.h"
#include "dictionary/token_dictionary.h"
#include "host/filter_settings.h"
#include "platform/platform.h"
#include "scoring/corpus_training.h"

int dictionaryLoaded = 0;

namespace {

// The entry point refuses a path that does not fit before any procedure
// runs, so the copy is never cut short.
void setDictionaryPath(const char* path) {
  if (path == tokenDictionary.dictionaryPath) return;
  std::snprintf(tokenDictionary.dictionaryPath, sizeof tokenDictionary.dictionaryPath, "%s",
                path);
}

// The advisory lock that a command which writes a dictionary holds for its
// whole run, from the load (or, for a create, the start of training) to its
// last save, so that two runs on the same dictionary at once take turns and
// neither loses what the other trained. The cleanse's private file beside
// the dictionary is covered by it too. The lock file has a hidden name
// (".words.txt.lock"), so that training and verification pass it over when
// a dictionary is kept in a folder of messages, and it is removed when the
// command lets go of the lock.
//
// A save alone needs no lock to be safe for readers: it writes a new file
// and renames it over the old one, so a load always reads a whole file.
platform::FileLock dictionaryLock = nullptr;
bool dictionaryLockHeld = false;
// Set while a caller holds the lock around several procedures
// (holdDictionaryLock): they then neither take nor let go of it.
bool lockHeldByCaller = false;
std::string callerLockPath;

// Takes the lock on the dictionary at path: the lock file is made, or
// opened, without following a link. Once held, whatever a run that was
// killed left beside the dictionary is cleared away. Null when the lock
// cannot be had.
platform::FileLock takeLock(const char* path) {
  const std::string lockPath = sideFilePath(path, SideFile::Lock);
  platform::FileLock lock = nullptr;
  platform::env().lockFile(lockPath.c_str(), &lock);
  if (lock != nullptr) removeAbandonedSideFiles(path);
  return lock;
}

// Takes the lock unless this process holds it already (the cleanse reopens
// the dictionary inside a command). True when the command may go on. A
// command never changes a dictionary without the lock: when the lock
// cannot be had (the folder cannot be written, for one), this prints the
// line that says so and returns false, and the command does nothing.
bool lockDictionary(const char* path) {
  if (dictionaryLockHeld) return true;
  // A remote dictionary has no file here to guard.
  if (!dictionaryFormatOf(path).hasLocalFile) return true;
  platform::FileLock lock = takeLock(path);
  if (lock == nullptr) {
    const uint32_t error = platform::getLastError();
    std::printf("Dictionary not locked: cannot open %s, nothing done\n",
                sideFilePath(path, SideFile::Lock).c_str());
    if (error == platform::kErrorStoppedOnSymlink) {
      std::fprintf(stderr, "%s is a symbolic link, which is not followed\n",
                   sideFilePath(path, SideFile::Lock).c_str());
    }
    return false;
  }
  dictionaryLock = lock;
  dictionaryLockHeld = true;
  return true;
}

// Removes the lock file and lets go of the lock, if this process holds it.
void unlockDictionary() {
  if (!dictionaryLockHeld || lockHeldByCaller) return;
  // The command's last save is done: a cleanse's copy is read no more.
  removeCleanseCopy(tokenDictionary);
  platform::env().unlockFile(dictionaryLock);
  dictionaryLock = nullptr;
  dictionaryLockHeld = false;
}

void resetPhrase() {
  tokenDictionary.phraseWordLimit = 1;
  tokenDictionary.phraseWordCount = 0;
}

}  // namespace

bool holdDictionaryLock(const char* path) {
  if (dictionaryLockHeld) return false;
  if (dictionaryFormatOf(path).hasLocalFile) {
    dictionaryLock = takeLock(path);
    if (dictionaryLock == nullptr) return false;
  }
  dictionaryLockHeld = true;
  lockHeldByCaller = true;
  callerLockPath = path;
  return true;
}

void releaseDictionaryLock() {
  if (!lockHeldByCaller) return;
  lockHeldByCaller = false;
  if (dictionaryLock != nullptr) {
    platform::env().removeFile(sideFilePath(callerLockPath.c_str(), SideFile::Cleanse).c_str());
    platform::env().unlockFile(dictionaryLock);
  }
  dictionaryLock = nullptr;
  dictionaryLockHeld = false;
}

bool dictionaryPathFits(const char* path) {
  if (std::strlen(path) < sizeof tokenDictionary.dictionaryPath) return true;
  std::printf("Dictionary path too long (more than %d characters), nothing done: %s\n",
              kDictionaryPathSize - 1, path);
  return false;
}

namespace {

// A creation: a new dictionary from nothing but what train adds, purged
// and saved over whatever file is at the path.
template <typename Train>
int createWith(const char* dictionaryPath, Train train) {
  resetPhrase();
  setDictionaryPath(dictionaryPath);
  // Nothing is read from the file, but a training run that fills the table
  // cleanses it through the private file beside the dictionary, which two
  // runs must not share: the lock is held from the start.
  if (!lockDictionary(dictionaryPath)) return 1;
  // Nothing is loaded: an existing file at the path is replaced by the save.
  clearDictionary(tokenDictionary);
  const long start = platform::env().clockMilliseconds();
  train();
  const long end = platform::env().clockMilliseconds();
  purgeDictionary(tokenDictionary);
  saveDictionary(tokenDictionary);
  releaseDictionary(tokenDictionary);
  unlockDictionary();
  std::printf("\nDictionary Creation Completed:\n");
  std::printf("Time Taken: %ld milliseconds\n", end - start);
  std::printf("Files Parsed: %ld\n",
              static_cast<long>(tokenDictionary.hamMessageTotal) + tokenDictionary.spamMessageTotal);
  std::printf("Dictionary Size: %ld tokens\n", static_cast<long>(tokenDictionary.entryCount));
  return 1;
}

}  // namespace

int createDictionary(const char* spamFolder, const char* hamFolder, const char* dictionaryPath) {
  return createWith(dictionaryPath,
                    [&] { trainFromFolders(tokenDictionary, spamFolder, hamFolder); });
}

int createDictionaryFromLists(const char* spamFolder, const std::vector<std::string>& spamNames,
                              const char* hamFolder, const std::vector<std::string>& hamNames,
                              const char* dictionaryPath) {
  return createWith(dictionaryPath, [&] {
    trainFromFileLists(tokenDictionary, spamFolder, spamNames, hamFolder, hamNames);
  });
}

int mergeIntoDictionary(const char* spamFolder, const char* hamFolder,
                        const char* dictionaryPath) {
  resetPhrase();
  setDictionaryPath(dictionaryPath);
  if (!lockDictionary(dictionaryPath)) return 1;
  openDictionary(dictionaryPath);
  trainFromFolders(tokenDictionary, spamFolder, hamFolder);
  saveDictionary(tokenDictionary);
  releaseDictionary(tokenDictionary);
  unlockDictionary();
  return 1;
}

int pruneDictionary(const char* dictionaryPath) {
  resetPhrase();
  setDictionaryPath(dictionaryPath);
  if (!lockDictionary(dictionaryPath)) return 1;
  openDictionary(dictionaryPath);
  // In a new process no cleanse has run yet, so this one always happens.
  cleanseDictionary(tokenDictionary);
  saveDictionary(tokenDictionary);
  releaseDictionary(tokenDictionary);
  unlockDictionary();
  return 1;
}

int openDictionary(const char* dictionaryPath) {
  // In training mode the close of a score or verify command writes the
  // dictionary back, so from here to then it is locked like a merge, and
  // without the lock nothing is loaded. In any other mode those commands
  // only read, and take no lock.
  if (filterSettings.trainingMode == 1 && !lockDictionary(dictionaryPath)) return 0;
  std::printf("Loading Dictionary...\n");
  setDictionaryPath(dictionaryPath);
  loadDictionary(tokenDictionary);
  std::printf("Dictionary Loaded.\n");
  dictionaryLoaded = 1;
  return 1;
}

int closeDictionary() {
  dictionaryLoaded = 0;
  releaseDictionary(tokenDictionary);
  unlockDictionary();
  return 1;
}
