/*
 * Reads all of standard input and places it as a file in a MemoryFiles layered over the session.
 * The message reader can then open it by path like any file. The memory layer lives exactly as
 * long as this object.
 */
#include "util/standard_input.h"

#include "platform/env.h"
#include "platform/standard_streams.h"

namespace util {

const char kStandardInputName[] = "-";

StandardInputMessage::StandardInputMessage(Session& session) : session_(session) {}

StandardInputMessage::~StandardInputMessage() = default;

bool StandardInputMessage::read(std::string* error) {
  if (!platform::readStandardInput(&bytes_)) {
    *error = "standard input: cannot be read";
    return false;
  }
  // Installing MemoryFiles makes it the session's environment, so the open below goes to memory,
  // since the path is held.
  files_ = std::make_unique<MemoryFiles>(session_);
  path_ = MemoryFiles::path("standard-input");
  std::unique_ptr<platform::ReplacingFile> file;
  if (!session_.env().openReplacingFile(path_.c_str(), &file).ok() ||
      !file->append(bytes_.data(), bytes_.size()).ok() || !file->commit().ok()) {
    *error = "standard input: cannot be held in memory";
    // Dropping the layer on failure gives the session back its own environment.
    files_.reset();
    return false;
  }
  return true;
}

}  // namespace util
