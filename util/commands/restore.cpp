// restore: puts a backup of a dictionary back, keeping the dictionary it
// replaces as the newest backup; with --list, names the backups there are.
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "procedures/command_procedures.h"
#include "dictionary/storage.h"
#include "platform/platform.h"
#include "util/output.h"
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

int listCommand(platform::Env& env, const Invocation& invocation, const std::string& dictionary) {
  const std::vector<BackupInfo> backups = listBackups(env, dictionary);
  if (invocation.json()) {
    JsonWriter json(invocation.out);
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
    outf(invocation.out, "No backups of %s\n", displayText(dictionary).c_str());
    return kSuccess;
  }
  outf(invocation.out, "Backups of %s, newest first:\n", displayText(dictionary).c_str());
  for (const BackupInfo& backup : backups) {
    outf(invocation.out, "  %2d  %s  %12llu bytes  %s\n", backup.number,
         formatTime(backup.lastWriteTime).c_str(), static_cast<unsigned long long>(backup.size),
         displayText(backup.path).c_str());
  }
  return kSuccess;
}

// Puts files (a dictionary and its two records) in place of was, what is
// there now. The record of learned messages goes first and comes back
// last, so that a run stopped on the way leaves no record naming counts the
// dictionary in place does not hold. When a step fails, was is put back,
// and *error says why.
bool putInPlace(platform::Env& env, const std::string& dictionary, const DictionaryFiles& files,
                const DictionaryFiles& was, std::string* error) {
  const std::string learned = sideFilePath(dictionary.c_str(), SideFile::Learned);
  const std::string digests = digestFilePath(dictionary);
  if (!writeOrRemoveSideFile(env, learned, dictionary, false, "", error)) return false;
  bool written = writeWholeFile(env, dictionary, files.bytes, error);
  const bool replacedDictionary = written;
  written =
      written &&
      writeOrRemoveSideFile(env, digests, dictionary, files.hasDigests, files.digests, error) &&
      writeOrRemoveSideFile(env, learned, dictionary, files.hasLearned, files.learned, error);
  if (written) return true;
  std::string restoreError;
  bool restored = true;
  if (replacedDictionary) {
    restored =
        (was.exists
             ? writeWholeFile(env, dictionary, was.bytes, &restoreError)
             : writeOrRemoveSideFile(env, dictionary, dictionary, false, "", &restoreError)) &&
        writeOrRemoveSideFile(env, digests, dictionary, was.hasDigests, was.digests, &restoreError);
  }
  restored = restored && writeOrRemoveSideFile(env, learned, dictionary, was.hasLearned,
                                               was.learned, &restoreError);
  if (!restored) *error += ", and it could not be put back as it was (" + restoreError + ")";
  return false;
}

int runRestore(Session& session, const Invocation& invocation) {
  const std::string dictionary = invocation.operands[0];
  if (invocation.has("--list")) {
    if (invocation.operands.size() > 1) return usageError(invocation, "--list takes no N");
    return listCommand(session.env(), invocation, dictionary);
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
  if (entryKind(session.env(), dictionary) == EntryKind::Folder) {
    return report(kFailure, "restore: " + dictionary + ": " + kFolderNotDictionary);
  }
  const std::string source = backupPath(dictionary, static_cast<int>(number));
  if (entryKind(session.env(), source) != EntryKind::File) {
    return report(kFailure, "restore: " + dictionary + " has no backup " +
                                std::to_string(number) + " (" + source + ")");
  }
  // Two runs on one dictionary take turns, as cvspamcmd's do, and the
  // backups and the digest record are read and written only while the
  // lock is held.
  std::string error;
  if (!lockForChange(session, dictionary, &error)) return report(kFailure, "restore: " + error);
  const int kept = backupsToKeep(session.env(), dictionary, invocation.has("--keep"), keep);
  // What the backup holds: the dictionary and its two records.
  DictionaryFiles backup;
  backup.exists = true;
  bool noDigests = false;
  bool noRecord = false;
  DictionaryFiles replaced;
  const int numbered = static_cast<int>(number);
  bool done = readSideFile(session.env(), source, &backup.bytes, &error) &&
              (readSideFile(session.env(), backupDigestPath(dictionary, numbered), &backup.digests,
                            &error, &noDigests) ||
               noDigests) &&
              (readSideFile(session.env(), backupLearnedPath(dictionary, numbered), &backup.learned,
                            &error, &noRecord) ||
               noRecord) &&
              readDictionaryFiles(session.env(), dictionary, &replaced, &error);
  backup.hasDigests = done && !noDigests;
  backup.hasLearned = done && !noRecord;
  // The backups move only once the dictionary is in place: a restore that
  // fails leaves every backup where it was, to be tried again.
  if (done) done = putInPlace(session.env(), dictionary, backup, replaced, &error);
  done = done && keepBackup(session.env(), dictionary, replaced, kept, &error);
  releaseDictionaryLock(session);
  if (!done) return report(kFailure, "restore: " + error);
  outf(invocation.out, "Restored %s from backup %ld (%llu bytes)%s\n",
       displayText(dictionary).c_str(), number,
       static_cast<unsigned long long>(backup.bytes.size()),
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
      "the digests of the messages trained into it and the record of those learned\n"
      "into it (a record that DICT has and the backup has not is removed). The\n"
      "dictionary it replaces is kept as backup 1 first, the others moving one\n"
      "number up, so a restore can be undone with another. train, learn and\n"
      "forget keep a backup each time they replace a dictionary; they are hidden\n"
      "files beside it (.DICT.1, .DICT.2...).\n",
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
