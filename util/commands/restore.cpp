// restore: puts a backup of a dictionary back, keeping the dictionary it
// replaces as the newest backup; with --list, names the backups there are.
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "cli/command_procedures.h"
#include "platform/platform.h"
#include "util/backups.h"
#include "util/command_line.h"
#include "util/commands.h"
#include "util/dictionary_access.h"
#include "util/file_access.h"
#include "util/json_writer.h"
#include "util/message_digest.h"
#include "util/text.h"

namespace util {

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
    } else if (!platform::env().removeFile(digestFilePath(dictionary).c_str()).ok()) {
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
