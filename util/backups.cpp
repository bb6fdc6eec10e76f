// restore: puts a backup of a dictionary back, keeping the dictionary it
// replaces as the newest backup; with --list, names the backups there are.
#include "util/backups.h"

#include <cstdio>
#include <ctime>

#include "dictionary/storage.h"
#include "platform/platform.h"
#include "util/command_line.h"
#include "util/commands.h"
#include "util/file_access.h"
#include "util/json_writer.h"
#include "util/message_digest.h"
#include "util/text.h"

namespace util {

std::string backupPath(const std::string& dictionary, int number) {
  return hiddenSiblingPath(dictionary.c_str(), ("." + std::to_string(number)).c_str());
}

std::string backupDigestPath(const std::string& dictionary, int number) {
  return hiddenSiblingPath(dictionary.c_str(),
                           ("." + std::to_string(number) + ".digests").c_str());
}

namespace {

// Copies the file at from to to; with no file at from, removes to.
bool copyOrRemove(const std::string& from, const std::string& to, std::string* error) {
  if (entryKind(from) == EntryKind::Missing) {
    if (platform::env().removeFile(to.c_str())) return true;
    *error = to + ": cannot be removed (" + lastErrorText() + ")";
    return false;
  }
  std::string bytes;
  return readWholeFile(from, &bytes, error) && writeWholeFile(to, bytes, error);
}

void removeBackup(const std::string& dictionary, int number) {
  platform::env().removeFile(backupPath(dictionary, number).c_str());
  platform::env().removeFile(backupDigestPath(dictionary, number).c_str());
}

}  // namespace

bool keepBackup(const std::string& dictionary, int keep, std::string* error) {
  if (keep <= 0 || entryKind(dictionary) != EntryKind::File) return true;
  std::string current;
  if (!readWholeFile(dictionary, &current, error)) return false;
  const std::string newest = backupPath(dictionary, 1);
  std::string previous;
  std::string ignored;
  const bool same = entryKind(newest) == EntryKind::File &&
                    readWholeFile(newest, &previous, &ignored) && previous == current;
  if (!same) {
    for (int number = kMostBackups; number > keep; --number) removeBackup(dictionary, number);
    for (int number = keep - 1; number >= 1; --number) {
      if (entryKind(backupPath(dictionary, number)) == EntryKind::Missing) continue;
      if (!copyOrRemove(backupPath(dictionary, number), backupPath(dictionary, number + 1),
                        error) ||
          !copyOrRemove(backupDigestPath(dictionary, number),
                        backupDigestPath(dictionary, number + 1), error)) {
        return false;
      }
    }
    if (!writeWholeFile(newest, current, error)) return false;
  }
  return copyOrRemove(digestFilePath(dictionary), backupDigestPath(dictionary, 1), error);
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
  const std::string source = backupPath(dictionary, static_cast<int>(number));
  if (entryKind(source) != EntryKind::File) {
    return report(kFailure, "restore: " + dictionary + " has no backup " +
                                std::to_string(number) + " (" + source + ")");
  }
  // Two runs on one dictionary take turns, as cvspamcmd's do.
  const std::string lockPath = hiddenSiblingPath(dictionary.c_str(), ".lock");
  platform::FileLock lock = platform::env().lockFile(lockPath.c_str());
  if (lock == nullptr) {
    return report(kFailure, "restore: cannot lock " + dictionary + " (" + lockPath + ")");
  }
  std::string bytes;
  std::string digests;
  std::string error;
  const std::string digestSource = backupDigestPath(dictionary, static_cast<int>(number));
  const bool hasDigests = entryKind(digestSource) == EntryKind::File;
  bool done = readWholeFile(source, &bytes, &error) &&
              (!hasDigests || readWholeFile(digestSource, &digests, &error)) &&
              keepBackup(dictionary, static_cast<int>(keep), &error) &&
              writeWholeFile(dictionary, bytes, &error);
  if (done) {
    if (hasDigests) {
      done = writeWholeFile(digestFilePath(dictionary), digests, &error);
    } else if (!platform::env().removeFile(digestFilePath(dictionary).c_str())) {
      error = digestFilePath(dictionary) + ": cannot be removed (" + lastErrorText() + ")";
      done = false;
    }
  }
  platform::env().unlockFile(lock);
  if (!done) return report(kFailure, "restore: " + error);
  std::printf("Restored %s from backup %ld (%zu bytes)%s\n", displayText(dictionary).c_str(), number,
              bytes.size(),
              keep > 0 ? "; the dictionary it replaced is backup 1" : "");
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
       {"--keep", "N", "backups to keep (default 3)"},
       {"--json", nullptr, "with --list: print the list as JSON"}},
      runRestore,
  };
  return spec;
}

}  // namespace util
