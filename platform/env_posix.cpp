// The operating system's environment on POSIX: errors, the host folder and
// the clean-up of a run that is interrupted, files (read, replaced, made
// new), folders and their listings, file locks, the last-error code, the
// clock and memory.
//
// Every call keeps the result conventions of the Windows call it stands for
// (see env.h): errno values are turned into Windows error numbers, folders
// list as NTFS lists them, and text files behave as the C run-time's text
// mode does on Windows.
#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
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

struct FindRecord;
using FindHandle = FindRecord*;

namespace posix {
namespace {

class PosixEnv final : public Env {
 public:
  SequentialFile* openSequentialFile(const char* path) override;
  ReplacingFile* openReplacingFile(const char* path) override;
  NewFile* createNewFile(const char* path) override;
  base::Status removeFile(const char* path) override;
  ReplacingFile* openReplacingSideFile(const char* path, const char* owner) override;
  void removeAbandonedFiles(const char* const* targets, size_t count,
                            std::vector<std::string>* removed) override;
  SequentialFile* openSequentialFileNoFollow(const char* path) override;
  SequentialFile* openSideFileForReading(const char* path) override;
  base::Status createDirectory(const char* path) override;
  base::Status removeDirectory(const char* path) override;
  base::Status stat(const char* path, FileStat* data) override;
  base::Status fileIdentity(const char* path, FileIdentity* id) override;
  base::Status listFolder(const char* folder, FindDetail detail,
                          std::vector<FindData>* entries) override;
  base::Status lockFile(const char* path, FileLock* lock) override;
  base::Status unlockFile(FileLock lock) override;
  long clockMilliseconds() override;
  void* allocate(size_t size) override;
  void release(void* memory) override;
 private:
  // A search over "FOLDER<sep>*.*", entry by entry, as the system's own.
  FindHandle findFirstFile(const char* pattern, FindData* data, FindDetail detail);
  bool findNextFile(FindHandle handle, FindData* data);
  void findClose(FindHandle handle);
};

}  // namespace
}  // namespace posix
}  // namespace platform

// -------------------------------------------------------------------------
// Helpers shared by the POSIX stand-in's units.

namespace platform {
namespace posix {

namespace {

constexpr const char* kPosixDefaultHostDirectory = "/var/lib/cvspamcmd";

}  // namespace

std::string hostDirectory() {
  const char* value = std::getenv("CVSPAM_HOST_DIR");
  if (value == nullptr || value[0] == '\0') return kPosixDefaultHostDirectory;
  return value;
}

bool hostDirectoryChosen() {
  const char* value = std::getenv("CVSPAM_HOST_DIR");
  return value != nullptr && value[0] != '\0';
}

uint32_t windowsErrorFromErrno(int error) {
  switch (error) {
    case 0:
      return kErrorSuccess;
    case ENOENT:
      return kErrorFileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      return kErrorPathNotFound;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
      return kErrorAccessDenied;
    case EBADF:
      return kErrorInvalidHandle;
    case ENOMEM:
      return kErrorNotEnoughMemory;
    case EINVAL:
      return kErrorInvalidParameter;
    case ENOSPC:
    case EDQUOT:
      return 112;  // ERROR_DISK_FULL
    case EEXIST:
      return 183;  // ERROR_ALREADY_EXISTS
    case EMFILE:
    case ENFILE:
      return 4;  // ERROR_TOO_MANY_OPEN_FILES
    default:
      return kErrorWriteFault;
  }
}

int makeDirectories(const std::string& path) {
  if (path.empty()) return ENOENT;
  struct stat info;
  if (stat(path.c_str(), &info) == 0) return S_ISDIR(info.st_mode) ? 0 : ENOTDIR;
  size_t end = path.size();
  while (end > 1 && path[end - 1] == '/') --end;
  const size_t slash = path.rfind('/', end - 1);
  if (slash != std::string::npos && slash > 0) {
    const int parent = makeDirectories(path.substr(0, slash));
    if (parent != 0) return parent;
  }
  if (mkdir(path.c_str(), 0777) != 0 && errno != EEXIST) return errno;
  if (stat(path.c_str(), &info) != 0) return errno;
  return S_ISDIR(info.st_mode) ? 0 : ENOTDIR;
}

mode_t currentUmask() {
  // umask() can only be read by setting it, which races with other threads
  // creating files; the kernel reports it in /proc/self/status instead.
  FILE* status = std::fopen("/proc/self/status", "re");
  if (status != nullptr) {
    char line[256];
    while (std::fgets(line, sizeof line, status) != nullptr) {
      if (std::strncmp(line, "Umask:", 6) == 0) {
        std::fclose(status);
        return static_cast<mode_t>(std::strtoul(line + 6, nullptr, 8) & 0777);
      }
    }
    std::fclose(status);
  }
  return 022;
}

}  // namespace posix
}  // namespace platform

