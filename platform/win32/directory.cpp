// Directory search over kernel32: the listing comes in the file system's
// own order ("." and ".." first on NTFS) with the entries' attribute words.
#include <windows.h>

#include <cstring>

#include "platform/platform.h"
#include "platform/win32/windows_env.h"

namespace platform {

// A FindHandle is the search handle of FindFirstFileA itself.
struct FindRecord;

namespace {

FindHandle windowsWrapSearch(HANDLE search) { return reinterpret_cast<FindHandle>(search); }

HANDLE windowsSearchOf(FindHandle handle) { return reinterpret_cast<HANDLE>(handle); }

void windowsCopyEntry(const WIN32_FIND_DATAA& found, FindData* data) {
  static_assert(sizeof data->fileName == sizeof found.cFileName,
                "a found name fits the FindData field");
  data->attributes = static_cast<uint32_t>(found.dwFileAttributes);
  std::memcpy(data->fileName, found.cFileName, sizeof data->fileName);
  data->fileName[sizeof data->fileName - 1] = '\0';
}

FindHandle windowsFindFirstFile(const char* pattern, FindData* data) {
  if (pattern == nullptr || data == nullptr) {
    ::SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  WIN32_FIND_DATAA found;
  const HANDLE search = ::FindFirstFileA(pattern, &found);
  if (search == INVALID_HANDLE_VALUE) return nullptr;
  windowsCopyEntry(found, data);
  return windowsWrapSearch(search);
}

}  // namespace

FindHandle win32::WindowsEnv::findFirstFile(const char* pattern, FindData* data,
                                            FindDetail detail) {
  // FindFirstFileA marks a reparse point (FILE_ATTRIBUTE_REPARSE_POINT,
  // kAttrReparsePoint) in every listing, so FullWithLinks is Full here.
  if (detail != FindDetail::FolderOrFile || pattern == nullptr || data == nullptr) {
    return windowsFindFirstFile(pattern, data);
  }
  // Without the short names and in larger fetches; the attributes are whole
  // either way. A system that does not offer this search gets the plain one.
  WIN32_FIND_DATAA found;
  const HANDLE search = ::FindFirstFileExA(pattern, FindExInfoBasic, &found,
                                           FindExSearchNameMatch, nullptr,
                                           FIND_FIRST_EX_LARGE_FETCH);
  if (search == INVALID_HANDLE_VALUE) {
    const DWORD error = ::GetLastError();
    if (error == ERROR_INVALID_PARAMETER || error == ERROR_NOT_SUPPORTED) {
      return windowsFindFirstFile(pattern, data);
    }
    return nullptr;
  }
  windowsCopyEntry(found, data);
  return windowsWrapSearch(search);
}

bool win32::WindowsEnv::findNextFile(FindHandle handle, FindData* data) {
  if (handle == nullptr || data == nullptr) {
    ::SetLastError(ERROR_INVALID_HANDLE);
    return false;
  }
  WIN32_FIND_DATAA found;
  if (!::FindNextFileA(windowsSearchOf(handle), &found)) return false;
  windowsCopyEntry(found, data);
  return true;
}

void win32::WindowsEnv::findClose(FindHandle handle) {
  if (handle != nullptr) ::FindClose(windowsSearchOf(handle));
}

namespace win32 {

bool WindowsEnv::createDirectory(const char* path) {
  if (path == nullptr || path[0] == '\0') {
    ::SetLastError(ERROR_PATH_NOT_FOUND);
    return false;
  }
  return ::CreateDirectoryA(path, nullptr) != 0;
}

bool WindowsEnv::removeDirectory(const char* path) {
  if (path == nullptr || path[0] == '\0') {
    ::SetLastError(ERROR_PATH_NOT_FOUND);
    return false;
  }
  return ::RemoveDirectoryA(path) != 0;
}

bool WindowsEnv::getFileAttributes(const char* path, FileAttributeData* data) {
  if (path == nullptr || data == nullptr || path[0] == '\0') {
    ::SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  WIN32_FILE_ATTRIBUTE_DATA found;
  if (!::GetFileAttributesExA(path, GetFileExInfoStandard, &found)) return false;
  data->attributes = static_cast<uint32_t>(found.dwFileAttributes);
  data->size = (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0
                   ? 0
                   : (static_cast<uint64_t>(found.nFileSizeHigh) << 32) | found.nFileSizeLow;
  // FILETIME counts 100-nanosecond steps from 1601-01-01 UTC.
  const uint64_t ticks = (static_cast<uint64_t>(found.ftLastWriteTime.dwHighDateTime) << 32) |
                         found.ftLastWriteTime.dwLowDateTime;
  data->lastWriteTime = static_cast<int64_t>(ticks / 10000000ULL) - 11644473600LL;
  return true;
}

bool WindowsEnv::fileIdentity(const char* path, FileIdentity* id) {
  if (path == nullptr || id == nullptr || path[0] == '\0') {
    ::SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  // Opened for its attributes alone, a folder too (the backup flag), and
  // through any link to what it leads to.
  const HANDLE file = ::CreateFileA(path, FILE_READ_ATTRIBUTES,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION information;
  const bool found = ::GetFileInformationByHandle(file, &information) != FALSE;
  const DWORD error = ::GetLastError();
  ::CloseHandle(file);
  if (!found) {
    ::SetLastError(error);
    return false;
  }
  id->volume = information.dwVolumeSerialNumber;
  id->file = (static_cast<uint64_t>(information.nFileIndexHigh) << 32) |
             information.nFileIndexLow;
  return true;
}

}  // namespace win32

}  // namespace platform
