#include "util/output.h"

#include <cstdarg>

#include "platform/standard_streams.h"

namespace util {

namespace {

bool quietOutput = false;

}  // namespace

FILE* output() {
  if (!quietOutput) return stdout;
  FILE* const discard = platform::discardStream();
  // Where the null device cannot be opened, the results are shown after
  // all: nothing is lost.
  return discard != nullptr ? discard : stdout;
}

void setQuiet(bool quiet) { quietOutput = quiet; }

int outf(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  const int written = std::vfprintf(output(), format, arguments);
  va_end(arguments);
  return written;
}

}  // namespace util
