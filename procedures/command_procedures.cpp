#include "procedures/command_procedures.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "dictionary/format.h"
#include "dictionary/pruning.h"
#include "dictionary/storage.h"
#include "dictionary/token_dictionary.h"
#include "platform/platform.h"
#include "scoring/corpus_training.h"

namespace {

// The entry point refuses a path that does not fit before any procedure
// runs, so the copy is never cut short.
void setDictionaryPath(TokenDictionary& dictionary, const char* path) {
  if (path == dictionary.dictionaryPath) return;
  std::snprintf(dictionary.dictionaryPath, sizeof dictionary.dictionaryPath, "%s", path);
}

// The cleanse's private file beside the dictionary is covered by the
// session's lock (DictionaryLock) too. The lock file has a hidden name
// (".words.txt.lock"), so that training and verification pass it over when
// a dictionary is kept in a folder of messages, and it is removed when the
// command lets go of the lock.
//
// A save alone needs no lock to be safe for readers: it writes a new file
// and renames it over the old one, so a load always reads a whole file.

// Takes the lock on the dictionary at path: the lock file is made, or
// opened, without following a link. Once held, whatever a run that was
// killed left beside the dictionary is cleared away. Null when the lock
// cannot be had.
platform::FileLock takeLock(platform::Env& env, const char* path, base::Reporter& reporter) {
  const std::string lockPath = sideFilePath(path, SideFile::Lock);
  platform::FileLock lock = nullptr;
  env.lockFile(lockPath.c_str(), &lock);
  if (lock != nullptr) removeAbandonedSideFiles(env, path, reporter);
  return lock;
}

// Takes the lock unless this session holds it already (the cleanse reopens
// the dictionary inside a command). True when the command may go on. A
// command never changes a dictionary without the lock: when the lock
// cannot be had (the folder cannot be written, for one), this reports the
// line that says so and returns why, and the command does nothing.
base::Status lockDictionary(platform::Env& env, DictionaryLock& held, const char* path,
                            base::Reporter& reporter) {
  if (held.dictionaryLockHeld) return base::Status::OK();
  // A remote dictionary has no file here to guard.
  if (!dictionaryFormatOf(path).hasLocalFile) return base::Status::OK();
  platform::FileLock lock = takeLock(env, path, reporter);
  if (lock == nullptr) {
    const uint32_t error = platform::getLastError();
    const std::string lockPath = sideFilePath(path, SideFile::Lock);
    reporter.error("Dictionary not locked: cannot open " + lockPath + ", nothing done");
    if (error == platform::kErrorStoppedOnSymlink) {
      reporter.warning(lockPath + " is a symbolic link, which is not followed");
    }
    return base::Status::AccessDenied("Dictionary not locked: cannot open " + lockPath);
  }
  held.dictionaryLock = lock;
  held.dictionaryLockHeld = true;
  return base::Status::OK();
}

// Removes the lock file and lets go of the lock, if this session holds it.
void unlockDictionary(Session& session) {
  DictionaryLock& held = session.lock;
  if (!held.dictionaryLockHeld || held.lockHeldByCaller) return;
  // The command's last save is done: a cleanse's copy is read no more.
  removeCleanseCopy(session.tokenDictionary);
  session.env().unlockFile(held.dictionaryLock);
  held.dictionaryLock = nullptr;
  held.dictionaryLockHeld = false;
}

void resetPhrase(TokenDictionary& dictionary) { dictionary.phrase = PhraseState{1, 0}; }

}  // namespace

bool holdDictionaryLock(Session& session, const char* path, base::Reporter& reporter) {
  DictionaryLock& held = session.lock;
  if (held.dictionaryLockHeld) return false;
  if (dictionaryFormatOf(path).hasLocalFile) {
    held.dictionaryLock = takeLock(session.env(), path, reporter);
    if (held.dictionaryLock == nullptr) return false;
  }
  held.dictionaryLockHeld = true;
  held.lockHeldByCaller = true;
  held.callerLockPath = path;
  return true;
}

void releaseDictionaryLock(Session& session) {
  DictionaryLock& held = session.lock;
  if (!held.lockHeldByCaller) return;
  held.lockHeldByCaller = false;
  if (held.dictionaryLock != nullptr) {
    session.env().removeFile(sideFilePath(held.callerLockPath.c_str(), SideFile::Cleanse).c_str());
    session.env().unlockFile(held.dictionaryLock);
  }
  held.dictionaryLock = nullptr;
  held.dictionaryLockHeld = false;
}

