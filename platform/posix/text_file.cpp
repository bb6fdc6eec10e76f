// Files of the POSIX stand-in: a file read from start to end, and a new file
// that replaces another in one rename. The line reading and the buffering
// above them are the same on every platform (platform/text_file.cpp).
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <map>
#include <set>
#include <cstdlib>
#include <string>
#include <utility>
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

// The path a save through path writes: path itself, or where the symbolic
// links of its last component lead, whether or not a file is there yet (a
// link to a file still to be made is followed too). Returns 0, or ELOOP for
// links that go round or too deep.
int followLinks(const std::string& path, std::string* target) {
  std::string current = path;
  // The system's own limit on links followed in one lookup.
  for (int hops = 0; hops < 40; ++hops) {
    struct stat info;
    if (lstat(current.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) {
      *target = current;
      return 0;
    }
    std::vector<char> link(static_cast<size_t>(info.st_size > 0 ? info.st_size : PATH_MAX) + 1);
    const ssize_t length = readlink(current.c_str(), link.data(), link.size());
    if (length < 0) return errno;
    if (static_cast<size_t>(length) >= link.size()) return ENAMETOOLONG;
    const std::string next(link.data(), static_cast<size_t>(length));
    if (next.empty()) return ENOENT;
    if (next[0] == '/') {
      current = next;
    } else {
      std::string folder, name;
      splitPath(current, &folder, &name);
      current = folder + "/" + next;
    }
  }
  return ELOOP;
}

// Whether a save may put a new file where info describes the present one:
// 0 when it may, else the errno to fail with. Only a regular file is
// replaced: a folder, a FIFO, a device or a socket stays what it is. A file
// whose owner has no write permission is read-only, and Windows refuses to
// replace a read-only file even for an administrator.
int refusalToReplace(const struct stat& info) {
  if (S_ISDIR(info.st_mode)) return EISDIR;
  if (!S_ISREG(info.st_mode)) return EACCES;
  if ((info.st_mode & S_IWUSR) == 0) return EACCES;
  return 0;
}

// Gives the new file the owner and group of the file it replaces, so that a
// save by the superuser leaves a service's file the service's. Where the
// caller may not do that (only the superuser gives a file away, and an
// owner may only choose a group it belongs to), the new file keeps what it
// can and is the caller's, as any file the caller writes.
int keepOwner(int fd, const struct stat& target) {
  if (fchown(fd, target.st_uid, target.st_gid) == 0) return 0;
  if (errno != EPERM) return errno;
  if (fchown(fd, static_cast<uid_t>(-1), target.st_gid) == 0 || errno == EPERM) return 0;
  return errno;
}

// Writes all length bytes of data to fd, going on after interruptions.
// False, with the last-error code set, when a write fails.
bool writeWhole(int fd, const char* data, size_t length) {
  while (length > 0) {
    const ssize_t put = write(fd, data, length);
    if (put < 0) {
      if (errno == EINTR) continue;
      setErrno(errno);
      return false;
    }
    data += put;
    length -= static_cast<size_t>(put);
  }
  return true;
}

// What a replacing file is to do besides its save.
struct ReplaceOptions {
  mode_t newFileMode = 0666;  // before the umask, when there is no file to replace
  // For a file beside a dictionary: a link at the target is refused, and
  // the new file takes the owner, group and permissions of this file.
  bool sideFile = false;
  std::string owner;
};

// The error a refused link is reported with.
constexpr int kLinkRefused = -1;

class PosixReplacingFile final : public ReplacingFile {
 public:
  PosixReplacingFile(int fd, std::string temporaryPath, std::string targetPath,
                     ReplaceOptions options)
      : fd_(fd),
        temporaryPath_(std::move(temporaryPath)),
        targetPath_(std::move(targetPath)),
        options_(std::move(options)),
        interruptSlot_(removeOnInterrupt(temporaryPath_.c_str())) {}

  ~PosixReplacingFile() override {
    if (fd_ >= 0) close(fd_);
    if (!committed_) unlink(temporaryPath_.c_str());
    keepOnInterrupt(interruptSlot_);
  }

  bool append(const char* data, size_t length) override {
    if (failed_ || fd_ < 0) return false;
    failed_ = !writeWhole(fd_, data, length);
    return !failed_;
  }

  bool commit() override {
    if (failed_ || fd_ < 0) return false;
    int error = fsync(fd_) == 0 ? 0 : errno;
    if (error == 0) error = takePermissions();
    if (close(fd_) != 0 && error == 0) error = errno;
    fd_ = -1;
    if (error == 0 && rename(temporaryPath_.c_str(), targetPath_.c_str()) != 0) error = errno;
    if (error != 0) {
      if (error == kLinkRefused) {
        setLastError(kErrorStoppedOnSymlink);
      } else {
        setErrno(error);
      }
      failed_ = true;
      return false;
    }
    committed_ = true;
    std::string folder, name;
    splitPath(targetPath_, &folder, &name);
    syncFolder(folder);
    return true;
  }

 private:
  // Gives the new file its owner, group and permissions. What is at the
  // target now decides, not what was there when the file was opened: the
  // new file takes those of the one it replaces (of the dictionary, for a
  // side file), or those a newly created file would get. Returns 0 or the
  // errno value to fail with (kLinkRefused for a link at a side file's
  // name).
  int takePermissions() {
    struct stat target;
    if (lstat(targetPath_.c_str(), &target) == 0) {
      if (options_.sideFile && S_ISLNK(target.st_mode)) return kLinkRefused;
      const int refusal = refusalToReplace(target);
      if (refusal != 0) return refusal;
      if (!options_.sideFile) return keepPermissions(target);
    } else if (errno != ENOENT) {
      return errno;
    }
    struct stat owner;
    if (options_.sideFile && stat(options_.owner.c_str(), &owner) == 0 && S_ISREG(owner.st_mode)) {
      // Read and write permissions only: a side file is data, never a
      // program, whatever the dictionary's bits say.
      owner.st_mode &= ~static_cast<mode_t>(07111);
      return keepPermissions(owner);
    }
    return fchmod(fd_, options_.newFileMode & ~currentUmask()) == 0 ? 0 : errno;
  }

  int keepPermissions(const struct stat& model) {
    const int error = keepOwner(fd_, model);
    if (error != 0) return error;
    // After the owner: a change of owner clears the set-user and set-group
    // bits.
    return fchmod(fd_, model.st_mode & 07777) == 0 ? 0 : errno;
  }

  int fd_;
  std::string temporaryPath_;  // the file written
  std::string targetPath_;     // the file it takes the place of
  ReplaceOptions options_;
  int interruptSlot_;
  bool failed_ = false;
  bool committed_ = false;
};

// The name of the temporary file of a save of a file named name: hidden,
// marked as no name one gives a file of one's own (".tmp~"), and short
// enough for the longest name a folder entry can have. mkostemp puts six
// letters and digits in place of the X's.
std::string temporaryStem(std::string name) {
  const size_t room = NAME_MAX - 12;
  if (name.size() > room) name.resize(room);
  return "." + name + ".tmp~";
}
constexpr size_t kTemporaryTail = 6;

// Starts the temporary file of a save of target, in target's folder.
ReplacingFile* startReplacement(const std::string& target, ReplaceOptions options) {
  std::string folder, name;
  splitPath(target, &folder, &name);
  std::string pattern = folder + "/" + temporaryStem(name) + std::string(kTemporaryTail, 'X');
  std::vector<char> temporary(pattern.begin(), pattern.end());
  temporary.push_back('\0');
  // O_EXCL: the name is new, never a file or a link that was there.
  const int fd = mkostemp(temporary.data(), O_CLOEXEC);
  if (fd < 0) {
    setErrno(errno);
    return nullptr;
  }
  return new PosixReplacingFile(fd, temporary.data(), target, std::move(options));
}

}  // namespace

