#ifndef CVSPAM_BASE_STATUS_H
#define CVSPAM_BASE_STATUS_H

#include <string>
#include <utility>

namespace base {

// The outcome of an operation: success, or a failure of one kind with the
// reason in words. A caller decides what to print; nothing below the
// programs prints a Status itself.
//
//   Status s = env.removeFile(path);
//   if (!s.ok()) report(s.toString());
class Status {
 public:
  enum class Code {
    kOk = 0,
    kNotFound,         // the file, folder, key or value does not exist
    kAccessDenied,     // the system refused: permissions, a held lock
    kIoError,          // a read or a write failed part way
    kNoSpace,          // the disk or the temporary space is full
    kCorruption,       // the data read is not what it should be
    kInvalidArgument,  // the caller asked for something that cannot be done
    kNoMemory,         // an allocation failed
    kNotSupported,     // not on this system or in this build
  };

  Status() = default;
  static Status OK() { return Status(); }
  static Status NotFound(std::string reason) { return Status(Code::kNotFound, std::move(reason)); }
  static Status AccessDenied(std::string reason) {
    return Status(Code::kAccessDenied, std::move(reason));
  }
  static Status IOError(std::string reason) { return Status(Code::kIoError, std::move(reason)); }
  static Status NoSpace(std::string reason) { return Status(Code::kNoSpace, std::move(reason)); }
  static Status Corruption(std::string reason) {
    return Status(Code::kCorruption, std::move(reason));
  }
  static Status InvalidArgument(std::string reason) {
    return Status(Code::kInvalidArgument, std::move(reason));
  }
  static Status NoMemory(std::string reason) { return Status(Code::kNoMemory, std::move(reason)); }
  static Status NotSupported(std::string reason) {
    return Status(Code::kNotSupported, std::move(reason));
  }

  bool ok() const { return code_ == Code::kOk; }
  bool isNotFound() const { return code_ == Code::kNotFound; }
  bool isNoSpace() const { return code_ == Code::kNoSpace; }
  Code code() const { return code_; }
  // The reason alone, as given when the failure was made; empty for OK.
  const std::string& reason() const { return reason_; }
  // "OK", or the reason; a failure made without a reason says its kind.
  std::string toString() const {
    if (ok()) return "OK";
    if (!reason_.empty()) return reason_;
    switch (code_) {
      case Code::kNotFound: return "not found";
      case Code::kAccessDenied: return "access denied";
      case Code::kIoError: return "input/output error";
      case Code::kNoSpace: return "no space left";
      case Code::kCorruption: return "corrupt data";
      case Code::kInvalidArgument: return "invalid argument";
      case Code::kNoMemory: return "out of memory";
      case Code::kNotSupported: return "not supported";
      case Code::kOk: break;
    }
    return "failed";
  }

 private:
  Status(Code code, std::string reason) : code_(code), reason_(std::move(reason)) {}
  Code code_ = Code::kOk;
  std::string reason_;
};

}  // namespace base

#endif  // CVSPAM_BASE_STATUS_H
