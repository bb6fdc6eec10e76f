/*
 * Checks a dictionary path and loads it into the session's token dictionary, reporting any failure
 * as one line of text. The path must fit the fixed path buffer, have a format this tool reads
 * locally, not be a folder, and open for reading. Only then is it copied into the dictionary
 * record and loaded. A recording reporter captures the loader's output for use in the error text.
 * A load that leaves the file marked unreadable is undone through closeDictionaryQuietly, which
 * also ends a successful open by clearing the loaded flag and freeing the dictionary.
 */
#include "util/dictionary_access.h"

#include <cstring>
#include <vector>

#include "procedures/command_procedures.h"
#include "dictionary/format.h"
#include "dictionary/storage.h"
#include "dictionary/text_dictionary.h"
#include "host/filter_settings.h"
#include "base/text_search.h"
#include "platform/platform.h"
#include "util/file_access.h"
#include "util/recording_reporter.h"

namespace util {

const char* formatName(const char* path) { return dictionaryFormatOf(path).name; }

const char kFolderNotDictionary[] = "a folder, not a dictionary file";

// The file is opened only as a test and dropped at return. The error code is read straight after
// the failed open so that no later call can replace it. Access denied stands for both causes, so
// its message names both.
std::string openFailure(platform::Env& env, const std::string& path) {
  std::unique_ptr<platform::SequentialFile> file;
  if (env.openSequentialFile(path.c_str(), &file).ok()) return "";
  const uint32_t error = platform::getLastError();
  if (isMissingFileError(error)) return "no such file";
  if (error == platform::kErrorAccessDenied) return "permission denied, or not a regular file";
  return "cannot be opened (" + errorText(error) + ")";
}

bool openDictionaryQuietly(Session& session, const std::string& path, std::string* error,
                           std::string* loadFailures) {
  TokenDictionary& tokenDictionary = session.tokenDictionary;
  // The check uses >= because the buffer also needs room for the terminating NUL: a buffer of N
  // bytes holds at most N-1 characters.
  if (path.size() >= sizeof tokenDictionary.dictionaryPath) {
    *error = path + ": path too long";
    return false;
  }
  const DictionaryFormat& format = dictionaryFormatOf(path.c_str());
  if (!format.hasLocalFile) {
    *error = path + ": a " + format.name + " dictionary cannot be read here";
    return false;
  }
  // The folder test comes first, so a folder gets the shared kFolderNotDictionary message and not
  // whatever the open would report for it.
  const std::string failure = entryKind(session.env(), path) == EntryKind::Folder
                                  ? kFolderNotDictionary
                                  : openFailure(session.env(), path);
  if (!failure.empty()) {
    *error = path + ": " + failure;
    return false;
  }
  std::snprintf(tokenDictionary.dictionaryPath, sizeof tokenDictionary.dictionaryPath, "%s",
                path.c_str());
  // The phrase state of a new cvspamcmd process, whose dictionary record
  // starts zero-filled; the XML loader sets its own.
  tokenDictionary.phrase = PhraseState{0, 0};
  RecordingReporter reporter;
  const base::LoadResult loaded = loadDictionary(tokenDictionary, reporter);
  const std::string failures = reporter.failureText();
  // The failure lines are passed back whether or not the load succeeds.
  if (loadFailures != nullptr) *loadFailures = failures;
  // Success is judged by the dictionary's unreadableFile flag, not by the returned status.
  if (tokenDictionary.unreadableFile != 0) {
    // The text loader's reason says why, in its words; otherwise (an XML
    // document without its totals, for one) the format is named, with the
    // failure lines of the loader's report.
    if (&format == &kTextFormat && !loaded.status.reason().empty()) {
      *error = loaded.status.reason();
    } else {
      *error = path + ": not a " + formatName(path.c_str()) + " dictionary" +
               (failures.empty() ? "" : " (" + failures + ")");
    }
    // Freeing here and clearing dictionaryLoaded leaves the session as if nothing had been opened.
    closeDictionaryQuietly(session);
    return false;
  }
  session.dictionaryLoaded = 1;
  return true;
}

bool lockForChange(Session& session, const std::string& path, std::string* error) {
  RecordingReporter reporter;
  // The reporter's text is not used. The error names the lock side file and the last system error
  // instead, so it must be read before any other call can change that error.
  if (holdDictionaryLock(session, path.c_str(), reporter)) return true;
  const std::string lockPath = sideFilePath(path.c_str(), SideFile::Lock);
  *error = "cannot lock " + path + " (" + lockPath + ": " + lastErrorText() + ")";
  return false;
}

void closeDictionaryQuietly(Session& session) {
  session.dictionaryLoaded = 0;
  freeDictionaryMemory(session.tokenDictionary);
}

}  // namespace util