namespace {

// Whether the file info describes has the owner of the folder path names
// it in. A hard link to another owner's file in someone's folder may have
// been made by them where the system lets anyone link to any file, and
// lead to a file they may not read; the names a mail server gives one
// message in several folders of a mailbox all have the mailbox's owner.
bool ownedAsItsFolder(const char* path, const struct stat& info) {
  std::string folder, name;
  splitPath(path, &folder, &name);
  struct stat holder;
  return stat(folder.c_str(), &holder) == 0 && holder.st_uid == info.st_uid;
}

// Opens a regular file for reading. With O_NOFOLLOW among extraFlags, a
// symbolic link is refused, and so is a file with other names too (hard
// links): when oneName, always; otherwise when another user owns the
// folder it is in.
SequentialFile* posixOpenForReading(const char* path, int extraFlags, bool oneName = false) {
  if (path == nullptr) {
    setErrno(ENOENT);
    return nullptr;
  }
  // Opened without waiting, so that a FIFO without a writer is refused at
  // once instead of holding the caller until one comes.
  const int fd = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | extraFlags);
  if (fd < 0) {
    // O_NOFOLLOW refuses a link with ELOOP, which otherwise means a loop
    // of links on the way.
    if (errno == ELOOP && (extraFlags & O_NOFOLLOW) != 0) {
      setLastError(kErrorStoppedOnSymlink);
    } else {
      setErrno(errno);
    }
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
  } else if (info.st_nlink > 1 && (extraFlags & O_NOFOLLOW) != 0 &&
             (oneName || !ownedAsItsFolder(path, info))) {
    close(fd);
    setLastError(kErrorHardLinked);
    return nullptr;
  }
  if (error != 0) {
    close(fd);
    setErrno(error);
    return nullptr;
  }
  // Reading a regular file never waits, so the descriptor keeps O_NONBLOCK.
  return new PosixSequentialFile(fd, info.st_size);
}

}  // namespace

