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

bool readStandardInput(std::string* bytes) {
  bytes->clear();
#ifdef _WIN32
  // A message's CR LF line ends are its own: they reach the reader as they
  // are, and so does a Ctrl-Z.
  _setmode(_fileno(stdin), _O_BINARY);
#endif
  char buffer[16384];
  for (;;) {
    const size_t got = std::fread(buffer, 1, sizeof buffer, stdin);
    bytes->append(buffer, got);
    if (got < sizeof buffer) break;
  }
  const bool failed = std::ferror(stdin) != 0;
  std::clearerr(stdin);
  return !failed;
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
