#include "util/recording_reporter.h"

#include <cstdio>

namespace util {

// Flushes standard output first, so results already written appear before the warning when both
// streams go to one terminal.
void RecordingReporter::warning(const std::string& line) {
  std::fflush(stdout);
  std::fprintf(stderr, "%s\n", line.c_str());
  std::fflush(stderr);
}

std::string RecordingReporter::failureText() const {
  std::string joined;
  // Each line is a copy, so stripping dots leaves errors_ as it was. For example, "Error:",
  // "Cannot open x." and "Bad.." give "Cannot open x; Bad".
  for (std::string line : errors_) {
    if (line == "Error:") continue;
    while (!line.empty() && line.back() == '.') line.pop_back();
    if (!joined.empty()) joined += "; ";
    joined += line;
  }
  return joined;
}

}  // namespace util
