// The operating system's environment on POSIX. Every call keeps the result
// conventions of the Windows call it stands for (see env.h): errno values
// become Windows error numbers, and folders list as NTFS lists them.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/platform.h"

namespace platform {

// Each thread has its own last-error code, as on Windows.
thread_local uint32_t posixLastError = kErrorSuccess;

uint32_t getLastError() { return posixLastError; }

void setLastError(uint32_t code) { posixLastError = code; }

uint32_t windowsErrorFromErrno(int error) {
  static const struct {
    int error;
    uint32_t code;
  } kCodes[] = {
      {0, kErrorSuccess},         {ENOENT, kErrorFileNotFound},   {ENOTDIR, kErrorPathNotFound},
      {ENAMETOOLONG, kErrorPathNotFound}, {ELOOP, kErrorPathNotFound},
      {EACCES, kErrorAccessDenied}, {EPERM, kErrorAccessDenied}, {EROFS, kErrorAccessDenied},
      {EISDIR, kErrorAccessDenied}, {EBADF, kErrorInvalidHandle}, {ENOMEM, kErrorNotEnoughMemory},
      {EINVAL, kErrorInvalidParameter}, {EEXIST, kErrorAlreadyExists},
      {ENOSPC, 112}, {EDQUOT, 112},  // ERROR_DISK_FULL
      {EMFILE, 4},   {ENFILE, 4},    // ERROR_TOO_MANY_OPEN_FILES
  };
  for (const auto& known : kCodes) {
    if (known.error == error) return known.code;
  }
  return kErrorWriteFault;
}

namespace {

// The failure an errno value (or a Windows error number) stands for, also
// left as the last error.
base::Status failErrno(int error, const std::string& path) {
  setLastError(windowsErrorFromErrno(error));
  return lastErrorStatus(path.c_str());
}
base::Status failWith(uint32_t code, const std::string& path) {
  setLastError(code);
  return lastErrorStatus(path.c_str());
}

mode_t currentUmask() {
  // umask() can only be read by setting it, which races with other threads
  // creating files; the kernel reports it in /proc/self/status instead.
  FILE* status = std::fopen("/proc/self/status", "re");
  mode_t mask = 022;
  char line[256];
  while (status != nullptr && std::fgets(line, sizeof line, status) != nullptr) {
    if (std::strncmp(line, "Umask:", 6) != 0) continue;
    mask = static_cast<mode_t>(std::strtoul(line + 6, nullptr, 8) & 0777);
    break;
  }
  if (status != nullptr) std::fclose(status);
  return mask;
}

// ---------------------------------------------------------------------------
// The removal of a run's own files when SIGINT, SIGTERM or SIGHUP ends it:
// the handler unlinks the paths of a fixed table (a run holds a lock and a
// save or two), then lets the signal end the process.

constexpr int kSlots = 32;

struct Slot {
  volatile sig_atomic_t used;
  char path[PATH_MAX];
};

Slot slots[kSlots];
bool installed = false;

extern "C" void removeHeldFiles(int number) {
  for (Slot& slot : slots) {
    if (slot.used) unlink(slot.path);
  }
  // Ended by the signal, so that whoever started the process sees how.
  signal(number, SIG_DFL);
  raise(number);
}

int removeOnInterrupt(const char* path) {
  if (path == nullptr || std::strlen(path) >= PATH_MAX) return -1;
  if (!installed) {
    installed = true;
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
      struct sigaction previous;
      if (sigaction(signal, nullptr, &previous) != 0) continue;
      // A signal the process was started to ignore (nohup) stays ignored.
      if (previous.sa_handler == SIG_IGN) continue;
      struct sigaction action;
      std::memset(&action, 0, sizeof action);
      action.sa_handler = removeHeldFiles;
      sigfillset(&action.sa_mask);
      sigaction(signal, &action, nullptr);
    }
  }
  for (int i = 0; i < kSlots; ++i) {
    if (slots[i].used) continue;
    std::strcpy(slots[i].path, path);
    slots[i].used = 1;
    return i;
  }
  return -1;
}

void keepOnInterrupt(int slot) {
  if (slot >= 0 && slot < kSlots) slots[slot].used = 0;
}

// ---------------------------------------------------------------------------
// Files.

// A regular file, read as it was when it was opened: once the bytes it held
// then are read, its end is reached without asking the system again, which
// spares a call for every message of a folder. A file that gives no size
// (as those of /proc do) is read until the system says it has ended.
class PosixSequentialFile final : public SequentialFile {
 public:
  PosixSequentialFile(int fd, off_t size, const char* path)
      : fd_(fd), left_(size > 0 ? size : -1), path_(path) {}
  ~PosixSequentialFile() override { close(fd_); }

