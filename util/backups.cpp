// restore: puts a backup of a dictionary back, keeping the dictionary it
// replaces as the newest backup; with --list, names the backups there are.
#include "util/backups.h"

#include <cstdio>
#include <ctime>
#include <memory>

#include "cli/command_procedures.h"
#include "dictionary/storage.h"
#include "platform/platform.h"
#include "util/command_line.h"
#include "util/dictionary_access.h"
#include "util/commands.h"
#include "util/dictionary_access.h"
#include "util/file_access.h"
#include "util/json_writer.h"
#include "util/message_digest.h"
#include "util/text.h"

namespace util {

std::string backupPath(const std::string& dictionary, int number) {
  return sideFilePath(dictionary.c_str(), SideFile::Backup, number);
}

std::string backupDigestPath(const std::string& dictionary, int number) {
  return sideFilePath(dictionary.c_str(), SideFile::BackupDigests, number);
}

namespace {

// Reads a side file that may be missing: true with *present false when it
// is not there.
bool readIfThere(const std::string& path, bool* present, std::string* bytes, std::string* error) {
  bool missing = false;
  if (readSideFile(path, bytes, error, &missing)) {
    *present = true;
    return true;
  }
  *present = false;
  bytes->clear();
  return missing;
}

// Puts bytes at path beside the dictionary, or, when there are none to
// put, removes what is there.
bool writeOrRemove(const std::string& path, const std::string& dictionary, bool present,
                   const std::string& bytes, std::string* error) {
  if (present) return writeSideFile(path, dictionary, bytes, error);
  if (platform::env().removeFile(path.c_str())) return true;
  *error = path + ": cannot be removed (" + lastErrorText() + ")";
  return false;
}

void removeBackup(const std::string& dictionary, int number) {
  platform::env().removeFile(backupPath(dictionary, number).c_str());
  platform::env().removeFile(backupDigestPath(dictionary, number).c_str());
}

}  // namespace

bool readDictionaryFiles(const std::string& dictionary, DictionaryFiles* files,
                         std::string* error) {
  *files = DictionaryFiles();
  // Read, not looked at: only a file that is not there is no dictionary.
  std::unique_ptr<platform::SequentialFile> file(
      platform::env().openSequentialFile(dictionary.c_str()));
  if (file != nullptr) {
    file.reset();
    if (!readWholeFile(dictionary, &files->bytes, error)) return false;
    files->exists = true;
  } else {
    const uint32_t code = platform::getLastError();
    if (code != platform::kErrorFileNotFound && code != platform::kErrorPathNotFound) {
      *error = dictionary + ": cannot be read (" + errorText(code) + ")";
      return false;
    }
  }
  return readIfThere(digestFilePath(dictionary), &files->hasDigests, &files->digests, error);
}

int backupsToKeep(const std::string& dictionary, bool given, long keep) {
  if (given) return static_cast<int>(keep);
  int highest = kDefaultBackups;
  for (const BackupInfo& backup : listBackups(dictionary)) {
    if (backup.number > highest) highest = backup.number;
  }
  return highest;
}

bool keepBackup(const std::string& dictionary, const DictionaryFiles& replaced, int keep,
                std::string* error) {
  if (keep <= 0 || !replaced.exists) return true;
  const std::string newest = backupPath(dictionary, 1);
  std::string previous;
  bool hasNewest = false;
  std::string ignored;
  const bool same = readIfThere(newest, &hasNewest, &previous, &ignored) && hasNewest &&
                    previous == replaced.bytes;
  if (!same) {
    for (int number = kMostBackups; number > keep; --number) removeBackup(dictionary, number);
    for (int number = keep - 1; number >= 1; --number) {
      bool present = false;
      std::string bytes;
      if (!readIfThere(backupPath(dictionary, number), &present, &bytes, error)) return false;
      if (!present) continue;
      bool hasDigests = false;
      std::string digests;
      if (!readIfThere(backupDigestPath(dictionary, number), &hasDigests, &digests, error) ||
          !writeSideFile(backupPath(dictionary, number + 1), dictionary, bytes, error) ||
          !writeOrRemove(backupDigestPath(dictionary, number + 1), dictionary, hasDigests,
                         digests, error)) {
        return false;
      }
    }
    if (!writeSideFile(newest, dictionary, replaced.bytes, error)) return false;
  }
  return writeOrRemove(backupDigestPath(dictionary, 1), dictionary, replaced.hasDigests,
                       replaced.digests, error);
}

std::vector<BackupInfo> listBackups(const std::string& dictionary) {
  std::vector<BackupInfo> found;
  for (int number = 1; number <= kMostBackups; ++number) {
    const std::string path = backupPath(dictionary, number);
    platform::FileAttributeData data{};
    if (!platform::env().getFileAttributes(path.c_str(), &data) ||
        (data.attributes & platform::kAttrDirectory) != 0) {
      continue;
    }
    found.push_back({number, path, data.size, data.lastWriteTime});
  }
  return found;
}

namespace {

std::string formatTime(int64_t seconds) {
  const time_t when = static_cast<time_t>(seconds);
  struct tm parts {};
#ifdef _WIN32
  if (gmtime_s(&parts, &when) != 0) return "?";
#else
  if (gmtime_r(&when, &parts) == nullptr) return "?";
#endif
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S UTC", &parts);
  return text;
}

int listCommand(const Invocation& invocation, const std::string& dictionary) {
  const std::vector<BackupInfo> backups = listBackups(dictionary);
  if (invocation.json()) {
    JsonWriter json(stdout);
    json.beginObject();
    json.field("dictionary", dictionary);
    json.key("backups").beginArray();
    for (const BackupInfo& backup : backups) {
      json.beginObject();
      json.field("number", static_cast<int64_t>(backup.number));
      json.field("path", backup.path);
      json.field("size", static_cast<int64_t>(backup.size));
      json.field("modified", formatTime(backup.lastWriteTime));
      json.endObject();
    }
    json.endArray();
    json.endObject();
    return kSuccess;
  }
  if (backups.empty()) {
    std::printf("No backups of %s\n", displayText(dictionary).c_str());
    return kSuccess;
  }
  std::printf("Backups of %s, newest first:\n", displayText(dictionary).c_str());
  for (const BackupInfo& backup : backups) {
    std::printf("  %2d  %s  %12llu bytes  %s\n", backup.number,
                formatTime(backup.lastWriteTime).c_str(),
                static_cast<unsigned long long>(backup.size), displayText(backup.path).c_str());
  }
  return kSuccess;
}

int runRestore(const Invocation& invocation) {
  const std::string dictionary = invocation.operands[0];
  if (invocation.has("--list")) {
    if (invocation.operands.size() > 1) return usageError(invocation, "--list takes no N");
    return listCommand(invocation, dictionary);
  }
  long number = 1;
  if (invocation.operands.size() > 1 &&
      !parseNumber(invocation.operands[1], 1, kMostBackups, &number)) {
    return usageError(invocation, "N must be a whole number from 1 to " +
                                      std::to_string(kMostBackups));
  }
  long keep = kDefaultBackups;
  if (invocation.has("--keep") &&
      !parseNumber(invocation.value("--keep"), 0, kMostBackups, &keep)) {
    return usageError(invocation, "--keep must be a whole number from 0 to " +
                                      std::to_string(kMostBackups));
  }
  if (entryKind(dictionary) == EntryKind::Folder) {
    return report(kFailure, "restore: " + dictionary + ": " + kFolderNotDictionary);
  }
  const std::string source = backupPath(dictionary, static_cast<int>(number));
  if (entryKind(source) != EntryKind::File) {
    return report(kFailure, "restore: " + dictionary + " has no backup " +
                                std::to_string(number) + " (" + source + ")");
  }
  // Two runs on one dictionary take turns, as cvspamcmd's do, and the
  // backups and the digest record are read and written only while the
  // lock is held.
  std::string error;
  if (!lockForChange(dictionary, &error)) return report(kFailure, "restore: " + error);
  const int kept = backupsToKeep(dictionary, invocation.has("--keep"), keep);
  std::string bytes;
  std::string digests;
  bool hasDigests = false;
  bool missing = false;
  DictionaryFiles replaced;
  const std::string digestSource = backupDigestPath(dictionary, static_cast<int>(number));
  bool done = readSideFile(source, &bytes, &error) &&
              (readSideFile(digestSource, &digests, &error, &missing) || missing) &&
              readDictionaryFiles(dictionary, &replaced, &error);
  hasDigests = done && !missing;
  // The backups move only once the dictionary is in place: a restore that
  // fails leaves every backup where it was, to be tried again.
  done = done && writeWholeFile(dictionary, bytes, &error);
  if (done) {
    if (hasDigests) {
      done = writeSideFile(digestFilePath(dictionary), dictionary, digests, &error);
    } else if (!platform::env().removeFile(digestFilePath(dictionary).c_str())) {
      error = digestFilePath(dictionary) + ": cannot be removed (" + lastErrorText() + ")";
      done = false;
    }
  }
  done = done && keepBackup(dictionary, replaced, kept, &error);
  releaseDictionaryLock();
  if (!done) return report(kFailure, "restore: " + error);
  std::printf("Restored %s from backup %ld (%zu bytes)%s\n", displayText(dictionary).c_str(), number,
              bytes.size(),
              kept > 0 && replaced.exists ? "; the dictionary it replaced is backup 1" : "");
  return kSuccess;
}

}  // namespace

const CommandSpec& restoreCommand() {
  static const CommandSpec spec = {
      "restore",
      "DICT [N]",
      "put a backup of a dictionary back, or list the backups",
      "Puts backup N (1, the newest, when N is not given) in place of DICT, with\n"
      "the digests of the messages trained into it. The dictionary it replaces is\n"
      "kept as backup 1 first, the others moving one number up, so a restore can\n"
      "be undone with another. train keeps a backup each time it replaces a\n"
      "dictionary; they are hidden files beside it (.DICT.1, .DICT.2...).\n",
      1,
      2,
      {{"--list", nullptr, "list the backups, newest first, with their times and sizes"},
       {"--keep", "N", "backups to keep (default 3, or as many as there are)"},
       {"--json", nullptr, "with --list: print the list as JSON"}},
      runRestore,
  };
  return spec;
}

}  // namespace util
