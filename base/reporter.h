#ifndef CVSPAM_BASE_REPORTER_H
#define CVSPAM_BASE_REPORTER_H

#include <cstdint>
#include <string>

#include "base/status.h"

namespace base {

// What a load of a dictionary found: whether the file was read, the figures
// of what is in memory afterwards, and the rows it left out, by why.
struct LoadResult {
  // OK when the dictionary was read (an empty text file is an empty
  // dictionary). NotFound: there is no file, the start of a dictionary that
  // a merge creates. Any other code: a file is there that was not read as a
  // dictionary of its format, or was read only in part, and reason() says
  // why; the saves that follow leave it as it is.
  Status status;
  const char* format = "";   // "text", "xml", "remote"
  bool emptyFile = false;    // a text file without a byte: an empty dictionary
  bool entriesRead = false;  // an XML document was read and its entries walked
  int32_t rows = 0;          // rows of the table after the load
  int32_t spamMessages = 0;  // the message totals read
  int32_t hamMessages = 0;
  long leftOutFull = 0;        // rows the table had no room for
  long leftOutIncomplete = 0;  // XML entries without a W or a B attribute
  long leftOutTooLong = 0;     // XML entries whose token is too long for a row
  long milliseconds = 0;       // how long the text file took to read
};

// What a save did: OK, or why the dictionary's file was not written (it is
// then left as it was).
struct SaveResult {
  Status status;
};

// How many messages of each class training has read so far.
struct TrainingCounts {
  int32_t hamAdded = 0;
  int32_t spamAdded = 0;
};

// The figures a creation ends with.
struct CreationReport {
  long milliseconds = 0;
  long filesParsed = 0;
  int32_t rows = 0;
};

// The figures of a verification of a folder.
struct VerifyReport {
  static constexpr int kDeciles = 10;
  int32_t deciles[kDeciles] = {};  // messages whose spam percentage fell in each tenth
  int32_t files = 0;               // entries handled, read or not
  long milliseconds = 0;
  int32_t rows = 0;  // rows of the dictionary verified against
  int32_t calculationMode = 0;  // the mode every file was scored in
};

// The figures of a purge: rows cleared by each of its two tests.
struct PurgeReport {
  long rare = 0;
  long minimumTokenCount = 0;
  long insignificant = 0;
  double purgeSignificance = 0;
};

// What the core tells while it works. The core calls it and never writes to
// standard output or standard error itself; cvspamcmd prints every call as
// the tool always has, and a program built on the core records what it
// needs and leaves the rest.
//
// The typed calls carry figures a caller may want; the three text channels
// carry the remaining lines (without their line end):
//   info     a line of progress or of a result
//   error    a line that tells of a failure or of a refusal
//   warning  a reason or a notice that stands on a line of its own apart
//            from the tool's output (cvspamcmd's standard error)
// partial() continues the current line: the dots of an XML load, the "*"
// of a full table, the name a verification is about to score.
//
// A call is made per load, per save, per message or per pass, never per
// token or per row.
class Reporter {
 public:
  virtual ~Reporter() = default;

  virtual void info(const std::string& line) = 0;
  virtual void error(const std::string& line) = 0;
  virtual void warning(const std::string& line) = 0;
  virtual void partial(const std::string& text) = 0;

  // A load has ended, read or not.
  virtual void loadFinished(const LoadResult& result) = 0;
  // A pass of training has ended.
  virtual void trainingPass(const TrainingCounts& counts) = 0;
  // The purge has cleared rows.
  virtual void purged(const PurgeReport& report) = 0;
  // A creation has saved its dictionary.
  virtual void creationFinished(const CreationReport& report) = 0;
  // A message was scored in calculationMode with the combined probability
  // given (0 to 1).
  virtual void messageScored(int32_t calculationMode, double probability) = 0;
  // A verification has scored every file of its folder.
  virtual void verifyFinished(const VerifyReport& report) = 0;
};

// Says nothing: for a caller that wants only the values returned.
class SilentReporter : public Reporter {
 public:
  void info(const std::string&) override {}
  void error(const std::string&) override {}
  void warning(const std::string&) override {}
  void partial(const std::string&) override {}
  void loadFinished(const LoadResult&) override {}
  void trainingPass(const TrainingCounts&) override {}
  void purged(const PurgeReport&) override {}
  void creationFinished(const CreationReport&) override {}
  void messageScored(int32_t, double) override {}
  void verifyFinished(const VerifyReport&) override {}
};

}  // namespace base

#endif  // CVSPAM_BASE_REPORTER_H