  base::Status read(char* buffer, size_t size, size_t* got) override {
    *got = 0;
    if (left_ == 0) return base::Status::OK();
    for (;;) {
      const ssize_t read = ::read(fd_, buffer, size);
      if (read < 0 && errno == EINTR) continue;
      if (read < 0) return failErrno(errno, path_);
      if (read == 0) {
        left_ = 0;
      } else if (left_ > 0) {
        left_ = read >= left_ ? 0 : left_ - read;
      }
      *got = static_cast<size_t>(read);
      return base::Status::OK();
    }
  }

 private:
  int fd_;
  off_t left_;  // bytes of the file not read yet; -1 when its size is unknown
  std::string path_;
};

// The folder part of a path ("." when it has none) and the name part.
std::string folderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}
std::string nameOf(const std::string& path) { return path.substr(path.rfind('/') + 1); }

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
    current = next[0] == '/' ? next : folderOf(current) + "/" + next;
  }
  return ELOOP;
}

// 0 when a save may replace what info describes (a regular file that is
// not read-only), else the errno to fail with.
int refusalToReplace(const struct stat& info) {
  if (S_ISDIR(info.st_mode)) return EISDIR;
  return S_ISREG(info.st_mode) && (info.st_mode & S_IWUSR) != 0 ? 0 : EACCES;
}

// Gives the new file the owner and group of the file it replaces, so that a
// save by the superuser leaves a service's file the service's; what the
// caller may not give (a file away, a group it is not in) stays its own.
int keepOwner(int fd, const struct stat& target) {
  if (fchown(fd, target.st_uid, target.st_gid) == 0) return 0;
  if (errno != EPERM) return errno;
  if (fchown(fd, static_cast<uid_t>(-1), target.st_gid) == 0 || errno == EPERM) return 0;
  return errno;
}

// Writes all length bytes to the file at path open as fd, unless an earlier
// write failed (*failed), and keeps the failure of this one in *failed.
base::Status appendTo(int fd, const std::string& path, const char* data, size_t length,
                      base::Status* failed) {
  while (failed->ok() && length > 0) {
    const ssize_t put = write(fd, data, length);
    if (put < 0 && errno == EINTR) continue;
    if (put < 0) *failed = failErrno(errno, path);
    data += put > 0 ? put : 0;
    length -= put > 0 ? static_cast<size_t>(put) : 0;
  }
  return *failed;
}

constexpr int kLinkRefused = -1;  // the error of a refused link

class PosixReplacingFile final : public ReplacingFile {
 public:
  // With sideFile, a link at the target is refused and the new file takes
  // the owner, group and permissions of the file at owner; newFileMode is
  // that of a new file, before the umask.
  PosixReplacingFile(int fd, std::string temporaryPath, std::string targetPath, bool sideFile,
                     std::string owner, mode_t newFileMode)
      : fd_(fd),
        temporaryPath_(std::move(temporaryPath)),
        targetPath_(std::move(targetPath)),
        sideFile_(sideFile),
        owner_(std::move(owner)),
        newFileMode_(newFileMode),
        interruptSlot_(removeOnInterrupt(temporaryPath_.c_str())) {}

  ~PosixReplacingFile() override {
    if (fd_ >= 0) close(fd_);
    if (!committed_) unlink(temporaryPath_.c_str());
    keepOnInterrupt(interruptSlot_);
  }

  base::Status append(const char* data, size_t length) override {
    return appendTo(fd_, targetPath_, data, length, &failed_);
  }

