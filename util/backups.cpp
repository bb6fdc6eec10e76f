// The backups of a dictionary, kept beside it as hidden files: their names,
// keeping one when a run replaces the dictionary, and listing them. train
// keeps them and restore (util/commands/restore.cpp) puts one back.
#include "util/backups.h"

#include <memory>

#include "dictionary/storage.h"
#include "platform/platform.h"
#include "util/command_line.h"
#include "util/dictionary_access.h"
#include "util/file_access.h"
#include "util/message_digest.h"

namespace util {

// Backups are numbered from 1, the newest, and the file name is made by sideFilePath.
std::string backupPath(const std::string& dictionary, int number) {
  return sideFilePath(dictionary.c_str(), SideFile::Backup, number);
}

std::string backupDigestPath(const std::string& dictionary, int number) {
  return sideFilePath(dictionary.c_str(), SideFile::BackupDigests, number);
}

std::string backupLearnedPath(const std::string& dictionary, int number) {
  return sideFilePath(dictionary.c_str(), SideFile::BackupLearned, number);
}

namespace {

// Reads a side file that may be missing: true with *present false when it
// is not there.
bool readIfThere(platform::Env& env, const std::string& path, bool* present, std::string* bytes,
                 std::string* error) {
  // True with *present true when the file was read; true with *present false when it is missing;
  // false when reading failed for another reason, with *error from readSideFile.
  bool missing = false;
  if (readSideFile(env, path, bytes, error, &missing)) {
    *present = true;
    return true;
  }
  *present = false;
  // Cleared so that a caller never keeps partial bytes for a file reported as absent.
  bytes->clear();
  return missing;
}

// Removes the bytes and both records of one backup; failures, including files that are not there,
// are ignored.
void removeBackup(platform::Env& env, const std::string& dictionary, int number) {
  env.removeFile(backupPath(dictionary, number).c_str());
  env.removeFile(backupDigestPath(dictionary, number).c_str());
  env.removeFile(backupLearnedPath(dictionary, number).c_str());
}

}  // namespace

bool writeOrRemoveSideFile(platform::Env& env, const std::string& path,
                           const std::string& dictionary, bool present, const std::string& bytes,
                           std::string* error) {
  if (present) return writeSideFile(env, path, dictionary, bytes, error);
  // With present false the file at path is removed; a failed removal is an error.
  if (env.removeFile(path.c_str()).ok()) return true;
  *error = path + ": cannot be removed (" + lastErrorText() + ")";
  return false;
}

bool readDictionaryFiles(platform::Env& env, const std::string& dictionary, DictionaryFiles* files,
                         std::string* error) {
  *files = DictionaryFiles();
  // Read, not looked at: only a file that is not there is no dictionary.
  std::unique_ptr<platform::SequentialFile> file;
  // Opening first sets the dictionary apart: only file-not-found or path-not-found leaves exists
  // false, and any other open error fails the call.
  if (env.openSequentialFile(dictionary.c_str(), &file).ok()) {
    // The probe is closed before readWholeFile opens the dictionary again.
    file.reset();
    if (!readWholeFile(env, dictionary, &files->bytes, error)) return false;
    files->exists = true;
  } else {
    const uint32_t code = platform::getLastError();
    if (code != platform::kErrorFileNotFound && code != platform::kErrorPathNotFound) {
      *error = dictionary + ": cannot be read (" + errorText(code) + ")";
      return false;
    }
  }
  // The digest record and the learned record may each be missing; only a read error stops the
  // call.
  return readIfThere(env, digestFilePath(dictionary), &files->hasDigests, &files->digests, error) &&
         readIfThere(env, sideFilePath(dictionary.c_str(), SideFile::Learned), &files->hasLearned,
                     &files->learned, error);
}

// For example, with no --keep and backups numbered up to 5 present, 5 is kept rather than the
// default of 3.
int backupsToKeep(platform::Env& env, const std::string& dictionary, bool given, long keep) {
  if (given) return static_cast<int>(keep);
  int highest = kDefaultBackups;
  for (const BackupInfo& backup : listBackups(env, dictionary)) {
    if (backup.number > highest) highest = backup.number;
  }
  return highest;
}

bool keepBackup(platform::Env& env, const std::string& dictionary, const DictionaryFiles& replaced,
                int keep, std::string* error) {
  if (keep <= 0 || !replaced.exists) return true;
  const std::string newest = backupPath(dictionary, 1);
  std::string previous;
  bool hasNewest = false;
  std::string ignored;
  // A failure to read backup 1 counts as "not the same", so a new backup is kept; its error text
  // is dropped.
  const bool same = readIfThere(env, newest, &hasNewest, &previous, &ignored) && hasNewest &&
                    previous == replaced.bytes;
  if (!same) {
    // Backups above keep are removed first; for example keep 3 removes 4 and up, then 2 moves to 3
    // and 1 to 2, so the old 3 is overwritten.
    for (int number = kMostBackups; number > keep; --number) removeBackup(env, dictionary, number);
    // A backup's record of learned messages goes before its bytes are
    // replaced and comes back after them: a run stopped on the way leaves a
    // backup with no record, never one with another backup's record, which
    // would name counts the backup does not hold.
    for (int number = keep - 1; number >= 1; --number) {
      bool present = false;
      std::string bytes;
      if (!readIfThere(env, backupPath(dictionary, number), &present, &bytes, error)) return false;
      // A missing number is skipped; nothing is written to the number above it.
      if (!present) continue;
      bool hasDigests = false;
      std::string digests;
      bool hasLearned = false;
      std::string learned;
      if (!readIfThere(env, backupDigestPath(dictionary, number), &hasDigests, &digests, error) ||
          !readIfThere(env, backupLearnedPath(dictionary, number), &hasLearned, &learned, error) ||
          !writeOrRemoveSideFile(env, backupLearnedPath(dictionary, number + 1), dictionary, false,
                                 "", error) ||
          !writeSideFile(env, backupPath(dictionary, number + 1), dictionary, bytes, error) ||
          !writeOrRemoveSideFile(env, backupDigestPath(dictionary, number + 1), dictionary,
                                 hasDigests, digests, error) ||
          !writeOrRemoveSideFile(env, backupLearnedPath(dictionary, number + 1), dictionary,
                                 hasLearned, learned, error)) {
        return false;
      }
    }
    // Backup 1's learned record is removed before its bytes are replaced, for the same reason as
    // in the move loop.
    if (!writeOrRemoveSideFile(env, backupLearnedPath(dictionary, 1), dictionary, false, "",
                               error) ||
        !writeSideFile(env, newest, dictionary, replaced.bytes, error)) {
      return false;
    }
  }
  // Both records of backup 1 are written from replaced even when its bytes matched and nothing
  // moved.
  return writeOrRemoveSideFile(env, backupDigestPath(dictionary, 1), dictionary,
                               replaced.hasDigests, replaced.digests, error) &&
         writeOrRemoveSideFile(env, backupLearnedPath(dictionary, 1), dictionary,
                               replaced.hasLearned, replaced.learned, error);
}

// Numbers are tried from 1 up, so the list runs newest first; numbers with nothing there, or with
// a folder, are skipped.
std::vector<BackupInfo> listBackups(platform::Env& env, const std::string& dictionary) {
  std::vector<BackupInfo> found;
  for (int number = 1; number <= kMostBackups; ++number) {
    const std::string path = backupPath(dictionary, number);
    platform::FileStat data{};
    if (!env.stat(path.c_str(), &data).ok() || (data.attributes & platform::kAttrDirectory) != 0) {
      continue;
    }
    found.push_back({number, path, data.size, data.lastWriteTime});
  }
  return found;
}

}  // namespace util
