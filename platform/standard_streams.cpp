#include "platform/standard_streams.h"

#include <cstdio>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

namespace platform {

namespace {

#ifdef _WIN32
constexpr char kNullDevice[] = "NUL";
// The run-time's text mode would turn CR LF into LF on the way in and LF
// into CR LF on the way out, and end input at a Ctrl-Z byte.
int setBinary(FILE* stream) { return _setmode(_fileno(stream), _O_BINARY); }
void restoreMode(FILE* stream, int mode) {
  if (mode != -1) _setmode(_fileno(stream), mode);
}
#else
constexpr char kNullDevice[] = "/dev/null";
int setBinary(FILE*) { return -1; }
void restoreMode(FILE*, int) {}
#endif

}  // namespace

bool readStandardInput(std::string* bytes) {
  bytes->clear();
  const int mode = setBinary(stdin);
  char buffer[64 * 1024];
  size_t got = 0;
  while ((got = std::fread(buffer, 1, sizeof buffer, stdin)) > 0) bytes->append(buffer, got);
  const bool read = std::ferror(stdin) == 0;
  restoreMode(stdin, mode);
  return read;
}

bool writeStandardOutput(const char* data, size_t length) {
  if (std::fflush(stdout) != 0) return false;
  const int mode = setBinary(stdout);
  const bool written = std::fwrite(data, 1, length, stdout) == length && std::fflush(stdout) == 0;
  restoreMode(stdout, mode);
  return written;
}

FILE* discardStream() {
  static FILE* const discard = std::fopen(kNullDevice, "wb");
  return discard;
}

}  // namespace platform