  base::Status commit() override {
    if (!failed_.ok() || fd_ < 0) return fail(EBADF);
    int error = fsync(fd_) == 0 ? 0 : errno;
    if (error == 0) error = takePermissions();
    if (close(fd_) != 0 && error == 0) error = errno;
    fd_ = -1;
    if (error == 0 && rename(temporaryPath_.c_str(), targetPath_.c_str()) != 0) error = errno;
    if (error != 0) return fail(error);
    committed_ = true;
    // The new contents made durable in the folder's listing; a file system
    // that cannot sync a folder is no reason to fail.
    const int listing = open(folderOf(targetPath_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listing >= 0) {
      fsync(listing);
      close(listing);
    }
    return base::Status::OK();
  }

 private:
  base::Status fail(int error) {
    if (failed_.ok()) {
      failed_ = error == kLinkRefused ? failWith(kErrorStoppedOnSymlink, targetPath_)
                                      : failErrno(error, targetPath_);
    }
    return failed_;
  }

  // Gives the new file the owner, group and permissions of what is at the
  // target now (of the dictionary, for a side file), or those of a new
  // file. Returns 0 or the errno to fail with.
  int takePermissions() {
    struct stat target;
    if (lstat(targetPath_.c_str(), &target) == 0) {
      if (sideFile_ && S_ISLNK(target.st_mode)) return kLinkRefused;
      const int refusal = refusalToReplace(target);
      if (refusal != 0) return refusal;
      if (!sideFile_) return keepPermissions(target);
    } else if (errno != ENOENT) {
      return errno;
    }
    struct stat owner;
    if (sideFile_ && stat(owner_.c_str(), &owner) == 0 && S_ISREG(owner.st_mode)) {
      // Read and write permissions only: a side file is data, never a
      // program, whatever the dictionary's bits say.
      owner.st_mode &= ~static_cast<mode_t>(07111);
      return keepPermissions(owner);
    }
    return fchmod(fd_, newFileMode_ & ~currentUmask()) == 0 ? 0 : errno;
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
  bool sideFile_;
  std::string owner_;
  mode_t newFileMode_;
  int interruptSlot_;
  base::Status failed_;
  bool committed_ = false;
};

class PosixNewFile final : public NewFile {
 public:
  PosixNewFile(int fd, const char* path) : fd_(fd), path_(path) {}
  ~PosixNewFile() override {
    if (fd_ >= 0) ::close(fd_);
  }

  base::Status append(const char* data, size_t length) override {
    return appendTo(fd_, path_, data, length, &failed_);
  }

  base::Status close() override {
    if (fd_ < 0) return failErrno(EBADF, path_);
    const int closed = ::close(fd_);
    fd_ = -1;
    if (closed != 0 && failed_.ok()) failed_ = failErrno(errno, path_);
    return failed_;
  }

 private:
  int fd_;
  std::string path_;
  base::Status failed_;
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
base::Status startReplacement(const std::string& target, bool sideFile, const char* owner,
                              mode_t newFileMode, std::unique_ptr<ReplacingFile>* result) {
  std::string pattern =
      folderOf(target) + "/" + temporaryStem(nameOf(target)) + std::string(kTemporaryTail, 'X');
  std::vector<char> temporary(pattern.begin(), pattern.end());
  temporary.push_back('\0');
  // O_EXCL: the name is new, never a file or a link that was there.
  const int fd = mkostemp(temporary.data(), O_CLOEXEC);
  if (fd < 0) return failErrno(errno, target);
  result->reset(new PosixReplacingFile(fd, temporary.data(), target, sideFile,
                                       owner != nullptr ? owner : "", newFileMode));
  return base::Status::OK();
}

// Whether the file info describes has the owner of its folder: the names a
// mail server gives one message in a mailbox's folders all do.
bool ownedAsItsFolder(const char* path, const struct stat& info) {
  struct stat holder;
  return stat(folderOf(path).c_str(), &holder) == 0 && holder.st_uid == info.st_uid;
}

// Opens a regular file for reading. With O_NOFOLLOW among extraFlags, a
// link is refused, and a file with other names too when oneName or when it
// is not owned as its folder.
base::Status openForReading(const char* path, int extraFlags, bool oneName,
                            std::unique_ptr<SequentialFile>* result) {
  result->reset();
  if (path == nullptr) return failErrno(ENOENT, "");
  // Opened without waiting, so that a FIFO without a writer is refused at
  // once instead of holding the caller until one comes.
  const int fd = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | extraFlags);
  if (fd < 0) {
    // O_NOFOLLOW refuses a link with ELOOP, which otherwise means a loop
    // of links on the way.
    if (errno == ELOOP && (extraFlags & O_NOFOLLOW) != 0) {
      return failWith(kErrorStoppedOnSymlink, path);
    }
    return failErrno(errno, path);
  }
  struct stat info;
  const int error = fstat(fd, &info) != 0 ? errno : S_ISREG(info.st_mode) ? 0 : EACCES;
  const bool linked = error == 0 && info.st_nlink > 1 && (extraFlags & O_NOFOLLOW) != 0 &&
                      (oneName || !ownedAsItsFolder(path, info));
  if (error != 0 || linked) {
    close(fd);
    return linked ? failWith(kErrorHardLinked, path) : failErrno(error, path);
  }
  // Reading a regular file never waits, so the descriptor keeps O_NONBLOCK.
  result->reset(new PosixSequentialFile(fd, info.st_size, path));
  return base::Status::OK();
}

// ---------------------------------------------------------------------------
// Folder listings.

unsigned char foldUpper(unsigned char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<unsigned char>(c - 'a' + 'A') : c;
}

// NTFS order: names compared byte by byte as unsigned values with ASCII
// letters folded to upper case; names equal that way go by their own bytes.
// The names are folded once, into one buffer, before they are sorted.
std::vector<uint32_t> ntfsOrder(const FolderEntries& found) {
  std::string folded;
  std::vector<uint32_t> at(found.size()), order(found.size());
  for (uint32_t i = 0; i < order.size(); ++i) {
    order[i] = i;
    at[i] = static_cast<uint32_t>(folded.size());
    for (const char* c = found.name(i); *c != '\0'; ++c) folded += static_cast<char>(foldUpper(*c));
    folded += '\0';
  }
  std::sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
    const int byFolded = std::strcmp(folded.data() + at[a], folded.data() + at[b]);
    return byFolded != 0 ? byFolded < 0 : std::strcmp(found.name(a), found.name(b)) < 0;
  });
  return order;
}

