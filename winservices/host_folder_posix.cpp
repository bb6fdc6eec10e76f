#include "winservices/host_folder.h"

#include <cstdlib>

#include "platform/platform.h"

namespace winservices {
namespace posix {

std::string hostDirectory() {
  const char* value = std::getenv("CVSPAM_HOST_DIR");
  if (value == nullptr || value[0] == '\0') return "/var/lib/cvspamcmd";
  return value;
}

bool hostDirectoryChosen() {
  const char* value = std::getenv("CVSPAM_HOST_DIR");
  return value != nullptr && value[0] != '\0';
}

uint32_t makeDirectories(platform::Env& env, const std::string& path) {
  // Something else than a folder on the way is a path that is not found.
  const auto folderOrFailure = [](const platform::FileStat& info) -> uint32_t {
    if ((info.attributes & platform::kAttrDirectory) != 0) return 0;
    platform::setLastError(platform::kErrorPathNotFound);
    return platform::kErrorPathNotFound;
  };
  if (path.empty()) {
    platform::setLastError(platform::kErrorFileNotFound);
    return platform::kErrorFileNotFound;
  }
  platform::FileStat info;
  if (env.stat(path.c_str(), &info).ok()) return folderOrFailure(info);
  size_t end = path.size();
  while (end > 1 && path[end - 1] == '/') --end;
  const size_t slash = path.rfind('/', end - 1);
  if (slash != std::string::npos && slash > 0) {
    const uint32_t parent = makeDirectories(env, path.substr(0, slash));
    if (parent != 0) return parent;
  }
  // A folder that another process made meanwhile is as good as one of ours.
  if (!env.createDirectory(path.c_str()).ok() &&
      platform::getLastError() != platform::kErrorAlreadyExists) {
    return platform::getLastError();
  }
  if (!env.stat(path.c_str(), &info).ok()) return platform::getLastError();
  return folderOrFailure(info);
}

}  // namespace posix
}  // namespace winservices
