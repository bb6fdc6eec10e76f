/*
 * Prints what the shared reporter interface is told, in the console tool's own wording. Info,
 * error and partial text go to standard output; only warning writes to standard error, flushing
 * standard output first so the two streams keep their order. The report methods turn each result
 * record into fixed lines. loadFinished picks its lines by the format name the load gave, so a
 * format other than text or xml prints nothing.
 */
#include "cli/console_reporter.h"

#include <cstdio>
#include <cstring>

#include "scoring/message_scoring.h"

void ConsoleReporter::info(const std::string& line) { std::printf("%s\n", line.c_str()); }

// Unlike warning, an error line goes to standard output, in order with the lines around it.
void ConsoleReporter::error(const std::string& line) { std::printf("%s\n", line.c_str()); }

void ConsoleReporter::warning(const std::string& line) {
  // After whatever standard output holds back, so that on one console the
  // reason follows the line it explains.
  std::fflush(stdout);
  std::fprintf(stderr, "%s\n", line.c_str());
  std::fflush(stderr);
}

// No newline is added, so several pieces can make up one line until a caller ends it.
void ConsoleReporter::partial(const std::string& text) { std::fputs(text.c_str(), stdout); }

void ConsoleReporter::loadFinished(const base::LoadResult& result) {
  // A failed or empty text load ends early, without the status block; only a loaded text
  // dictionary gets the time and size lines.
  if (std::strcmp(result.format, "text") == 0) {
    if (!result.status.ok()) {
      std::printf("\nLoading Dictionary Failed.\n");
      // No file is the ordinary start of a new dictionary: no reason.
      if (!result.status.isNotFound()) warning(result.status.toString());
      return;
    }
    if (result.emptyFile) {
      std::printf("\nEmpty dictionary loaded\n");
      return;
    }
    if (result.leftOutFull > 0) {
      std::printf("Dictionary full: %ld entries left out\n", result.leftOutFull);
    }
    std::printf("\nDictionary Load Status:\n");
    std::printf("Time Taken: %ld milliseconds\n", result.milliseconds);
    std::printf("Dictionary Size: %ld tokens\n\n", static_cast<long>(result.rows));
    return;
  }
  // An xml load with entriesRead false prints nothing at all, not even the left-out counts.
  if (std::strcmp(result.format, "xml") == 0 && result.entriesRead) {
    std::printf("\nLoading Dictionary Completed. (%ld)\n", static_cast<long>(result.rows));
    if (result.leftOutFull > 0) {
      std::printf("Dictionary full: %ld entries left out\n", result.leftOutFull);
    }
    if (result.leftOutIncomplete > 0) {
      std::printf("Entries without a W or B attribute left out: %ld\n", result.leftOutIncomplete);
    }
    if (result.leftOutTooLong > 0) {
      std::printf("Entries with a token longer than 30 bytes left out: %ld\n",
                  result.leftOutTooLong);
    }
  }
}

void ConsoleReporter::trainingPass(const base::TrainingCounts& counts) {
  std::printf("Ham added=%d, Spam added=%d\n", counts.hamAdded, counts.spamAdded);
}

void ConsoleReporter::purged(const base::PurgeReport& report) {
  // The significance prints with the six decimals of %f: a threshold of 0.1 shows as 0.100000.
  std::printf("Purged %ld items (Total Sum < %ld)\n", report.rare, report.minimumTokenCount);
  std::printf("Purged %ld items (Significance < %f)\n", report.insignificant,
              report.purgeSignificance);
}

void ConsoleReporter::creationFinished(const base::CreationReport& report) {
  std::printf("\nDictionary Creation Completed:\n");
  std::printf("Time Taken: %ld milliseconds\n", report.milliseconds);
  std::printf("Files Parsed: %ld\n", report.filesParsed);
  std::printf("Dictionary Size: %ld tokens\n", static_cast<long>(report.rows));
}

// scoreModeLine builds the text for the calculation mode; this adds only the newline.
void ConsoleReporter::messageScored(int32_t calculationMode, double probability) {
  std::printf("%s\n", scoreModeLine(calculationMode, probability).c_str());
}

void ConsoleReporter::verifyFinished(const base::VerifyReport& report) {
  std::printf("Results: \r\n");
  // Ten lines, one per decile: percentiles 0, 10, ..., 90 read deciles[0] to deciles[9], so
  // percentile 30 prints deciles[3].
  for (int percentile = 0; percentile < 100; percentile += 10) {
    std::printf("Percentile: %d%% %d\n", percentile, report.deciles[percentile / 10]);
  }
  std::printf("\nDictionary Verify Completed:\n");
  std::printf("Time Taken: %ld milliseconds\n", report.milliseconds);
  std::printf("Verified: %ld files\n", static_cast<long>(report.files));
  std::printf("Dictionary Size: %ld tokens\n", static_cast<long>(report.rows));
}
