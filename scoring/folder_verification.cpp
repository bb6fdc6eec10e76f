// Scores every file of a folder against the loaded dictionary and reports
// how the spam probabilities fall into ten deciles.
#include "scoring/folder_verification.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "host/filter_settings.h"
#include "host/host_services.h"
#include "platform/platform.h"
#include "scoring/folder_search.h"
#include "scoring/message_scoring.h"

int decileOf(const char* record) {
  char spText[kResultRecordSize];
  if (extractBetween(record, "<SP>", "</SP>", spText, sizeof spText) == nullptr) return -1;
  char* end = nullptr;
  double sp = std::strtod(spText, &end);
  if (end == spText || !std::isfinite(sp) || sp < 0.0 || sp > 100.0) return -1;
  int bucket = static_cast<int>(sp / 10.0);
  if (bucket == kDecileCount) bucket = kDecileCount - 1;
  return bucket;
}

base::VerifyReport verifyFolder(TokenDictionary& dictionary, const FilterSettings& settings,
                                const char* folder, bool dictionaryLoaded,
                                base::Reporter& reporter) {
  // The mode is read again so that a change made since start-up applies to
  // this whole run.
  base::VerifyReport report;
  report.calculationMode = readCalculationMode(*dictionary.services->registry);
  const long startTime = dictionary.env->clockMilliseconds();

  // Every entry is examined, the one that opened the search included.
  platform::FindData entry;
  bool more = false;
  FolderSearch* search = openMessageSearch(*dictionary.env, folder, &entry, &more, reporter);
  if (search == nullptr) return report;

  int32_t fileCount = 0;
  for (; more; more = nextMessageEntry(search, &entry)) {
    ++fileCount;
    char name[kEntryNameSize];
    printableName(entry.fileName, name, sizeof name);
    reporter.partial(std::string(name) + ": ");
    char path[kFolderPathSize];
    if (!buildFolderPath(path, sizeof path, folder, entry.fileName)) {
      // Counted like a file that cannot be read: no score, no decile.
      reporter.error(std::string("Path too long, skipped: ") + folder + CVSPAM_PATH_SEPARATOR +
                     name);
      continue;
    }
    const MessageScore score =
        scoreMessage(dictionary, settings, path, dictionaryLoaded, report.calculationMode);
    if (score.outOfMemory) reporter.error(kNoMemoryLine);
    if (score.combined) reporter.messageScored(score.calculationMode, score.probability);
    const int bucket = score.decile();
    if (bucket >= 0) ++report.deciles[bucket];
  }
  closeFolderSearch(search);

  report.files = fileCount;
  report.milliseconds = dictionary.env->clockMilliseconds() - startTime;
  report.rows = dictionary.entryCount;
  reporter.verifyFinished(report);
  return report;
}

const char* extractBetween(const char* text, const char* open, const char* close, char* out,
                           int outSize) {
  const char* start = text;
  if (open[0] != '\0') {
    const char* found = std::strstr(text, open);
    if (found == nullptr) return nullptr;
    start = found + std::strlen(open);
  }
  const char* end = std::strstr(start, close);
  if (end == nullptr) return nullptr;
  if (outSize > 0) {
    // Text longer than out is cut to what fits.
    size_t length = static_cast<size_t>(end - start);
    if (length > static_cast<size_t>(outSize) - 1) length = static_cast<size_t>(outSize) - 1;
    std::memcpy(out, start, length);
    out[length] = '\0';
  }
  return end + std::strlen(close);
}