// -------------------------------------------------------------------------
// The removal of a run's own files when SIGINT, SIGTERM or SIGHUP ends it.
// The handler does only what a signal handler may: it unlinks the paths
// held in a fixed table, then lets the signal end the process as it would
// have without a handler.

namespace platform {
namespace posix {

namespace {

// A run holds few such files at once: a lock and a save or two.
constexpr int kSlots = 32;

struct Slot {
  volatile sig_atomic_t used;
  char path[PATH_MAX];
};

Slot slots[kSlots];
bool installed = false;

const int kSignals[] = {SIGINT, SIGTERM, SIGHUP};

extern "C" void removeHeldFiles(int signal) {
  for (Slot& slot : slots) {
    if (slot.used) unlink(slot.path);
  }
  // The default action ends the process with the signal, so that whoever
  // started it sees how it ended.
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  sigaction(signal, &action, nullptr);
  raise(signal);
}

void install() {
  installed = true;
  for (const int signal : kSignals) {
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

}  // namespace

int removeOnInterrupt(const char* path) {
  if (path == nullptr || std::strlen(path) >= PATH_MAX) return -1;
  if (!installed) install();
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

}  // namespace posix
}  // namespace platform

// -------------------------------------------------------------------------
// Files of the POSIX stand-in: a file read from start to end, and a new file
// that replaces another in one rename. The line reading and the buffering
// above them are the same on every platform (platform/text_file.cpp).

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

base::Status PosixEnv::removeFile(const char* path) {
  if (path == nullptr || path[0] == '\0') {
    setErrno(ENOENT);
    return lastErrorStatus(path);
  }
  if (unlink(path) == 0 || errno == ENOENT) return base::Status::OK();
  setErrno(errno);
  return lastErrorStatus(path);
}

}  // namespace posix
}  // namespace platform

// -------------------------------------------------------------------------
// Directory search of the POSIX stand-in: lists a folder as NTFS does, "."
// and ".." first and then every entry in the order of names with ASCII
// letters folded to upper case, with Windows attribute bits.

namespace platform {

// A listing read whole: every name one after the other, each with its NUL,
// and the entries in the order they are given, each naming its text there.
// A folder of thousands of messages takes a few bytes an entry beyond its
// names.
struct FindRecord {
  struct Entry {
    uint32_t name;  // offset of the name in names
    uint32_t attributes;
  };
  std::string names;
  std::vector<Entry> entries;
  size_t next = 0;
};

namespace {

unsigned char posixFoldUpper(unsigned char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<unsigned char>(c - 'a' + 'A') : c;
}

// NTFS order: names compared byte by byte as unsigned values with ASCII
// letters folded to upper case; names equal that way go by their own bytes.
bool posixNtfsBefore(const char* a, const char* b) {
  const unsigned char* x = reinterpret_cast<const unsigned char*>(a);
  const unsigned char* y = reinterpret_cast<const unsigned char*>(b);
  size_t i = 0;
  while (x[i] != 0 && posixFoldUpper(x[i]) == posixFoldUpper(y[i])) ++i;
  if (posixFoldUpper(x[i]) != posixFoldUpper(y[i])) {
    return posixFoldUpper(x[i]) < posixFoldUpper(y[i]);
  }
  // strcmp compares its characters as unsigned values.
  return std::strcmp(a, b) < 0;
}

void posixCopyEntry(const FindRecord& search, const FindRecord::Entry& entry, FindData* data) {
  data->attributes = entry.attributes;
  const char* name = search.names.data() + entry.name;
  std::memcpy(data->fileName, name, std::strlen(name) + 1);
}

uint32_t posixAttributesOf(const struct stat& info) {
  uint32_t attributes = S_ISDIR(info.st_mode) ? kAttrDirectory : kAttrArchive;
  if ((info.st_mode & S_IWUSR) == 0) attributes |= kAttrReadOnly;
  return attributes;
}

// The attributes of a folder entry; a symbolic link has those of what it
// points to, and a link that points nowhere reads as a file.
uint32_t posixAttributesAt(const std::string& path) {
  struct stat info;
  if (stat(path.c_str(), &info) == 0) return posixAttributesOf(info);
  return kAttrArchive;
}

// The same for an entry of an open listing, looked up in the listing's own
// folder rather than through its whole path again.
uint32_t posixAttributesIn(DIR* listing, const char* name) {
  struct stat info;
  if (fstatat(dirfd(listing), name, &info, 0) == 0) return posixAttributesOf(info);
  return kAttrArchive;
}

// The same, with kAttrReparsePoint added when the entry is itself a
// symbolic link.
uint32_t posixAttributesWithLinkIn(DIR* listing, const char* name) {
  struct stat info;
  if (fstatat(dirfd(listing), name, &info, AT_SYMLINK_NOFOLLOW) != 0) return kAttrArchive;
  if (!S_ISLNK(info.st_mode)) return posixAttributesOf(info);
  return posixAttributesIn(listing, name) | kAttrReparsePoint;
}

// Whether a name matches the last part of a search pattern. "*" and "*.*"
// match every name, with or without a dot, as on Windows.
bool posixMatches(const std::string& wildcard, const char* name) {
  if (wildcard == "*" || wildcard == "*.*") return true;
  return fnmatch(wildcard.c_str(), name, FNM_CASEFOLD | FNM_PERIOD) == 0;
}

FindHandle posixFail(uint32_t error) {
  setLastError(error);
  return nullptr;
}

}  // namespace

FindHandle posix::PosixEnv::findFirstFile(const char* pattern, FindData* data,
                                           FindDetail detail) {
  if (pattern == nullptr || data == nullptr || pattern[0] == '\0') {
    return posixFail(kErrorInvalidParameter);
  }
  const std::string text = pattern;
  const size_t slash = text.rfind('/');
  std::string folder = slash == std::string::npos ? "." : text.substr(0, slash);
  if (folder.empty()) folder = "/";
  const std::string wildcard = slash == std::string::npos ? text : text.substr(slash + 1);

  struct stat info;
  if (::stat(folder.c_str(), &info) != 0) {
    return posixFail(errno == EACCES ? kErrorAccessDenied : kErrorPathNotFound);
  }
  if (!S_ISDIR(info.st_mode)) return posixFail(kErrorPathNotFound);
  DIR* listing = opendir(folder.c_str());
  if (listing == nullptr) {
    return posixFail(errno == EACCES ? kErrorAccessDenied : kErrorPathNotFound);
  }

  // The whole listing is read at once: its order is not the file system's.
  const std::string prefix = folder == "/" ? "/" : folder + "/";
  auto* search = new FindRecord;
  for (const char* dots : {".", ".."}) {
    if (!posixMatches(wildcard, dots)) continue;
    search->entries.push_back({static_cast<uint32_t>(search->names.size()),
                               posixAttributesAt(prefix + dots)});
    search->names.append(dots, std::strlen(dots) + 1);
  }
  const size_t dotCount = search->entries.size();
  errno = 0;
  while (const dirent* entry = readdir(listing)) {
    const char* name = entry->d_name;
    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
    // A name that does not fit the 260-byte field cannot be reported.
    const size_t length = std::strlen(name);
    if (length >= sizeof data->fileName) continue;
    if (!posixMatches(wildcard, name)) continue;
    // A regular file is never a plain folder, which is all the caller asks;
    // anything else (folders, links, types the listing does not give) is
    // looked up.
    const bool plainFile = detail == FindDetail::FolderOrFile && entry->d_type == DT_REG;
    const uint32_t attributes = plainFile ? kAttrArchive
                                : detail == FindDetail::FullWithLinks
                                    ? posixAttributesWithLinkIn(listing, name)
                                    : posixAttributesIn(listing, name);
    search->entries.push_back({static_cast<uint32_t>(search->names.size()), attributes});
    search->names.append(name, length + 1);
  }
  closedir(listing);
  const char* names = search->names.data();
  std::sort(search->entries.begin() + static_cast<std::ptrdiff_t>(dotCount),
            search->entries.end(),
            [names](const FindRecord::Entry& a, const FindRecord::Entry& b) {
              return posixNtfsBefore(names + a.name, names + b.name);
            });
  if (search->entries.empty()) {
    delete search;
    return posixFail(kErrorFileNotFound);
  }
  posixCopyEntry(*search, search->entries[0], data);
  search->next = 1;
  return search;
}

bool posix::PosixEnv::findNextFile(FindHandle handle, FindData* data) {
  if (handle == nullptr || data == nullptr) {
    setLastError(kErrorInvalidHandle);
    return false;
  }
  if (handle->next >= handle->entries.size()) {
    setLastError(kErrorNoMoreFiles);
    return false;
  }
  posixCopyEntry(*handle, handle->entries[handle->next++], data);
  return true;
}

void posix::PosixEnv::findClose(FindHandle handle) { delete handle; }

base::Status posix::PosixEnv::listFolder(const char* folder, FindDetail detail,
                                         std::vector<FindData>* entries) {
  entries->clear();
  // "FOLDER<sep>*.*", with no second separator after one that ends the
  // folder.
  std::string pattern = folder != nullptr ? folder : "";
  if (pattern.empty() || (pattern.back() != kPathSeparator && pattern.back() != '/')) {
    pattern += kPathSeparator;
  }
  pattern += "*.*";
  FindData data;
  const FindHandle search = findFirstFile(pattern.c_str(), &data, detail);
  if (search == nullptr) return lastErrorStatus(folder);
  do {
    entries->push_back(data);
  } while (findNextFile(search, &data));
  const uint32_t error = getLastError();
  findClose(search);
  setLastError(error);
  if (error != kErrorNoMoreFiles) return lastErrorStatus(folder);
  return base::Status::OK();
}

base::Status posix::PosixEnv::createDirectory(const char* path) {
  if (path == nullptr || path[0] == '\0') {
    setLastError(kErrorPathNotFound);
    return lastErrorStatus(path);
  }
  if (mkdir(path, 0777) == 0) return base::Status::OK();
  // A missing parent folder is a missing path, as CreateDirectoryA says.
  setLastError(errno == ENOENT ? kErrorPathNotFound : windowsErrorFromErrno(errno));
  return lastErrorStatus(path);
}

base::Status posix::PosixEnv::removeDirectory(const char* path) {
  if (path == nullptr || path[0] == '\0') {
    setLastError(kErrorPathNotFound);
    return lastErrorStatus(path);
  }
  if (rmdir(path) == 0) return base::Status::OK();
  setLastError(windowsErrorFromErrno(errno));
  return lastErrorStatus(path);
}

base::Status posix::PosixEnv::stat(const char* path, FileStat* data) {
  if (path == nullptr || data == nullptr || path[0] == '\0') {
    setLastError(kErrorInvalidParameter);
    return lastErrorStatus(path);
  }
  struct stat info;
  if (::stat(path, &info) != 0) {
    setLastError(windowsErrorFromErrno(errno));
    return lastErrorStatus(path);
  }
  data->attributes = posixAttributesOf(info);
  data->size = S_ISDIR(info.st_mode) ? 0 : static_cast<uint64_t>(info.st_size);
  data->lastWriteTime = static_cast<int64_t>(info.st_mtime);
  return base::Status::OK();
}

base::Status posix::PosixEnv::fileIdentity(const char* path, FileIdentity* id) {
  if (path == nullptr || id == nullptr || path[0] == '\0') {
    setLastError(kErrorInvalidParameter);
    return lastErrorStatus(path);
  }
  struct stat info;
  if (::stat(path, &info) != 0) {
    setLastError(windowsErrorFromErrno(errno));
    return lastErrorStatus(path);
  }
  id->volume = static_cast<uint64_t>(info.st_dev);
  id->file = static_cast<uint64_t>(info.st_ino);
  return base::Status::OK();
}

}  // namespace platform

// -------------------------------------------------------------------------
// Advisory file locks of the POSIX stand-in: flock on a lock file. The lock
// belongs to the open file description, so it ends with the process however
// the process ends, and a lock file left behind by a killed process holds
// no lock.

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

base::Status posix::PosixEnv::lockFile(const char* path, FileLock* lock) {
  *lock = nullptr;
  if (path == nullptr || path[0] == '\0') {
    setLastError(kErrorInvalidParameter);
    return lastErrorStatus(path);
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
      return lastErrorStatus(path);
    }
    if (!isRegularFile(fd)) {
      close(fd);
      setLastError(kErrorAccessDenied);
      return lastErrorStatus(path);
    }
    while (flock(fd, LOCK_EX) != 0) {
      if (errno == EINTR) continue;
      setLastError(posix::windowsErrorFromErrno(errno));
      close(fd);
      return lastErrorStatus(path);
    }
    if (isFileAt(fd, path)) {
      *lock = new FileLockRecord{fd, path, posix::removeOnInterrupt(path)};
      return base::Status::OK();
    }
    // The holder before removed the file while this process waited on it;
    // another process may hold a new one at the path by now.
    close(fd);
  }
}

