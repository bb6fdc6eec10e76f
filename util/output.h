// Where cvspamutil's commands write what they find: standard output, or
// nowhere when the program runs quietly (-q). Failures and warnings go to
// standard error whatever the setting.
#pragma once

#include <cstdio>

namespace util {

// The stream for a command's results.
FILE* output();

// From now on output() discards what is written to it (quiet) or is
// standard output again.
void setQuiet(bool quiet);

// printf to output().
#if defined(__GNUC__)
__attribute__((format(printf, 1, 2)))
#endif
int outf(const char* format, ...);

}  // namespace util
