// Standard input and output as bytes: a message piped in is read, and
// written out again, exactly as it came, with no line-end translation on
// any platform; and standard output held back (cvspamutil -q).
#pragma once

#include <cstddef>
#include <string>

namespace platform {

// Reads the whole of standard input into *bytes. False when it cannot be
// read to its end.
bool readStandardInput(std::string* bytes);

// Writes length bytes to standard output as they are, after whatever the
// program has printed before them. False when they cannot all be written.
bool writeStandardOutput(const char* data, size_t length);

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
