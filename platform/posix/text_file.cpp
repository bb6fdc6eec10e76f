// Files of the POSIX stand-in: a file read from start to end, and a new file
// that replaces another in one rename. The line reading and the buffering
// above them are the same on every platform (platform/text_file.cpp).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/posix/posix_common.h"
#include "platform/posix/posix_env.h"

namespace platform {
namespace posix {

namespace {

void setErrno(int error) { setLastError(windowsErrorFromErrno(error)); }

// A regular file, read as it was when it was opened: once the bytes it held
// then are read, its end is reached without asking the system again, which
// spares a call for every message of a folder. A file that gives no size
// (as those of /proc do) is read until the system says it has ended.
class PosixSequentialFile final : public SequentialFile {
 public:
  PosixSequentialFile(int fd, off_t size) : fd_(fd), left_(size > 0 ? size : -1) {}
  ~PosixSequentialFile() override { close(fd_); }

  long read(char* buffer, size_t size) override {
    if (left_ == 0) return 0;
    for (;;) {
      const ssize_t got = ::read(fd_, buffer, size);
      if (got >= 0) {
        if (got == 0) {
          left_ = 0;
        } else if (left_ > 0) {
          left_ = got >= left_ ? 0 : left_ - got;
        }
        return static_cast<long>(got);
      }
      if (errno == EINTR) continue;
      setErrno(errno);
      return -1;
    }
  }

 private:
  int fd_;
  off_t left_;  // bytes of the file not read yet; -1 when its size is unknown
};

// The folder part of a path ("." when it has none) and the name part.
void splitPath(const std::string& path, std::string* folder, std::string* name) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) {
    *folder = ".";
    *name = path;
  } else {
    *folder = slash == 0 ? "/" : path.substr(0, slash);
    *name = path.substr(slash + 1);
  }
}

// Makes a replaced file's new contents durable in its folder's listing; a
// file system that cannot sync a folder is no reason to fail.
void syncFolder(const std::string& folder) {
  const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  fsync(fd);
  close(fd);
}

class PosixReplacingFile final : public ReplacingFile {
 public:
  PosixReplacingFile(int fd, std::string temporaryPath, std::string targetPath)
      : fd_(fd), temporaryPath_(std::move(temporaryPath)), targetPath_(std::move(targetPath)) {}

  ~PosixReplacingFile() override {
    if (fd_ >= 0) close(fd_);
    if (!committed_) unlink(temporaryPath_.c_str());
  }

  bool append(const char* data, size_t length) override {
    if (failed_ || fd_ < 0) return false;
    while (length > 0) {
      const ssize_t put = write(fd_, data, length);
      if (put < 0) {
        if (errno == EINTR) continue;
        setErrno(errno);
        failed_ = true;
        return false;
      }
      data += put;
      length -= static_cast<size_t>(put);
    }
    return true;
  }

  bool commit() override {
    if (failed_ || fd_ < 0) return false;
    bool ok = true;
    if (fsync(fd_) != 0) {
      setErrno(errno);
      ok = false;
    }
    if (ok) {
      // The new file takes the permissions of the one it replaces, or those
      // a newly created file would get.
      struct stat target;
      const mode_t mode = stat(targetPath_.c_str(), &target) == 0
                              ? (target.st_mode & 07777)
                              : (0666 & ~currentUmask());
      if (fchmod(fd_, mode) != 0) {
        setErrno(errno);
        ok = false;
      }
    }
    if (close(fd_) != 0 && ok) {
      setErrno(errno);
      ok = false;
    }
    fd_ = -1;
    if (ok && rename(temporaryPath_.c_str(), targetPath_.c_str()) != 0) {
      setErrno(errno);
      ok = false;
    }
    failed_ = !ok;
    if (!ok) return false;
    committed_ = true;
    std::string folder, name;
    splitPath(targetPath_, &folder, &name);
    syncFolder(folder);
    return true;
  }

 private:
  int fd_;
  std::string temporaryPath_;  // the file written
  std::string targetPath_;     // the file it takes the place of
  bool failed_ = false;
  bool committed_ = false;
};

}  // namespace

SequentialFile* PosixEnv::openSequentialFile(const char* path) {
  if (path == nullptr) {
    setErrno(ENOENT);
    return nullptr;
  }
  // Opened without waiting, so that a FIFO without a writer is refused at
  // once instead of holding the caller until one comes.
  const int fd = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    setErrno(errno);
    return nullptr;
  }
  // Only a regular file is a file: a folder, a FIFO, a device or a socket
  // is refused as Windows refuses to open a folder as a file.
  struct stat info;
  int error = 0;
  if (fstat(fd, &info) != 0) {
    error = errno;
  } else if (!S_ISREG(info.st_mode)) {
    error = EACCES;
  }
  if (error != 0) {
    close(fd);
    setErrno(error);
    return nullptr;
  }
  // Reading a regular file never waits, so the descriptor keeps O_NONBLOCK.
  return new PosixSequentialFile(fd, info.st_size);
}

ReplacingFile* PosixEnv::openReplacingFile(const char* path) {
  if (path == nullptr || path[0] == '\0') {
    setErrno(ENOENT);
    return nullptr;
  }
  std::string target = path;
  // Replacing through a symbolic link replaces the file it points to and
  // keeps the link.
  struct stat info;
  if (lstat(path, &info) == 0 && S_ISLNK(info.st_mode)) {
    char* resolved = realpath(path, nullptr);
    if (resolved != nullptr) {
      target = resolved;
      std::free(resolved);
    }
  }
  if (stat(target.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
    setErrno(EISDIR);
    return nullptr;
  }
  std::string folder, name;
  splitPath(target, &folder, &name);
  // ".NAME.XXXXXX" must fit the longest name a folder entry can have.
  const size_t room = NAME_MAX - 8;
  if (name.size() > room) name.resize(room);
  std::string pattern = folder + "/." + name + ".XXXXXX";
  std::vector<char> temporary(pattern.begin(), pattern.end());
  temporary.push_back('\0');
  const int fd = mkostemp(temporary.data(), O_CLOEXEC);
  if (fd < 0) {
    setErrno(errno);
    return nullptr;
  }
  return new PosixReplacingFile(fd, temporary.data(), target);
}

bool PosixEnv::removeFile(const char* path) {
  if (path == nullptr || path[0] == '\0') {
    setErrno(ENOENT);
    return false;
  }
  if (unlink(path) == 0 || errno == ENOENT) return true;
  setErrno(errno);
  return false;
}

}  // namespace posix
}  // namespace platform
