// convert: a dictionary from the text format to XML or back, through the
// same loader and saver as cvspamcmd, with a count of the rows that the
// target format cannot hold.
#include <cstdio>
#include <string>

#include "procedures/command_procedures.h"
#include "dictionary/format.h"
#include "dictionary/storage.h"
#include "dictionary/token_dictionary.h"
#include "platform/platform.h"
#include "util/output.h"
#include "util/command_line.h"
#include "util/backups.h"
#include "util/commands.h"
#include "util/dictionary_access.h"
#include "util/recording_reporter.h"
#include "util/file_access.h"
#include "util/json_writer.h"
#include "util/learn_records.h"
#include "util/message_digest.h"
#include "util/text.h"

namespace util {

namespace {

struct Refusals {
  const char* reasons[3] = {nullptr, nullptr, nullptr};
  long counts[3] = {0, 0, 0};
  std::string examples[3];

  void add(const char* reason, const char* token) {
    for (int i = 0; i < 3; ++i) {
      if (reasons[i] == nullptr) reasons[i] = reason;
      if (reasons[i] == reason) {
        if (counts[i]++ == 0) examples[i] = token;
        return;
      }
    }
  }
  long total() const { return counts[0] + counts[1] + counts[2]; }
};

int runConvert(Session& session, const Invocation& invocation) {
  TokenDictionary& tokenDictionary = session.tokenDictionary;
  const std::string& source = invocation.operands[0];
  const std::string& target = invocation.operands[1];
  const DictionaryFormat& targetFormat = dictionaryFormatOf(target.c_str());
  if (!targetFormat.hasLocalFile) {
    return report(kFailure, target + ": a " + targetFormat.name +
                                " dictionary cannot be written here");
  }
  if (target.size() >= sizeof tokenDictionary.dictionaryPath) {
    return report(kFailure, target + ": path too long");
  }
  if (source == target) return report(kFailure, "SOURCE and TARGET are the same file");
  if (entryKind(session.env(), target) == EntryKind::Folder) {
    return report(kFailure, target + ": " + kFolderNotDictionary);
  }
  const std::string targetState = openFailure(session.env(), target);
  if (targetState.empty() && !invocation.has("--force")) {
    return report(kFailure, target + ": exists; give --force to replace it");
  }
  std::string error;
  std::string loadFailure;
  if (!openDictionaryQuietly(session, source, &error, &loadFailure)) return report(kFailure, error);
  // A load that ran out of memory holds less than the source: nothing of it
  // is written.
  if (!loadFailure.empty()) {
    closeDictionaryQuietly(session);
    return report(kFailure, source + ": " + loadFailure);
  }
  if (tokenDictionary.rowsLeftOut != 0) {
    closeDictionaryQuietly(session);
    return report(kFailure, source + ": holds more rows than a dictionary table (" +
                                std::to_string(kDictionaryRows) +
                                "); prune it with cvspamcmd -p first");
  }

  // The digests and the record of learned messages beside the source go
  // with its content to the target. They are read under the source's lock,
  // as every writer of them writes them; a source in a folder that this
  // user may only read has no lock to take, and is read without it.
  std::string digests;
  std::string learned;
  bool noDigests = false;
  bool noRecord = false;
  LearnRecords records;
  std::string lockError;
  const bool sourceLocked = lockForChange(session, source, &lockError);
  const bool sideFilesRead =
      (readSideFile(session.env(), digestFilePath(source), &digests, &error, &noDigests) ||
       noDigests) &&
      (readSideFile(session.env(), learnRecordPath(source), &learned, &error, &noRecord) ||
       noRecord) &&
      readLearnRecords(session.env(), learnRecordPath(source), &records, &error);
  if (sourceLocked) releaseDictionaryLock(session);
  if (!sideFilesRead) {
    closeDictionaryQuietly(session);
    return report(kFailure, error);
  }

  Refusals refusals;
  for (int32_t i = 0; i < tokenDictionary.entryCount; ++i) {
    const DictionaryEntry& row = tokenDictionary.entries[i];
    if (row.tokenText == nullptr || row.live != 1) continue;
    const char* reason = targetFormat.refusal(row);
    if (reason != nullptr) refusals.add(reason, row.tokenText);
  }

  // The target is written as any dictionary is changed: under its lock,
  // so that no run training it at the same time loses its work to this
  // one or this one to it.
  if (!lockForChange(session, target, &error)) {
    closeDictionaryQuietly(session);
    return report(kFailure, error);
  }
  // What the target held, to put back should the new one not be whole.
  // Its record of learned messages goes first: a run stopped on the way
  // leaves no record naming counts the target does not hold.
  DictionaryFiles previous;
  const std::string targetDigests = digestFilePath(target);
  const std::string targetRecord = learnRecordPath(target);
  if (!readDictionaryFiles(session.env(), target, &previous, &error) ||
      !writeOrRemoveSideFile(session.env(), targetRecord, target, false, "", &error)) {
    closeDictionaryQuietly(session);
    releaseDictionaryLock(session);
    return report(kFailure, target + ": " + error + "; left as it was");
  }
  std::snprintf(tokenDictionary.dictionaryPath, sizeof tokenDictionary.dictionaryPath, "%s",
                target.c_str());
  RecordingReporter reporter;
  const base::SaveResult saved = saveDictionary(tokenDictionary, reporter);
  const int32_t sourceRows = tokenDictionary.entryCount;
  const int32_t spamMessages = tokenDictionary.spamMessageTotal;
  const int32_t hamMessages = tokenDictionary.hamMessageTotal;
  closeDictionaryQuietly(session);
  long notHeld = 0;
  for (int i = 0; i < 3; ++i) notHeld += refusals.counts[i];
  // The target is read back through the loader, as cvspamcmd will read it,
  // and must hold every row it can hold; else the old one goes back.
  std::string failure =
      saved.status.ok() ? "" : "Saving Dictionary Failed: " + saved.status.toString();
  int32_t readBack = 0;
  if (failure.empty()) {
    if (!openDictionaryQuietly(session, target, &error)) {
      failure = "written, but cannot be read back: " + error;
    } else {
      readBack = tokenDictionary.entryCount;
      // Rows the target format cannot hold are gone: the record names
      // none of their counts.
      keepHeldCounts(session, &records);
      closeDictionaryQuietly(session);
      if (readBack != sourceRows - notHeld) {
        failure = "written, but " + std::to_string(readBack) + " of its " +
                  std::to_string(sourceRows - notHeld) + " rows read back";
      }
    }
  }
  if (failure.empty() &&
      (!writeOrRemoveSideFile(session.env(), targetDigests, target, !noDigests, digests, &error) ||
       !writeOrRemoveSideFile(session.env(), targetRecord, target, !noRecord,
                              learnRecordBytes(records), &error))) {
    failure = "written, but the records beside it cannot be (" + error + ")";
  }
  if (!failure.empty()) {
    std::string restoreError;
    std::string now;
    const bool changed =
        !readWholeFile(session.env(), target, &now, &restoreError) || now != previous.bytes;
    if (changed) {
      if (previous.exists) {
        writeWholeFile(session.env(), target, previous.bytes, &restoreError);
      } else {
        session.env().removeFile(target.c_str());
      }
    }
    writeOrRemoveSideFile(session.env(), targetDigests, target, previous.hasDigests,
                          previous.digests, &restoreError);
    writeOrRemoveSideFile(session.env(), targetRecord, target, previous.hasLearned,
                          previous.learned, &restoreError);
    releaseDictionaryLock(session);
    return report(kFailure, target + ": " + failure + "; left as it was");
  }
  releaseDictionaryLock(session);

  if (invocation.json()) {
    JsonWriter json(invocation.out);
    json.beginObject();
    json.field("source", source);
    json.field("sourceFormat", formatName(source.c_str()));
    json.field("target", target);
    json.field("targetFormat", formatName(target.c_str()));
    json.field("spamMessages", spamMessages);
    json.field("hamMessages", hamMessages);
    json.field("sourceRows", sourceRows);
    json.field("rowsReadBack", readBack);
    json.key("rowsNotHeld").beginArray();
    for (int i = 0; i < 3 && refusals.reasons[i] != nullptr; ++i) {
      json.beginObject();
      json.field("reason", refusals.reasons[i]);
      json.field("rows", static_cast<int64_t>(refusals.counts[i]));
      json.field("example", refusals.examples[i]);
      json.endObject();
    }
    json.endArray();
    json.endObject();
  } else {
    outf(invocation.out, "Converted %s (%s, %ld rows) to %s (%s, %ld rows read back)\n",
         displayText(source).c_str(), formatName(source.c_str()), static_cast<long>(sourceRows),
         displayText(target).c_str(), formatName(target.c_str()), static_cast<long>(readBack));
    outf(invocation.out, "Messages: %ld spam, %ld ham\n", static_cast<long>(spamMessages),
         static_cast<long>(hamMessages));
    if (refusals.total() == 0) {
      outf(invocation.out, "Every row is held by the %s format.\n", formatName(target.c_str()));
    } else {
      outf(invocation.out, "Rows the %s format cannot hold (left out when it is read): %ld\n",
           formatName(target.c_str()), refusals.total());
      for (int i = 0; i < 3 && refusals.reasons[i] != nullptr; ++i) {
        outf(invocation.out, "  %8ld %s, such as %s\n", refusals.counts[i], refusals.reasons[i],
             quotedToken(refusals.examples[i]).c_str());
      }
    }
  }
  return kSuccess;
}

}  // namespace

const CommandSpec& convertCommand() {
  static const CommandSpec spec{
      "convert",
      "SOURCE TARGET",
      "convert a dictionary between the text and XML formats",
      "Loads SOURCE and saves it as TARGET, each in the format its path selects as\n"
      "cvspamcmd chooses (a path containing .XML, in any case, is XML; any other is\n"
      "text), then reads TARGET back. Rows the target format cannot hold are\n"
      "counted by reason: for XML, tokens of 2 bytes or less, rows whose counts add\n"
      "up to 2 or less and tokens with control bytes; for text, tokens with a TAB\n"
      "or a line break. An existing TARGET is replaced only with --force.\n\n"
      "The digests of the messages trained into SOURCE and the record of those\n"
      "learned into it go with it to TARGET, the record naming no count of a row\n"
      "TARGET cannot hold; a record TARGET had of its own goes.\n",
      2,
      2,
      {{"--force", nullptr, "replace TARGET when it exists"},
       {"--json", nullptr, "print one JSON object"}},
      runConvert};
  return spec;
}

}  // namespace util
