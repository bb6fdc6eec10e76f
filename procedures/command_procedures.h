// The procedures the dictionary commands run: create, merge, prune, and
// open and close around scoring and verification.
#pragma once

#include <string>
#include <vector>

#include "base/reporter.h"
#include "procedures/session.h"

// What a procedure did. status is OK when the procedure did all it was
// asked; otherwise it says why not: the lock could not be had (nothing was
// done), or the dictionary was not saved (its file is as it was).
struct ProcedureResult {
  base::Status status;
  base::LoadResult load;          // the dictionary's load, when there was one
  base::SaveResult save;          // the last save that failed, else OK
  base::TrainingCounts training;  // what training read, when it ran
};

// Each procedure works on the session's dictionary, with its settings, and
// reports through reporter as it goes.
ProcedureResult createDictionary(Session& session, const char* spamFolder, const char* hamFolder,
                                 const char* dictionaryPath, base::Reporter& reporter);
// The same creation, trained from the named files of the two folders in the
// order given (trainFromFileLists) instead of the folders' whole listings.
ProcedureResult createDictionaryFromLists(Session& session, const char* spamFolder,
                                          const std::vector<std::string>& spamNames,
                                          const char* hamFolder,
                                          const std::vector<std::string>& hamNames,
                                          const char* dictionaryPath, base::Reporter& reporter);
ProcedureResult mergeIntoDictionary(Session& session, const char* spamFolder, const char* hamFolder,
                                    const char* dictionaryPath, base::Reporter& reporter);
ProcedureResult pruneDictionary(Session& session, const char* dictionaryPath,
                                base::Reporter& reporter);
// Loads the dictionary for scoring. A failed status, with nothing loaded,
// when the dictionary is to be written back (training mode) and its lock
// cannot be had; OK otherwise, whatever the load found (in load).
ProcedureResult openDictionary(Session& session, const char* dictionaryPath,
                               base::Reporter& reporter);
// Releases the dictionary (saving it first in training mode); the result
// holds that save's failure.
ProcedureResult closeDictionary(Session& session, base::Reporter& reporter);

// Takes the lock of the dictionary at path for a caller that runs several
// procedures on it and reads or writes the files beside it in between: the
// procedures then find it held and leave it held. False, with nothing
// held, when it cannot be had (the last-error code tells why) or this
// session holds it already. What a stopped run left beside the dictionary
// is removed and reported.
bool holdDictionaryLock(Session& session, const char* path, base::Reporter& reporter);
// Lets go of the lock holdDictionaryLock took; nothing when none is held.
void releaseDictionaryLock(Session& session);

// True when path fits the dictionary's path field; otherwise reports the
// line that refuses it.
bool dictionaryPathFits(const char* path, base::Reporter& reporter);
