#include "platform/standard_streams.h"

#include <fcntl.h>

#include <cstdio>

#ifdef _WIN32
#include <io.h>
#define CVSPAM_DUP _dup
#define CVSPAM_DUP2 _dup2
#define CVSPAM_CLOSE _close
#define CVSPAM_FILENO _fileno
#define CVSPAM_OPEN _open
#define CVSPAM_NULL_DEVICE "NUL"
#define CVSPAM_WRITE_ONLY _O_WRONLY
#else
#include <unistd.h>
#define CVSPAM_DUP dup
#define CVSPAM_DUP2 dup2
#define CVSPAM_CLOSE close
#define CVSPAM_FILENO fileno
#define CVSPAM_OPEN open
#define CVSPAM_NULL_DEVICE "/dev/null"
#define CVSPAM_WRITE_ONLY O_WRONLY
#endif

namespace platform {

namespace {

#ifdef _WIN32
// The run-time's text mode would turn CR LF into LF on the way in and LF
// into CR LF on the way out, and end input at a Ctrl-Z byte.
int setBinary(FILE* stream) { return _setmode(_fileno(stream), _O_BINARY); }
void restoreMode(FILE* stream, int mode) {
  if (mode != -1) _setmode(_fileno(stream), mode);
}
#else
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

SilencedOutput::SilencedOutput() {
  std::fflush(stdout);
  const int nowhere = CVSPAM_OPEN(CVSPAM_NULL_DEVICE, CVSPAM_WRITE_ONLY);
  if (nowhere < 0) return;
  const int saved = CVSPAM_DUP(CVSPAM_FILENO(stdout));
  if (saved >= 0 && CVSPAM_DUP2(nowhere, CVSPAM_FILENO(stdout)) >= 0) {
    savedOutput_ = saved;
  } else if (saved >= 0) {
    CVSPAM_CLOSE(saved);
  }
  CVSPAM_CLOSE(nowhere);
}

SilencedOutput::~SilencedOutput() {
  if (savedOutput_ < 0) return;
  std::fflush(stdout);
  CVSPAM_DUP2(savedOutput_, CVSPAM_FILENO(stdout));
  CVSPAM_CLOSE(savedOutput_);
}

}  // namespace platform