uint32_t attributesOf(const struct stat& info) {
  uint32_t attributes = S_ISDIR(info.st_mode) ? kAttrDirectory : kAttrArchive;
  if ((info.st_mode & S_IWUSR) == 0) attributes |= kAttrReadOnly;
  return attributes;
}

// The attributes of an entry of an open listing: a link has those of what
// it points to (and kAttrReparsePoint when withLinks); a dangling one reads
// as a file.
uint32_t attributesIn(DIR* listing, const char* name, bool withLinks) {
  struct stat info;
  if (withLinks) {
    if (fstatat(dirfd(listing), name, &info, AT_SYMLINK_NOFOLLOW) != 0) return kAttrArchive;
    if (!S_ISLNK(info.st_mode)) return attributesOf(info);
    return attributesIn(listing, name, false) | kAttrReparsePoint;
  }
  if (fstatat(dirfd(listing), name, &info, 0) == 0) return attributesOf(info);
  return kAttrArchive;
}

// Looks path up for stat and fileIdentity, through a symbolic link.
base::Status lookUp(const char* path, const void* into, struct stat* info) {
  if (path == nullptr || into == nullptr || path[0] == '\0') {
    return failWith(kErrorInvalidParameter, path != nullptr ? path : "");
  }
  if (::stat(path, info) != 0) return failErrno(errno, path);
  return base::Status::OK();
}

}  // namespace

// ---------------------------------------------------------------------------
// File locks: flock, which ends with the process however it ends.

struct FileLockRecord {
  int fd;
  std::string path;   // removed when the lock is let go
  int interruptSlot;  // the same, should a signal end the process first
};

namespace {

// Opens the lock file, creating it when missing, never through a link; one
// this user may not write is opened for reading, which is all flock needs.
// -1 with errno set by the first open when neither succeeds.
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

// ---------------------------------------------------------------------------
// The clock counts from a reading taken while static objects are built,
// before the entry point runs: from the start of the process.
std::chrono::steady_clock::time_point processStart() {
  static const std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
  return start;
}
const std::chrono::steady_clock::time_point startReading = processStart();

class PosixEnv final : public Env {
 public:
  base::Status openSequentialFile(const char* path,
                                  std::unique_ptr<SequentialFile>* result) override {
    return openForReading(path, 0, false, result);
  }

  base::Status openSequentialFileNoFollow(const char* path,
                                          std::unique_ptr<SequentialFile>* result) override {
    return openForReading(path, O_NOFOLLOW, false, result);
  }