SequentialFile* PosixEnv::openSequentialFile(const char* path) {
  return posixOpenForReading(path, 0);
}

SequentialFile* PosixEnv::openSequentialFileNoFollow(const char* path) {
  return posixOpenForReading(path, O_NOFOLLOW);
}

SequentialFile* PosixEnv::openSideFileForReading(const char* path) {
  return posixOpenForReading(path, O_NOFOLLOW, true);
}

ReplacingFile* PosixEnv::openReplacingFile(const char* path) {
  return openReplacingFileWithMode(path, 0666);
}

ReplacingFile* openReplacingFileWithMode(const char* path, unsigned newFileMode) {
  if (path == nullptr || path[0] == '\0') {
    setErrno(ENOENT);
    return nullptr;
  }
  // Replacing through a symbolic link replaces the file it points to, in
  // that file's folder, and keeps the link.
  std::string target;
  int error = followLinks(path, &target);
  struct stat info;
  if (error == 0 && lstat(target.c_str(), &info) == 0) error = refusalToReplace(info);
  if (error != 0) {
    setErrno(error);
    return nullptr;
  }
  ReplaceOptions options;
  options.newFileMode = newFileMode;
  return startReplacement(target, std::move(options));
}

ReplacingFile* PosixEnv::openReplacingSideFile(const char* path, const char* owner) {
  if (path == nullptr || path[0] == '\0') {
    setErrno(ENOENT);
    return nullptr;
  }
  struct stat info;
  if (lstat(path, &info) == 0) {
    if (S_ISLNK(info.st_mode)) {
      setLastError(kErrorStoppedOnSymlink);
      return nullptr;
    }
    const int error = refusalToReplace(info);
    if (error != 0) {
      setErrno(error);
      return nullptr;
    }
  }
  ReplaceOptions options;
  options.sideFile = true;
  options.owner = owner != nullptr ? owner : "";
  return startReplacement(path, std::move(options));
}

void PosixEnv::removeAbandonedFiles(const char* const* targets, size_t count,
                                    std::vector<std::string>* removed) {
  // The temporary-file stems to look for, by folder: each folder is
  // listed once, however many targets it holds.
  std::map<std::string, std::set<std::string>> stems;
  for (size_t i = 0; i < count; ++i) {
    if (targets[i] == nullptr || targets[i][0] == '\0') continue;
    // The first target is the dictionary, whose saves write beside the
    // file its links lead to; the others are its side files, never
    // followed.
    std::string target = targets[i];
    if (i == 0 && followLinks(targets[i], &target) != 0) continue;
    std::string folder, name;
    splitPath(target, &folder, &name);
    stems[folder].insert(temporaryStem(name));
  }
  for (const auto& folderStems : stems) {
    const std::string& folder = folderStems.first;
    DIR* listing = opendir(folder.c_str());
    if (listing == nullptr) continue;
    std::vector<std::string> found;
    while (const struct dirent* entry = readdir(listing)) {
      const std::string name = entry->d_name;
      if (name.size() <= kTemporaryTail) continue;
      const size_t stemLength = name.size() - kTemporaryTail;
      bool tail = true;
      for (size_t c = stemLength; c < name.size(); ++c) {
        if (!std::isalnum(static_cast<unsigned char>(name[c]))) tail = false;
      }
      if (tail && folderStems.second.count(name.substr(0, stemLength)) != 0) {
        found.push_back(name);
      }
    }
    closedir(listing);
    for (const std::string& name : found) {
      const std::string path = folder + "/" + name;
      // Only what mkostemp makes: a regular file of this user, readable
      // and writable by it alone. A save that got as far as giving its
      // file the target's permissions was about to rename it; such a file
      // is left alone.
      struct stat info;
      if (lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode) ||
          info.st_uid != geteuid() || (info.st_mode & 07777) != 0600) {
        continue;
      }
      if (unlink(path.c_str()) == 0) removed->push_back(path);
    }
  }
}

namespace {

class PosixNewFile final : public NewFile {
 public:
  explicit PosixNewFile(int fd) : fd_(fd) {}
  ~PosixNewFile() override {
    if (fd_ >= 0) ::close(fd_);
  }

  bool append(const char* data, size_t length) override {
    if (failed_ || fd_ < 0) return false;
    failed_ = !writeWhole(fd_, data, length);
    return !failed_;
  }

  bool close() override {
    if (fd_ < 0) return false;
    const int closed = ::close(fd_);
    fd_ = -1;
    if (closed != 0) {
      setErrno(errno);
      failed_ = true;
    }
    return !failed_;
  }

 private:
  int fd_;
  bool failed_ = false;
};

}  // namespace

NewFile* PosixEnv::createNewFile(const char* path) {
  if (path == nullptr || path[0] == '\0') {
    setErrno(ENOENT);
    return nullptr;
  }
  // O_EXCL: never a file that is there, nor a link's target.
  const int fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) {
    setErrno(errno);
    return nullptr;
  }
  return new PosixNewFile(fd);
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
