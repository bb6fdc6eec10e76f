// The types and constants of the operating system's environment: Windows
// error numbers, folder listing records and attribute bits, file locks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace platform {

// ---------------------------------------------------------------------------
// Error numbers (Windows system error codes).

constexpr uint32_t kErrorSuccess = 0;
constexpr uint32_t kErrorFileNotFound = 2;
constexpr uint32_t kErrorPathNotFound = 3;
constexpr uint32_t kErrorAccessDenied = 5;
constexpr uint32_t kErrorInvalidHandle = 6;
constexpr uint32_t kErrorNotEnoughMemory = 8;
constexpr uint32_t kErrorAlreadyExists = 183;
constexpr uint32_t kErrorWriteFault = 29;
constexpr uint32_t kErrorInvalidParameter = 87;
constexpr uint32_t kErrorInsufficientBuffer = 122;
constexpr uint32_t kErrorMoreData = 234;
constexpr uint32_t kErrorNotOwner = 288;
// A symbolic link (a reparse point) met where none is followed.
constexpr uint32_t kErrorStoppedOnSymlink = 681;
// A file with more than one name (a hard link) met where only a file of one
// name is read. No system code says this: bit 29 marks a code of the
// application's own.
constexpr uint32_t kErrorHardLinked = 0x20000001;

// ---------------------------------------------------------------------------
// Directory search.

constexpr uint32_t kAttrReadOnly = 0x01;
constexpr uint32_t kAttrDirectory = 0x10;
constexpr uint32_t kAttrArchive = 0x20;
// A symbolic link, or on Windows any reparse point.
constexpr uint32_t kAttrReparsePoint = 0x400;

// The separator between a folder and a name in the paths the tool builds.
#ifdef _WIN32
constexpr char kPathSeparator = '\\';
#define CVSPAM_PATH_SEPARATOR "\\"
#else
constexpr char kPathSeparator = '/';
#define CVSPAM_PATH_SEPARATOR "/"
#endif

struct FindData {
  uint32_t attributes;  // kAttr* bits
  char fileName[260];   // the entry's name, NUL-terminated
};

// The entries of a listing, in order, each name taking only its own length:
// a folder of many thousands of messages is listed in a fraction of the
// memory that as many FindData would take.
class FolderEntries {
 public:
  void clear() { names_.clear(); items_.clear(); }
  // Adds an entry; name is shorter than FindData's field.
  void add(const char* name, uint32_t attributes) {
    items_.emplace_back(static_cast<uint32_t>(names_.size()), attributes);
    names_.append(name).push_back('\0');
  }
  size_t size() const { return items_.size(); }
  bool empty() const { return items_.empty(); }
  const char* name(size_t i) const { return names_.data() + items_[i].first; }
  uint32_t attributes(size_t i) const { return items_[i].second; }
  FindData operator[](size_t i) const {
    FindData entry{attributes(i), {}};
    std::memcpy(entry.fileName, name(i), std::strlen(name(i)) + 1);
    return entry;
  }

 private:
  std::string names_;
  std::vector<std::pair<uint32_t, uint32_t>> items_;  // each name's offset in names_, its attributes
};

// What a look-up of one entry finds (GetFileAttributesExA, stat).
struct FileStat {
  uint32_t attributes;     // kAttr* bits
  uint64_t size;           // bytes; 0 for a folder
  int64_t lastWriteTime;   // seconds since 1970-01-01 00:00 UTC
};

// How much of each entry's attributes a search must find out.
enum class FindDetail {
  Full,  // every bit, as FindFirstFileA gives them
  // Enough to tell a plain folder (attributes exactly kAttrDirectory) from
  // any other entry: a file's kAttrReadOnly bit may be missing. Where the
  // attributes cost a look-up per entry, a folder of thousands of messages
  // lists several times faster.
  FolderOrFile,
  // Every bit, as Full, and kAttrReparsePoint on an entry that is a
  // symbolic link (on Windows a reparse point), with the bits of what it
  // points to besides, so that a link to a folder is never taken for a
  // plain one.
  FullWithLinks,
};

// What tells one file or folder from every other on the machine, whatever
// path leads to it: device and inode on POSIX, the volume serial number
// and file index on Windows.
struct FileIdentity {
  uint64_t volume;
  uint64_t file;
  bool operator==(const FileIdentity& other) const {
    return volume == other.volume && file == other.file;
  }
  bool operator!=(const FileIdentity& other) const { return !(*this == other); }
};

// ---------------------------------------------------------------------------
// Advisory file locks.

struct FileLockRecord;
using FileLock = FileLockRecord*;

}  // namespace platform
