// Advisory file locks of the POSIX stand-in: flock on a lock file. The lock
// belongs to the open file description, so it ends with the process however
// the process ends, and a lock file left behind by a killed process holds
// no lock.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/platform.h"
#include "platform/posix/posix_common.h"
#include "platform/posix/posix_env.h"

namespace platform {

struct FileLockRecord {
  int fd;
  std::string path;  // removed when the lock is let go
  int interruptSlot;  // the same, should a signal end the process first
};

namespace {

// Opens the lock file, creating it when missing. flock needs no more than a
// descriptor open for reading, so a file this user may not write (another
// user's, left 0644 by an earlier run) is opened for reading. -1 with errno
// set by the first open when neither succeeds.
//
// A symbolic link at path is never followed: the lock file sits in a
// folder that others may write to, and a link planted there would have the
// run create or open a file anywhere it may.
int openLockFile(const char* path) {
  const int fd = open(path, O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0666);
  if (fd >= 0) return fd;
  const int error = errno;
  if (error == EACCES || error == EPERM || error == EROFS) {
    const int readOnly = open(path, O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (readOnly >= 0) return readOnly;
  }
  errno = error;
  return -1;
}

// A file that is not a regular file (a FIFO, a device) is no lock file.
bool isRegularFile(int fd) {
  struct stat info;
  return fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
}

// True when fd is the file at path: the same device and inode.
bool isFileAt(int fd, const char* path) {
  struct stat held;
  struct stat current;
  return fstat(fd, &held) == 0 && lstat(path, &current) == 0 && held.st_dev == current.st_dev &&
         held.st_ino == current.st_ino;
}

}  // namespace

FileLock posix::PosixEnv::lockFile(const char* path) {
  if (path == nullptr || path[0] == '\0') {
    setLastError(kErrorInvalidParameter);
    return nullptr;
  }
  for (;;) {
    const int fd = openLockFile(path);
    if (fd < 0) {
      const int error = errno;
      struct stat info;
      if (error == ELOOP && lstat(path, &info) == 0 && S_ISLNK(info.st_mode)) {
        setLastError(kErrorStoppedOnSymlink);
      } else {
        setLastError(posix::windowsErrorFromErrno(error));
      }
      return nullptr;
    }
    if (!isRegularFile(fd)) {
      close(fd);
      setLastError(kErrorAccessDenied);
      return nullptr;
    }
    while (flock(fd, LOCK_EX) != 0) {
      if (errno == EINTR) continue;
      setLastError(posix::windowsErrorFromErrno(errno));
      close(fd);
      return nullptr;
    }
    if (isFileAt(fd, path)) {
      return new FileLockRecord{fd, path, posix::removeOnInterrupt(path)};
    }
    // The holder before removed the file while this process waited on it;
    // another process may hold a new one at the path by now.
    close(fd);
  }
}

void posix::PosixEnv::unlockFile(FileLock lock) {
  if (lock == nullptr) return;
  // Removed first, while still locked: a process waiting on the file finds
  // it gone once it has the lock, and starts over.
  unlink(lock->path.c_str());
  posix::keepOnInterrupt(lock->interruptSlot);
  // Closing the only descriptor of the lock file releases the lock.
  close(lock->fd);
  delete lock;
}

}  // namespace platform
