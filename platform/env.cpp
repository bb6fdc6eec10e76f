// What the environments share: the failure a last-error code stands for.
#include "platform/env.h"

#include <string>

#include "platform/platform.h"

namespace platform {

// Reads the thread's last-error code once and looks it up in a fixed table, first match winning; a
// listed code gives its kind's status and words, any other an IOError.
base::Status lastErrorStatus(const char* subject) {
  const uint32_t error = getLastError();
  static const struct {
    uint32_t error;
    // Builds the status from the finished reason text; several codes share a maker, so they differ
    // only in words and number.
    base::Status (*make)(std::string);
    const char* words;
  } kKinds[] = {
      {kErrorFileNotFound, base::Status::NotFound, "not found"},
      {kErrorPathNotFound, base::Status::NotFound, "path not found"},
      {kErrorAccessDenied, base::Status::AccessDenied, "access denied"},
      {kErrorNotEnoughMemory, base::Status::NoMemory, "not enough memory"},
      {39, base::Status::NoSpace, "disk full"},
      {112, base::Status::NoSpace, "disk full"},
      {kErrorAlreadyExists, base::Status::InvalidArgument, "already exists"},
      {kErrorInvalidParameter, base::Status::InvalidArgument, "invalid parameter"},
      {kErrorStoppedOnSymlink, base::Status::AccessDenied, "a symbolic link"},
      {kErrorHardLinked, base::Status::AccessDenied, "a file with other names"},
  };
  // A null subject is taken as empty, so the reason then starts with ": ".
  const std::string name = subject != nullptr ? subject : "";
  for (const auto& kind : kKinds) {
    if (kind.error == error) {
      return kind.make(name + ": " + kind.words + " (error " + std::to_string(error) + ")");
    }
  }
  // An unlisted code keeps only its number, e.g. "name: error 7".
  return base::Status::IOError(name + ": error " + std::to_string(error));
}

}  // namespace platform
