// Holds back what the process writes to standard output for a while, so
// that a program built on the tool's procedures can keep their progress
// lines out of its own output and still read them, for the reason of a
// failure, once they are done.
#pragma once

#include <string>

namespace platform {

class OutputCapture {
 public:
  // Starts holding back standard output. When no place to hold it can be
  // had, output goes on to standard output as before and finish returns "".
  OutputCapture();
  // Finishes the capture if finish was not called.
  ~OutputCapture();
  OutputCapture(const OutputCapture&) = delete;
  OutputCapture& operator=(const OutputCapture&) = delete;

  // Puts standard output back and returns what was written meanwhile.
  std::string finish();

 private:
  void* file_ = nullptr;  // the FILE* the output went to
  int savedOutput_ = -1;  // a duplicate of the original descriptor
};

}  // namespace platform