bool dictionaryPathFits(const char* path, base::Reporter& reporter) {
  if (std::strlen(path) < static_cast<size_t>(kDictionaryPathSize)) return true;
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

// A new dictionary holds nothing of the messages learned one by one into
// the one it replaced: their record beside it goes, so that no message is
// taken out of the new one that was never in it.
void forgetLearnedMessages(platform::Env& env, const char* dictionaryPath,
                           base::Reporter& reporter) {
  if (!dictionaryFormatOf(dictionaryPath).hasLocalFile) return;
  const std::string record = sideFilePath(dictionaryPath, SideFile::Learned);
  const base::Status removed = env.removeFile(record.c_str());
  if (!removed.ok() && !removed.isNotFound()) {
    reporter.warning(record + " could not be removed and no longer matches " + dictionaryPath +
                     " (" + removed.toString() + ")");
  }
}

// A creation: a new dictionary from nothing but what train adds, purged
// and saved over whatever file is at the path.
template <typename Train>
ProcedureResult createWith(Session& session, const char* dictionaryPath, base::Reporter& reporter,
                           Train train) {
  ProcedureResult result;
  TokenDictionary& tokenDictionary = session.tokenDictionary;
  resetPhrase(tokenDictionary);
  setDictionaryPath(tokenDictionary, dictionaryPath);
  // Nothing is read from the file, but a training run that fills the table
  // cleanses it through the private file beside the dictionary, which two
  // runs must not share: the lock is held from the start.
  result.status = lockDictionary(session.env(), session.lock, dictionaryPath, reporter);
  if (!result.status.ok()) return result;
  // Nothing is loaded: an existing file at the path is replaced by the save.
  if (!clearDictionary(tokenDictionary)) reporter.error(kNoMemoryLine);
  const long start = session.env().clockMilliseconds();
  result.training = train();
  const long end = session.env().clockMilliseconds();
  purgeDictionary(tokenDictionary, session.filterSettings, reporter);
  noteSave(result, saveDictionary(tokenDictionary, reporter));
  noteSave(result,
           releaseDictionary(tokenDictionary, session.filterSettings.trainingMode, reporter));
  if (result.save.status.ok()) forgetLearnedMessages(session.env(), dictionaryPath, reporter);
  unlockDictionary(session);
  base::CreationReport report;
  report.milliseconds = end - start;
  report.filesParsed =
      static_cast<long>(tokenDictionary.hamMessageTotal) + tokenDictionary.spamMessageTotal;
  report.rows = tokenDictionary.entryCount;
  reporter.creationFinished(report);
  return result;
}

}  // namespace

ProcedureResult createDictionary(Session& session, const char* spamFolder, const char* hamFolder,
                                 const char* dictionaryPath, base::Reporter& reporter) {
  return createWith(session, dictionaryPath, reporter, [&] {
    return trainFromFolders(session.tokenDictionary, session.filterSettings, spamFolder, hamFolder,
                            reporter);
  });
}

ProcedureResult createDictionaryFromLists(Session& session, const char* spamFolder,
                                          const std::vector<std::string>& spamNames,
                                          const char* hamFolder,
                                          const std::vector<std::string>& hamNames,
                                          const char* dictionaryPath, base::Reporter& reporter) {
  return createWith(session, dictionaryPath, reporter, [&] {
    return trainFromFileLists(session.tokenDictionary, session.filterSettings, spamFolder,
                              spamNames, hamFolder, hamNames, reporter);
  });
}

namespace {

// A change to the dictionary at dictionaryPath: locked, loaded, changed,
// saved and released, as merge and prune do it.
template <typename Change>
ProcedureResult changeDictionary(Session& session, const char* dictionaryPath,
                                 base::Reporter& reporter, Change change) {
  ProcedureResult result;
  TokenDictionary& tokenDictionary = session.tokenDictionary;
  resetPhrase(tokenDictionary);
  setDictionaryPath(tokenDictionary, dictionaryPath);
  result.status = lockDictionary(session.env(), session.lock, dictionaryPath, reporter);
  if (!result.status.ok()) return result;
  result.load = openDictionary(session, dictionaryPath, reporter).load;
  change(result);
  noteSave(result, saveDictionary(tokenDictionary, reporter));
  noteSave(result,
           releaseDictionary(tokenDictionary, session.filterSettings.trainingMode, reporter));
  unlockDictionary(session);
  return result;
}

}  // namespace

ProcedureResult mergeIntoDictionary(Session& session, const char* spamFolder, const char* hamFolder,
                                    const char* dictionaryPath, base::Reporter& reporter) {
  return changeDictionary(session, dictionaryPath, reporter, [&](ProcedureResult& result) {
    result.training = trainFromFolders(session.tokenDictionary, session.filterSettings,
                                       spamFolder, hamFolder, reporter);
  });
}

ProcedureResult pruneDictionary(Session& session, const char* dictionaryPath,
                                base::Reporter& reporter) {
  return changeDictionary(session, dictionaryPath, reporter, [&](ProcedureResult&) {
    // In a new session no cleanse has run yet, so this one always happens.
    cleanseDictionary(session.tokenDictionary, session.filterSettings, reporter);
  });
}

ProcedureResult openDictionary(Session& session, const char* dictionaryPath,
                               base::Reporter& reporter) {
  ProcedureResult result;
  // In training mode the close of a score or verify command writes the
  // dictionary back, so from here to then it is locked like a merge, and
  // without the lock nothing is loaded. In any other mode those commands
  // only read, and take no lock.
  if (session.filterSettings.trainingMode == 1) {
    result.status = lockDictionary(session.env(), session.lock, dictionaryPath, reporter);
    if (!result.status.ok()) return result;
  }
  reporter.info("Loading Dictionary...");
  setDictionaryPath(session.tokenDictionary, dictionaryPath);
  result.load = loadDictionary(session.tokenDictionary, reporter);
  reporter.info("Dictionary Loaded.");
  session.dictionaryLoaded = 1;
  return result;
}

ProcedureResult closeDictionary(Session& session, base::Reporter& reporter) {
  ProcedureResult result;
  session.dictionaryLoaded = 0;
  noteSave(result, releaseDictionary(session.tokenDictionary, session.filterSettings.trainingMode,
                                     reporter));
  unlockDictionary(session);
  return result;
}
