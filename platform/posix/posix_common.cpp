// Helpers shared by the POSIX stand-in's units.
#include "platform/posix/posix_common.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/platform.h"

namespace platform {
namespace posix {

namespace {

// Folder used when CVSPAM_HOST_DIR is unset or set to an empty string.
constexpr const char* kPosixDefaultHostDirectory = "/var/lib/cvspamcmd";

}  // namespace

// Gives the variable's value when it is non-empty, else the default; hostDirectoryChosen tests the
// variable the same way, so it is true exactly when this returns the variable.
std::string hostDirectory() {
  const char* value = std::getenv("CVSPAM_HOST_DIR");
  if (value == nullptr || value[0] == '\0') return kPosixDefaultHostDirectory;
  return value;
}

bool hostDirectoryChosen() {
  const char* value = std::getenv("CVSPAM_HOST_DIR");
  return value != nullptr && value[0] != '\0';
}

// Any errno not listed below falls through to kErrorWriteFault.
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

// Makes path and any missing parents, returning 0 or an errno. Example: "a/b/" trims to end 3,
// finds the slash at 1, makes "a" first, then "a/b/".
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
  // EEXIST is tolerated because the folder may appear between the stat above and this call; the
  // stat that follows still checks that it is a folder.
  if (mkdir(path.c_str(), 0777) != 0 && errno != EEXIST) return errno;
  if (stat(path.c_str(), &info) != 0) return errno;
  return S_ISDIR(info.st_mode) ? 0 : ENOTDIR;
}

mode_t currentUmask() {
  // umask() can only be read by setting it, which races with other threads
  // creating files; the kernel reports it in /proc/self/status instead.
  FILE* status = std::fopen("/proc/self/status", "re");
  // Falls back to 022 when the status file cannot be opened or holds no Umask line.
  if (status != nullptr) {
    char line[256];
    while (std::fgets(line, sizeof line, status) != nullptr) {
      if (std::strncmp(line, "Umask:", 6) == 0) {
        std::fclose(status);
        // The value after "Umask:" is octal; strtoul skips the whitespace before it.
        return static_cast<mode_t>(std::strtoul(line + 6, nullptr, 8) & 0777);
      }
    }
    std::fclose(status);
  }
  return 022;
}

}  // namespace posix
}  // namespace platform
