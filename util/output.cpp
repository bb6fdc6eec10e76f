#include "util/output.h"

#include <cstdarg>

#include "platform/standard_streams.h"

namespace util {

FILE* output(bool quiet) {
  if (!quiet) return stdout;
  FILE* const discard = platform::discardStream();
  // Where the null device cannot be opened, the results are shown after
  // all: nothing is lost.
  return discard != nullptr ? discard : stdout;
}

int outf(FILE* out, const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  const int written = std::vfprintf(out, format, arguments);
  va_end(arguments);
  return written;
}

}  // namespace util
