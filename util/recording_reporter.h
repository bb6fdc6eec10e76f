// The reporter of cvspamutil's commands: the core's progress is kept out of
// the command's own output, its failure lines are kept for the command to
// give in its own words, and its notices on lines of their own (a file a
// stopped run left, a link not followed) go to standard error as they are.
#pragma once

#include <string>
#include <vector>

#include "base/reporter.h"

namespace util {

class RecordingReporter : public base::Reporter {
 public:
  void info(const std::string&) override {}
  void error(const std::string& line) override { errors_.push_back(line); }
  void warning(const std::string& line) override;
  void partial(const std::string&) override {}
  void loadFinished(const base::LoadResult& result) override { lastLoad_ = result; }
  void trainingPass(const base::TrainingCounts&) override {}
  void purged(const base::PurgeReport&) override {}
  void creationFinished(const base::CreationReport&) override {}
  void messageScored(int32_t, double) override {}
  void verifyFinished(const base::VerifyReport&) override {}

  // The failure lines reported so far, in order.
  const std::vector<std::string>& errors() const { return errors_; }
  // Those lines joined with "; ", each without the dots it may end with,
  // and without the bare "Error:" that opens the XML component's report;
  // "" when there are none.
  std::string failureText() const;
  // The latest load's result.
  const base::LoadResult& lastLoad() const { return lastLoad_; }

 private:
  std::vector<std::string> errors_;
  base::LoadResult lastLoad_;
};

}  // namespace util
