// Where cvspamutil's commands write what they find: standard output, or
// nowhere when the program runs quietly (-q). The dispatcher chooses the
// stream once for the run and hands it to the command (Invocation::out).
// Failures and warnings go to standard error whatever the setting.
#pragma once

#include <cstdio>

namespace util {

// The stream for a run's results: standard output, or when quiet one that
// discards what is written to it.
FILE* output(bool quiet);

// printf to out.
#if defined(__GNUC__)
__attribute__((format(printf, 2, 3)))
#endif
int outf(FILE* out, const char* format, ...);

}  // namespace util