  base::Status openSideFileForReading(const char* path,
                                      std::unique_ptr<SequentialFile>* result) override {
    return openForReading(path, O_NOFOLLOW, true, result);
  }

  base::Status openReplacingFile(const char* path, std::unique_ptr<ReplacingFile>* result,
                                 NewFileWriters writers) override {
    result->reset();
    if (path == nullptr || path[0] == '\0') return failErrno(ENOENT, "");
    std::string target;
    int error = followLinks(path, &target);
    struct stat info;
    if (error == 0 && lstat(target.c_str(), &info) == 0) error = refusalToReplace(info);
    if (error != 0) return failErrno(error, path);
    return startReplacement(target, false, nullptr,
                            writers == NewFileWriters::kOwnerOnly ? 0644 : 0666, result);
  }

  base::Status openReplacingSideFile(const char* path, const char* owner,
                                     std::unique_ptr<ReplacingFile>* result) override {
    result->reset();
    if (path == nullptr || path[0] == '\0') return failErrno(ENOENT, "");
    struct stat info;
    if (lstat(path, &info) == 0) {
      if (S_ISLNK(info.st_mode)) return failWith(kErrorStoppedOnSymlink, path);
      const int error = refusalToReplace(info);
      if (error != 0) return failErrno(error, path);
    }
    return startReplacement(path, true, owner, 0666, result);
  }

  base::Status createNewFile(const char* path, std::unique_ptr<NewFile>* result) override {
    result->reset();
    if (path == nullptr || path[0] == '\0') return failErrno(ENOENT, "");
    // O_EXCL: never a file that is there, nor a link's target.
    const int fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) return failErrno(errno, path);
    result->reset(new PosixNewFile(fd, path));
    return base::Status::OK();
  }

  base::Status removeFile(const char* path) override {
    if (path == nullptr || path[0] == '\0') return failErrno(ENOENT, "");
    if (unlink(path) == 0 || errno == ENOENT) return base::Status::OK();
    return failErrno(errno, path);
  }

