// Backups of a dictionary, kept beside it as hidden files: ".words.txt.1"
// the newest, ".words.txt.2" the one before... each with the digests of
// the messages trained into it (".words.txt.1.digests").
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace util {

// The most backups kept.
constexpr int kMostBackups = 99;
// The backups kept when no --keep is given.
constexpr int kDefaultBackups = 3;

std::string backupPath(const std::string& dictionary, int number);
std::string backupDigestPath(const std::string& dictionary, int number);

// Keeps the file now at dictionary, with its digests, as backup 1, after
// moving each older backup one number up; the one that would pass keep is
// dropped, and so is any above it. Nothing is done when keep is 0 or there
// is no file at dictionary, and nothing moves when backup 1 holds the same
// bytes already (a run that failed and was tried again keeps no copies of
// one file). False, with the reason in *error, when a file cannot be
// written; the dictionary itself is never written here.
bool keepBackup(const std::string& dictionary, int keep, std::string* error);

struct BackupInfo {
  int number;
  std::string path;
  uint64_t size;
  int64_t lastWriteTime;  // seconds since 1970, UTC
};
// The backups there are, newest first.
std::vector<BackupInfo> listBackups(const std::string& dictionary);

}  // namespace util
