// Directory search of the POSIX stand-in: lists a folder as NTFS does, "."
// and ".." first and then every entry in the order of names with ASCII
// letters folded to upper case, with Windows attribute bits.
#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/posix/posix_env.h"
#include "platform/posix/posix_common.h"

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
  if (stat(folder.c_str(), &info) != 0) {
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

bool posix::PosixEnv::createDirectory(const char* path) {
  if (path == nullptr || path[0] == '\0') {
    setLastError(kErrorPathNotFound);
    return false;
  }
  if (mkdir(path, 0777) == 0) return true;
  // A missing parent folder is a missing path, as CreateDirectoryA says.
  setLastError(errno == ENOENT ? kErrorPathNotFound : windowsErrorFromErrno(errno));
  return false;
}

bool posix::PosixEnv::removeDirectory(const char* path) {
  if (path == nullptr || path[0] == '\0') {
    setLastError(kErrorPathNotFound);
    return false;
  }
  if (rmdir(path) == 0) return true;
  setLastError(windowsErrorFromErrno(errno));
  return false;
}

bool posix::PosixEnv::getFileAttributes(const char* path, FileAttributeData* data) {
  if (path == nullptr || data == nullptr || path[0] == '\0') {
    setLastError(kErrorInvalidParameter);
    return false;
  }
  struct stat info;
  if (stat(path, &info) != 0) {
    setLastError(windowsErrorFromErrno(errno));
    return false;
  }
  data->attributes = posixAttributesOf(info);
  data->size = S_ISDIR(info.st_mode) ? 0 : static_cast<uint64_t>(info.st_size);
  data->lastWriteTime = static_cast<int64_t>(info.st_mtime);
  return true;
}

bool posix::PosixEnv::fileIdentity(const char* path, FileIdentity* id) {
  if (path == nullptr || id == nullptr || path[0] == '\0') {
    setLastError(kErrorInvalidParameter);
    return false;
  }
  struct stat info;
  if (stat(path, &info) != 0) {
    setLastError(windowsErrorFromErrno(errno));
    return false;
  }
  id->volume = static_cast<uint64_t>(info.st_dev);
  id->file = static_cast<uint64_t>(info.st_ino);
  return true;
}

}  // namespace platform
