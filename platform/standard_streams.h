// The process's standard input and output where a program reads a message
// from a pipe, or has its output held back (cvspamutil -q).
#pragma once

#include <string>

namespace platform {

// Reads the whole of standard input, byte for byte (no line-end
// translation on Windows). False when it cannot be read.
bool readStandardInput(std::string* bytes);

// While one is alive, what the process writes to standard output goes
// nowhere; standard error is left as it is.
class SilencedOutput {
 public:
  SilencedOutput();
  ~SilencedOutput();
  SilencedOutput(const SilencedOutput&) = delete;
  SilencedOutput& operator=(const SilencedOutput&) = delete;

 private:
  int savedOutput_ = -1;  // a duplicate of the original descriptor
};

}  // namespace platform
