// Backups of a dictionary, kept beside it as hidden files: ".words.txt.1"
// the newest, ".words.txt.2" the one before... each with the digests of
// the messages trained into it (".words.txt.1~digests") and the record of
// the messages learned into it (".words.txt.1~learned").
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "dictionary/storage.h"
#include "platform/env.h"

namespace util {

// The most backups kept.
constexpr int kMostBackups = ::kMostBackups;
// The backups kept when no --keep is given, unless more are there already.
constexpr int kDefaultBackups = 3;

std::string backupPath(const std::string& dictionary, int number);
std::string backupDigestPath(const std::string& dictionary, int number);
std::string backupLearnedPath(const std::string& dictionary, int number);

// What a dictionary, its digest record and its record of learned messages
// held before a run replaces them, read while the run holds the
// dictionary's lock.
struct DictionaryFiles {
  bool exists = false;
  std::string bytes;
  bool hasDigests = false;
  std::string digests;
  bool hasLearned = false;
  std::string learned;
};
// Reads the dictionary at dictionary and its two records into *files.
// False, with the reason in *error, when one is there but cannot be read.
bool readDictionaryFiles(platform::Env& env, const std::string& dictionary, DictionaryFiles* files,
                         std::string* error);

// The backups a run keeps: keep when --keep was given, else the default or
// as many as there are already, whichever is more, so that a run without
// --keep never drops the backups an earlier run was told to keep.
int backupsToKeep(platform::Env& env, const std::string& dictionary, bool given, long keep);

// Keeps what the dictionary held before this run (replaced, read before it
// was written) as backup 1, with its two records, after moving each older
// backup one number up; the one that would pass keep is dropped, and so is
// any above it. Called once the new dictionary is in place, so that a run
// that fails before then changes no backup. Nothing is done when keep is 0
// or there was no dictionary, and nothing moves when backup 1 holds the
// same bytes already (a run that failed and was tried again keeps no
// copies of one file). Every backup is read and written as a file beside
// the dictionary: never through a link, with the dictionary's owner and
// permissions. False, with the reason in *error, when a file cannot be
// written; the dictionary itself is never written here.
bool keepBackup(platform::Env& env, const std::string& dictionary, const DictionaryFiles& replaced,
                int keep, std::string* error);

// Puts bytes at path, a file beside the dictionary (as writeSideFile), or,
// when present is false, removes what is there. False, with the reason in
// *error, when it cannot be written or removed.
bool writeOrRemoveSideFile(platform::Env& env, const std::string& path,
                           const std::string& dictionary, bool present, const std::string& bytes,
                           std::string* error);

struct BackupInfo {
  int number;
  std::string path;
  uint64_t size;
  int64_t lastWriteTime;  // seconds since 1970, UTC
};
// The backups there are, newest first.
std::vector<BackupInfo> listBackups(platform::Env& env, const std::string& dictionary);

}  // namespace util
