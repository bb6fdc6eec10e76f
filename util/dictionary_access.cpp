#include "util/dictionary_access.h"

#include <cstring>
#include <vector>

#include "cli/command_procedures.h"
#include "dictionary/format.h"
#include "dictionary/storage.h"
#include "host/filter_settings.h"
#include "message/text_search.h"
#include "platform/output_capture.h"
#include "platform/platform.h"
#include "util/file_access.h"
#include "util/lines.h"

namespace util {

const char* formatName(const char* path) { return dictionaryFormatOf(path).name; }

const char kFolderNotDictionary[] = "a folder, not a dictionary file";

std::string openFailure(const std::string& path) {
  platform::SequentialFile* file = platform::env().openSequentialFile(path.c_str());
  if (file != nullptr) {
    delete file;
    return "";
  }
  const uint32_t error = platform::getLastError();
  if (isMissingFileError(error)) return "no such file";
  if (error == platform::kErrorAccessDenied) return "permission denied, or not a regular file";
  return "cannot be opened (" + errorText(error) + ")";
}

bool isFailureLine(const std::string& line) {
  const char* text = line.c_str();
  const int length = static_cast<int>(line.size());
  return findNoCase(text, "Failed", length, 6) != nullptr ||
         findNoCase(text, "error", length, 5) != nullptr ||
         findNoCase(text, "Insufficient", length, 12) != nullptr;
}

std::string failureLines(const std::string& output) {
  std::string joined;
  for (std::string line : splitLines(output)) {
    // The XML component's report opens with a line of its own, "Error:",
    // that says nothing the lines after it do not.
    if (!isFailureLine(line) || line == "Error:") continue;
    while (!line.empty() && line.back() == '.') line.pop_back();
    if (!joined.empty()) joined += "; ";
    joined += line;
  }
  return joined;
}

bool openDictionaryQuietly(const std::string& path, std::string* error, std::string* loadLines) {
  if (path.size() >= sizeof tokenDictionary.dictionaryPath) {
    *error = path + ": path too long";
    return false;
  }
  const DictionaryFormat& format = dictionaryFormatOf(path.c_str());
  if (!format.hasLocalFile) {
    *error = path + ": a " + format.name + " dictionary cannot be read here";
    return false;
  }
  const std::string failure =
      entryKind(path) == EntryKind::Folder ? kFolderNotDictionary : openFailure(path);
  if (!failure.empty()) {
    *error = path + ": " + failure;
    return false;
  }
  std::snprintf(tokenDictionary.dictionaryPath, sizeof tokenDictionary.dictionaryPath, "%s",
                path.c_str());
  // The phrase state of a new cvspamcmd process, whose dictionary record
  // starts zero-filled; the XML loader sets its own.
  tokenDictionary.phraseWordLimit = 0;
  tokenDictionary.phraseWordCount = 0;
  std::string output;
  {
    QuietLoadFailures quiet;
    platform::OutputCapture capture;
    loadDictionary(tokenDictionary);
    output = capture.finish();
  }
  if (loadLines != nullptr) *loadLines = output;
  if (tokenDictionary.unreadableFile != 0) {
    // The loader's reason says why, in its words; without one (an XML
    // document without its totals, for one) the format is named, with the
    // lines of the report the loader printed.
    if (!lastLoadFailure().empty()) {
      *error = lastLoadFailure();
    } else {
      const std::string reason = failureLines(output);
      *error = path + ": not a " + formatName(path.c_str()) + " dictionary" +
               (reason.empty() ? "" : " (" + reason + ")");
    }
    closeDictionaryQuietly();
    return false;
  }
  dictionaryLoaded = 1;
  return true;
}

bool lockForChange(const std::string& path, std::string* error) {
  if (holdDictionaryLock(path.c_str())) return true;
  const std::string lockPath = sideFilePath(path.c_str(), SideFile::Lock);
  *error = "cannot lock " + path + " (" + lockPath + ": " + lastErrorText() + ")";
  return false;
}

void closeDictionaryQuietly() {
  dictionaryLoaded = 0;
  freeDictionaryMemory(tokenDictionary);
}

}  // namespace util
