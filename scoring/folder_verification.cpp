// Scores every file of a folder against the loaded dictionary and reports
// how the spam probabilities fall into ten deciles.
#include "scoring/folder_verification.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cli/command_procedures.h"
#include "host/filter_settings.h"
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

int32_t verifyFolder(TokenDictionary& dictionary, const char* folder) {
  // The mode is read again so that a change made since start-up applies to
  // this whole run, and it stays in force for the rest of the process.
  filterSettings.calculationMode = readCalculationMode();

  int32_t buckets[kDecileCount] = {};
  const long startTime = platform::env().clockMilliseconds();

  // Every entry is examined, the one that opened the search included.
  platform::FindData entry;
  bool more = false;
  FolderSearch* search = openMessageSearch(folder, &entry, &more);
  if (search == nullptr) return 0;

  int32_t fileCount = 0;
  for (; more; more = nextMessageEntry(search, &entry)) {
    ++fileCount;
    char name[kEntryNameSize];
    printableName(entry.fileName, name, sizeof name);
    printf("%s: ", name);
    char path[kFolderPathSize];
    if (!buildFolderPath(path, sizeof path, folder, entry.fileName)) {
      // Counted like a file that cannot be read: no score, no decile.
      printf("Path too long, skipped: %s" CVSPAM_PATH_SEPARATOR "%s\n", folder, name);
      continue;
    }
    char record[kResultRecordSize];
    scoreMessage(dictionary, path, record, sizeof record);
    const int bucket = decileOf(record);
    if (bucket >= 0) ++buckets[bucket];
  }
  closeFolderSearch(search);

  printf("Results: \r\n");
  for (int percentile = 0; percentile < 100; percentile += 10) {
    printf("Percentile: %d%% %d\n", percentile, buckets[percentile / 10]);
  }

  const long endTime = platform::env().clockMilliseconds();
  printf("\nDictionary Verify Completed:\n");
  printf("Time Taken: %ld milliseconds\n", endTime - startTime);
  printf("Verified: %ld files\n", static_cast<long>(fileCount));
  printf("Dictionary Size: %ld tokens\n", static_cast<long>(dictionary.entryCount));
  return fileCount;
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
