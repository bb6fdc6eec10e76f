#include "procedures/command_procedures.h"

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
platform::FileLock takeLock(const char* path, base::Reporter& reporter) {
  const std::string lockPath = sideFilePath(path, SideFile::Lock);
  platform::FileLock lock = nullptr;
  platform::env().lockFile(lockPath.c_str(), &lock);
  if (lock != nullptr) removeAbandonedSideFiles(path, reporter);
  return lock;
}

// Takes the lock unless this process holds it already (the cleanse reopens
// the dictionary inside a command). True when the command may go on. A
// command never changes a dictionary without the lock: when the lock
// cannot be had (the folder cannot be written, for one), this reports the
// line that says so and returns why, and the command does nothing.
base::Status lockDictionary(const char* path, base::Reporter& reporter) {
  if (dictionaryLockHeld) return base::Status::OK();
  // A remote dictionary has no file here to guard.
  if (!dictionaryFormatOf(path).hasLocalFile) return base::Status::OK();
  platform::FileLock lock = takeLock(path, reporter);
  if (lock == nullptr) {
    const uint32_t error = platform::getLastError();
    const std::string lockPath = sideFilePath(path, SideFile::Lock);
    reporter.error("Dictionary not locked: cannot open " + lockPath + ", nothing done");
    if (error == platform::kErrorStoppedOnSymlink) {
      reporter.warning(lockPath + " is a symbolic link, which is not followed");
    }
    return base::Status::AccessDenied("Dictionary not locked: cannot open " + lockPath);
  }
  dictionaryLock = lock;
  dictionaryLockHeld = true;
  return base::Status::OK();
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

bool holdDictionaryLock(const char* path, base::Reporter& reporter) {
  if (dictionaryLockHeld) return false;
  if (dictionaryFormatOf(path).hasLocalFile) {
    dictionaryLock = takeLock(path, reporter);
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

bool dictionaryPathFits(const char* path, base::Reporter& reporter) {
  if (std::strlen(path) < sizeof tokenDictionary.dictionaryPath) return true;
  char line[96];
  std::snprintf(line, sizeof line,
                "Dictionary path too long (more than %d characters), nothing done: ",
                kDictionaryPathSize - 1);
  reporter.error(line + std::string(path));
  return false;
}

namespace {

// Keeps the first failure of a procedure's saves: the dictionary's file is
// then not what the procedure meant it to be.
void noteSave(ProcedureResult& result, base::SaveResult saved) {
  if (saved.status.ok() || !result.save.status.ok()) return;
  result.save = saved;
  if (result.status.ok()) result.status = saved.status;
}

// A creation: a new dictionary from nothing but what train adds, purged
// and saved over whatever file is at the path.
template <typename Train>
ProcedureResult createWith(const char* dictionaryPath, base::Reporter& reporter, Train train) {
  ProcedureResult result;
  resetPhrase();
  setDictionaryPath(dictionaryPath);
  // Nothing is read from the file, but a training run that fills the table
  // cleanses it through the private file beside the dictionary, which two
  // runs must not share: the lock is held from the start.
  result.status = lockDictionary(dictionaryPath, reporter);
  if (!result.status.ok()) return result;
  // Nothing is loaded: an existing file at the path is replaced by the save.
  if (!clearDictionary(tokenDictionary)) reporter.error(kNoMemoryLine);
  const long start = platform::env().clockMilliseconds();
  result.training = train();
  const long end = platform::env().clockMilliseconds();
  purgeDictionary(tokenDictionary, reporter);
  noteSave(result, saveDictionary(tokenDictionary, reporter));
  noteSave(result, releaseDictionary(tokenDictionary, reporter));
  unlockDictionary();
  base::CreationReport report;
  report.milliseconds = end - start;
  report.filesParsed =
      static_cast<long>(tokenDictionary.hamMessageTotal) + tokenDictionary.spamMessageTotal;
  report.rows = tokenDictionary.entryCount;
  reporter.creationFinished(report);
  return result;
}

}  // namespace

ProcedureResult createDictionary(const char* spamFolder, const char* hamFolder,
                                 const char* dictionaryPath, base::Reporter& reporter) {
  return createWith(dictionaryPath, reporter, [&] {
    return trainFromFolders(tokenDictionary, spamFolder, hamFolder, reporter);
  });
}

ProcedureResult createDictionaryFromLists(const char* spamFolder,
                                          const std::vector<std::string>& spamNames,
                                          const char* hamFolder,
                                          const std::vector<std::string>& hamNames,
                                          const char* dictionaryPath, base::Reporter& reporter) {
  return createWith(dictionaryPath, reporter, [&] {
    return trainFromFileLists(tokenDictionary, spamFolder, spamNames, hamFolder, hamNames,
                              reporter);
  });
}

ProcedureResult mergeIntoDictionary(const char* spamFolder, const char* hamFolder,
                                    const char* dictionaryPath, base::Reporter& reporter) {
  ProcedureResult result;
  resetPhrase();
  setDictionaryPath(dictionaryPath);
  result.status = lockDictionary(dictionaryPath, reporter);
  if (!result.status.ok()) return result;
  result.load = openDictionary(dictionaryPath, reporter).load;
  result.training = trainFromFolders(tokenDictionary, spamFolder, hamFolder, reporter);
  noteSave(result, saveDictionary(tokenDictionary, reporter));
  noteSave(result, releaseDictionary(tokenDictionary, reporter));
  unlockDictionary();
  return result;
}

ProcedureResult pruneDictionary(const char* dictionaryPath, base::Reporter& reporter) {
  ProcedureResult result;
  resetPhrase();
  setDictionaryPath(dictionaryPath);
  result.status = lockDictionary(dictionaryPath, reporter);
  if (!result.status.ok()) return result;
  result.load = openDictionary(dictionaryPath, reporter).load;
  // In a new process no cleanse has run yet, so this one always happens.
  cleanseDictionary(tokenDictionary, reporter);
  noteSave(result, saveDictionary(tokenDictionary, reporter));
  noteSave(result, releaseDictionary(tokenDictionary, reporter));
  unlockDictionary();
  return result;
}

ProcedureResult openDictionary(const char* dictionaryPath, base::Reporter& reporter) {
  ProcedureResult result;
  // In training mode the close of a score or verify command writes the
  // dictionary back, so from here to then it is locked like a merge, and
  // without the lock nothing is loaded. In any other mode those commands
  // only read, and take no lock.
  if (filterSettings.trainingMode == 1) {
    result.status = lockDictionary(dictionaryPath, reporter);
    if (!result.status.ok()) return result;
  }
  reporter.info("Loading Dictionary...");
  setDictionaryPath(dictionaryPath);
  result.load = loadDictionary(tokenDictionary, reporter);
  reporter.info("Dictionary Loaded.");
  dictionaryLoaded = 1;
  return result;
}

ProcedureResult closeDictionary(base::Reporter& reporter) {
  ProcedureResult result;
  dictionaryLoaded = 0;
  noteSave(result, releaseDictionary(tokenDictionary, reporter));
  unlockDictionary();
  return result;
}