base::Status posix::PosixEnv::unlockFile(FileLock lock) {
  if (lock == nullptr) return base::Status::OK();
  // Removed first, while still locked: a process waiting on the file finds
  // it gone once it has the lock, and starts over.
  unlink(lock->path.c_str());
  posix::keepOnInterrupt(lock->interruptSlot);
  // Closing the only descriptor of the lock file releases the lock.
  close(lock->fd);
  delete lock;
  return base::Status::OK();
}

}  // namespace platform

// -------------------------------------------------------------------------
// Last-error code and clock of the POSIX stand-in.

namespace platform {

namespace {

// Each thread has its own last-error code, as on Windows.
thread_local uint32_t posixLastError = kErrorSuccess;

std::chrono::steady_clock::time_point posixProcessStart() {
  static const std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
  return start;
}

// Takes the start reading while static objects are built, before the entry
// point runs, so that the clock counts from the start of the process rather
// than from its first reading.
const std::chrono::steady_clock::time_point posixStartReading = posixProcessStart();

}  // namespace

uint32_t getLastError() { return posixLastError; }


void setLastError(uint32_t code) { posixLastError = code; }

long posix::PosixEnv::clockMilliseconds() {
  const auto elapsed = std::chrono::steady_clock::now() - posixProcessStart();
  return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
}


}  // namespace platform

namespace platform {

void* posix::PosixEnv::allocate(size_t size) { return std::malloc(size); }

void posix::PosixEnv::release(void* memory) { std::free(memory); }

Env* Env::Default() {
  // Never destroyed: code that runs while static objects are torn down may
  // still reach it.
  static Env* const instance = new posix::PosixEnv;
  return instance;
}

}  // namespace platform
