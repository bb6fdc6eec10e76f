// A message read from standard input ('-' where a message is named), held
// as a file that only this process sees, so that the message reader, which
// reads files, reads it as it reads any other.
#pragma once

#include <memory>
#include <string>

#include "util/memory_files.h"

namespace util {

// What names standard input where a message is expected.
extern const char kStandardInputName[];

class StandardInputMessage {
 public:
  explicit StandardInputMessage(Session& session);
  ~StandardInputMessage();
  StandardInputMessage(const StandardInputMessage&) = delete;
  StandardInputMessage& operator=(const StandardInputMessage&) = delete;

  // Reads the whole of standard input, byte for byte, and puts it where
  // path() leads among the session's files for as long as this object
  // lives. False, with the reason in *error, when it cannot be read.
  bool read(std::string* error);

  // The path the message is read at, once read.
  const std::string& path() const { return path_; }
  // The message as it came.
  const std::string& bytes() const { return bytes_; }

 private:
  Session& session_;
  std::unique_ptr<MemoryFiles> files_;
  std::string bytes_;
  std::string path_;
};

}  // namespace util
