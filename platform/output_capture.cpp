#include "platform/output_capture.h"

#include <cstdio>
#include <cstdlib>

#ifdef _WIN32
#include <io.h>
#define CVSPAM_DUP _dup
#define CVSPAM_DUP2 _dup2
#define CVSPAM_CLOSE _close
#define CVSPAM_FILENO _fileno
#else
#include <unistd.h>
#define CVSPAM_DUP dup
#define CVSPAM_DUP2 dup2
#define CVSPAM_CLOSE close
#define CVSPAM_FILENO fileno
#endif

namespace platform {

namespace {

// A temporary file that is gone once closed. On Windows the run-time's
// tmpfile() makes its file in the root of the system drive, which a user
// may not write: the file is made in the user's temporary folder instead.
FILE* openHoldingFile() {
#ifdef _WIN32
  char* name = _tempnam(nullptr, "cvsu");
  if (name == nullptr) return nullptr;
  FILE* file = std::fopen(name, "w+bD");
  std::free(name);
  return file;
#else
  return std::tmpfile();
#endif
}

}  // namespace

OutputCapture::OutputCapture() {
  std::fflush(stdout);
  FILE* file = openHoldingFile();
  if (file == nullptr) return;
  const int saved = CVSPAM_DUP(CVSPAM_FILENO(stdout));
  if (saved < 0 || CVSPAM_DUP2(CVSPAM_FILENO(file), CVSPAM_FILENO(stdout)) < 0) {
    if (saved >= 0) CVSPAM_CLOSE(saved);
    std::fclose(file);
    return;
  }
  file_ = file;
  savedOutput_ = saved;
}

OutputCapture::~OutputCapture() { finish(); }

std::string OutputCapture::finish() {
  if (file_ == nullptr) return std::string();
  FILE* file = static_cast<FILE*>(file_);
  std::fflush(stdout);
  CVSPAM_DUP2(savedOutput_, CVSPAM_FILENO(stdout));
  CVSPAM_CLOSE(savedOutput_);
  file_ = nullptr;
  savedOutput_ = -1;
  std::string text;
  std::rewind(file);
  char buffer[4096];
  size_t count;
  while ((count = std::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, count);
  std::fclose(file);
  return text;
}

}  // namespace platform
