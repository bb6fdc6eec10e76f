// The reporter of cvspamcmd: every call printed as the tool prints it, on
// standard output, and the reasons that stand apart on standard error.
#pragma once

#include "base/reporter.h"

class ConsoleReporter : public base::Reporter {
 public:
  void info(const std::string& line) override;
  void error(const std::string& line) override;
  void warning(const std::string& line) override;
  void partial(const std::string& text) override;
  void loadFinished(const base::LoadResult& result) override;
  void trainingPass(const base::TrainingCounts& counts) override;
  void purged(const base::PurgeReport& report) override;
  void creationFinished(const base::CreationReport& report) override;
  void messageScored(int32_t calculationMode, double probability) override;
  void verifyFinished(const base::VerifyReport& report) override;
};