  base::Status removeAbandonedFiles(const char* const* targets, size_t count,
                                    std::vector<std::string>* removed) override {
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
      stems[folderOf(target)].insert(temporaryStem(nameOf(target)));
    }
    base::Status result;
    for (const auto& folderStems : stems) {
      const std::string& folder = folderStems.first;
      DIR* listing = opendir(folder.c_str());
      if (listing == nullptr) {
        if (errno != ENOENT && result.ok()) result = failErrno(errno, folder);
        continue;
      }
      std::vector<std::string> found;
      while (const struct dirent* entry = readdir(listing)) {
        const std::string name = entry->d_name;
        if (name.size() <= kTemporaryTail) continue;
        const size_t stemLength = name.size() - kTemporaryTail;
        size_t c = stemLength;
        while (c < name.size() && std::isalnum(static_cast<unsigned char>(name[c]))) ++c;
        if (c == name.size() && folderStems.second.count(name.substr(0, stemLength)) != 0) {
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
    return result;
  }

  base::Status createDirectory(const char* path) override {
    if (path == nullptr || path[0] == '\0') return failWith(kErrorPathNotFound, "");
    if (mkdir(path, 0777) == 0) return base::Status::OK();
    // A missing parent folder is a missing path, as CreateDirectoryA says.
    return errno == ENOENT ? failWith(kErrorPathNotFound, path) : failErrno(errno, path);
  }

  base::Status removeDirectory(const char* path) override {
    if (path == nullptr || path[0] == '\0') return failWith(kErrorPathNotFound, "");
    if (rmdir(path) == 0) return base::Status::OK();
    return failErrno(errno, path);
  }

  base::Status stat(const char* path, FileStat* data) override {
    struct stat info;
    const base::Status found = lookUp(path, data, &info);
    if (!found.ok()) return found;
    data->attributes = attributesOf(info);
    data->size = S_ISDIR(info.st_mode) ? 0 : static_cast<uint64_t>(info.st_size);
    data->lastWriteTime = static_cast<int64_t>(info.st_mtime);
    return found;
  }

  base::Status fileIdentity(const char* path, FileIdentity* id) override {
    struct stat info;
    const base::Status found = lookUp(path, id, &info);
    if (!found.ok()) return found;
    id->volume = static_cast<uint64_t>(info.st_dev);
    id->file = static_cast<uint64_t>(info.st_ino);
    return found;
  }

  base::Status listFolder(const char* folder, FindDetail detail,
                          FolderEntries* entries) override {
    entries->clear();
    // The folder of "FOLDER/*.*": one separator that ends it is dropped, and
    // nothing left is the root.
    std::string path = folder != nullptr ? folder : "";
    if (!path.empty() && path.back() == '/') path.pop_back();
    if (path.empty()) path = "/";
    struct stat info;
    int error = ::stat(path.c_str(), &info) != 0 ? errno : S_ISDIR(info.st_mode) ? 0 : ENOTDIR;
    DIR* listing = error == 0 ? opendir(path.c_str()) : nullptr;
    if (listing == nullptr) {
      if (error == 0) error = errno;
      return failWith(error == EACCES ? kErrorAccessDenied : kErrorPathNotFound,
                      folder != nullptr ? folder : "");
    }
    for (const char* dots : {".", ".."}) entries->add(dots, attributesIn(listing, dots, false));
    // The whole listing is read at once, to be sorted: its order is not the
    // file system's.
    FolderEntries found;
    while (const dirent* item = readdir(listing)) {
      const char* name = item->d_name;
      if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
      // A name that does not fit the 260-byte field cannot be reported.
      if (std::strlen(name) >= sizeof(FindData::fileName)) continue;
      // A regular file is never a plain folder, which is all the caller asks;
      // anything else (folders, links, types the listing does not give) is
      // looked up.
      found.add(name, detail == FindDetail::FolderOrFile && item->d_type == DT_REG
                          ? kAttrArchive
                          : attributesIn(listing, name, detail == FindDetail::FullWithLinks));
    }
    closedir(listing);
    for (const uint32_t i : ntfsOrder(found)) entries->add(found.name(i), found.attributes(i));
    return base::Status::OK();
  }

  base::Status lockFile(const char* path, FileLock* lock) override {
    *lock = nullptr;
    if (path == nullptr || path[0] == '\0') return failWith(kErrorInvalidParameter, "");
    for (;;) {
      const int fd = openLockFile(path);
      if (fd < 0) {
        const int error = errno;
        struct stat info;
        if (error == ELOOP && lstat(path, &info) == 0 && S_ISLNK(info.st_mode)) {
          return failWith(kErrorStoppedOnSymlink, path);
        }
        return failErrno(error, path);
      }
      // A file that is not a regular file (a FIFO, a device) is no lock file.
      struct stat held;
      if (fstat(fd, &held) != 0 || !S_ISREG(held.st_mode)) {
        close(fd);
        return failWith(kErrorAccessDenied, path);
      }
      while (flock(fd, LOCK_EX) != 0) {
        if (errno == EINTR) continue;
        const int error = errno;
        close(fd);
        return failErrno(error, path);
      }
      // The lock is on the file at path only when that is still the file
      // opened: the holder before may have removed it while this process
      // waited, and another process may hold a new one there by now.
      struct stat current;
      if (fstat(fd, &held) == 0 && lstat(path, &current) == 0 && held.st_dev == current.st_dev &&
          held.st_ino == current.st_ino) {
        *lock = new FileLockRecord{fd, path, removeOnInterrupt(path)};
        return base::Status::OK();
      }
      close(fd);
    }
  }

  base::Status unlockFile(FileLock lock) override {
    if (lock == nullptr) return base::Status::OK();
    // Removed first, while still locked: a process waiting on the file finds
    // it gone once it has the lock, and starts over.
    unlink(lock->path.c_str());
    keepOnInterrupt(lock->interruptSlot);
    // Closing the only descriptor of the lock file releases the lock.
    close(lock->fd);
    delete lock;
    return base::Status::OK();
  }

  long clockMilliseconds() override {
    const auto elapsed = std::chrono::steady_clock::now() - processStart();
    using std::chrono::milliseconds;
    return static_cast<long>(std::chrono::duration_cast<milliseconds>(elapsed).count());
  }

  void* allocate(size_t size) override { return std::malloc(size); }
                 void release(void* memory) override { std::free(memory); }
                 };

}  // namespace

Env* Env::Default() {
  // Never destroyed: code that runs while static objects are torn down may
  // still reach it.
  static Env* const instance = new PosixEnv;
  return instance;
}

}  // namespace platform
