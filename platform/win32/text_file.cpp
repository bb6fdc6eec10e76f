// Files over kernel32: a file read from start to end, and a new file that
// replaces another in one rename (MoveFileExA). The line reading, the line
// ends and the buffering above them are the same on every platform
// (platform/text_file.cpp).
#include <windows.h>

#include <cctype>
#include <cstdio>
#include <string>

#include "platform/platform.h"
#include "platform/win32/windows_env.h"
#include "platform/win32/interrupt.h"

namespace platform {
namespace win32 {

namespace {

// The longest name a temporary file may take from its target: NTFS names
// hold 255 characters and the suffix needs 26.
constexpr size_t kLongestTemporaryStem = 200;
constexpr int kTemporaryAttempts = 100;

class WindowsSequentialFile final : public SequentialFile {
 public:
  explicit WindowsSequentialFile(HANDLE file) : file_(file) {}
  ~WindowsSequentialFile() override { ::CloseHandle(file_); }

  long read(char* buffer, size_t size) override {
    const DWORD asked = size > 0x40000000 ? 0x40000000 : static_cast<DWORD>(size);
    DWORD got = 0;
    if (!::ReadFile(file_, buffer, asked, &got, nullptr)) return -1;
    return static_cast<long>(got);
  }

 private:
  HANDLE file_;
};

// The folder part of a path with its separator ("" when it has none) and
// the name part.
void splitPath(const std::string& path, std::string* folder, std::string* name) {
  const size_t separator = path.find_last_of("\\/:");
  if (separator == std::string::npos) {
    folder->clear();
    *name = path;
  } else {
    *folder = path.substr(0, separator + 1);
    *name = path.substr(separator + 1);
  }
}

// Writes all length bytes of data to file, in pieces WriteFile takes.
// False, with the last-error code set, when a write fails.
bool writeWhole(HANDLE file, const char* data, size_t length) {
  while (length > 0) {
    const DWORD asked = length > 0x40000000 ? 0x40000000 : static_cast<DWORD>(length);
    DWORD put = 0;
    if (!::WriteFile(file, data, asked, &put, nullptr) || put == 0) {
      if (::GetLastError() == ERROR_SUCCESS) ::SetLastError(ERROR_WRITE_FAULT);
      return false;
    }
    data += put;
    length -= put;
  }
  return true;
}

class WindowsReplacingFile final : public ReplacingFile {
 public:
  WindowsReplacingFile(HANDLE file, std::string temporaryPath, std::string targetPath,
                       bool sideFile)
      : file_(file),
        temporaryPath_(std::move(temporaryPath)),
        targetPath_(std::move(targetPath)),
        sideFile_(sideFile),
        interruptSlot_(removeOnInterrupt(temporaryPath_.c_str())) {}

  ~WindowsReplacingFile() override {
    if (file_ != INVALID_HANDLE_VALUE) ::CloseHandle(file_);
    if (!committed_) {
      const DWORD error = ::GetLastError();
      ::DeleteFileA(temporaryPath_.c_str());
      ::SetLastError(error);
    }
    keepOnInterrupt(interruptSlot_);
  }

  bool append(const char* data, size_t length) override {
    if (failed_ || file_ == INVALID_HANDLE_VALUE) return false;
    failed_ = !writeWhole(file_, data, length);
    return !failed_;
  }

  // The new file has the security the folder gives new files, as the
  // temporary file was made there; a read-only target is refused, as
  // Windows refuses to replace it. (ReplaceFileA, which would keep the old
  // file's security, fails on paths relative to the current folder under
  // some systems' implementations and may leave neither file in place when
  // it fails half-way.)
  bool commit() override {
    if (failed_ || file_ == INVALID_HANDLE_VALUE) return false;
    bool ok = ::FlushFileBuffers(file_) != FALSE;
    if (!::CloseHandle(file_)) ok = false;
    file_ = INVALID_HANDLE_VALUE;
    if (ok) {
      const DWORD existing = ::GetFileAttributesA(targetPath_.c_str());
      if (existing != INVALID_FILE_ATTRIBUTES && (existing & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        ::SetLastError(ERROR_ACCESS_DENIED);
        ok = false;
      } else if (sideFile_ && existing != INVALID_FILE_ATTRIBUTES &&
                 (existing & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        ::SetLastError(kErrorStoppedOnSymlink);
        ok = false;
      }
    }
    if (ok) {
      ok = ::MoveFileExA(temporaryPath_.c_str(), targetPath_.c_str(),
                         MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != FALSE;
    }
    failed_ = !ok;
    committed_ = ok;
    return ok;
  }

 private:
  HANDLE file_;
  std::string temporaryPath_;  // the file written
  std::string targetPath_;     // the file it takes the place of
  bool sideFile_;              // a link at the target is refused
  int interruptSlot_;
  bool failed_ = false;
  bool committed_ = false;
};

}  // namespace

SequentialFile* WindowsEnv::openSequentialFile(const char* path) {
  if (path == nullptr) {
    ::SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // A folder cannot be opened this way: CreateFileA needs a backup flag
  // for one, so it fails as the C run-time's open does.
  const HANDLE file = ::CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (file == INVALID_HANDLE_VALUE) return nullptr;
  // Only a file on a disk is a file: a device (CON waits for the keyboard,
  // NUL reads as empty) or a pipe (which waits for its writer) is refused
  // at once.
  if (::GetFileType(file) != FILE_TYPE_DISK) {
    ::CloseHandle(file);
    ::SetLastError(ERROR_ACCESS_DENIED);
    return nullptr;
  }
  return new WindowsSequentialFile(file);
}

namespace {

// The name a save's temporary file takes from its target's: "~NAME." and
// twelve hexadecimal digits (the process and a sequence number) and ".tmp".
constexpr size_t kTemporaryTailLength = 12;

std::string temporaryStem(std::string name) {
  if (name.size() > kLongestTemporaryStem) name.resize(kLongestTemporaryStem);
  return "~" + name + ".";
}

ReplacingFile* startReplacement(const char* path, bool sideFile) {
  std::string folder, name;
  splitPath(path, &folder, &name);
  const std::string stem = temporaryStem(name);
  static LONG sequence = 0;
  for (int attempt = 0; attempt < kTemporaryAttempts; ++attempt) {
    char suffix[40];
    std::snprintf(suffix, sizeof suffix, "%08lx%04lx.tmp",
                  static_cast<unsigned long>(::GetCurrentProcessId()),
                  static_cast<unsigned long>(::InterlockedIncrement(&sequence) & 0xFFFF));
    const std::string candidate = folder + stem + suffix;
    // CREATE_NEW fails when the name exists, link or not, so the file is
    // ours alone.
    const HANDLE file = ::CreateFileA(candidate.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
      if (::GetLastError() == ERROR_FILE_EXISTS) continue;
      return nullptr;
    }
    return new WindowsReplacingFile(file, candidate, path, sideFile);
  }
  ::SetLastError(ERROR_FILE_EXISTS);
  return nullptr;
}

}  // namespace

SequentialFile* WindowsEnv::openSequentialFileNoFollow(const char* path) {
  if (path == nullptr) {
    ::SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // The reparse point itself is opened, never what it leads to, and then
  // refused: a file that is one is no message file of this folder's own.
  const HANDLE file = ::CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    nullptr, OPEN_EXISTING,
                                    FILE_FLAG_SEQUENTIAL_SCAN | FILE_FLAG_OPEN_REPARSE_POINT,
                                    nullptr);
  if (file == INVALID_HANDLE_VALUE) return nullptr;
  BY_HANDLE_FILE_INFORMATION information;
  if (!::GetFileInformationByHandle(file, &information)) {
    const DWORD error = ::GetLastError();
    ::CloseHandle(file);
    ::SetLastError(error);
    return nullptr;
  }
  if ((information.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    ::CloseHandle(file);
    ::SetLastError(kErrorStoppedOnSymlink);
    return nullptr;
  }
  if (::GetFileType(file) != FILE_TYPE_DISK) {
    ::CloseHandle(file);
    ::SetLastError(ERROR_ACCESS_DENIED);
    return nullptr;
  }
  return new WindowsSequentialFile(file);
}

ReplacingFile* WindowsEnv::openReplacingFile(const char* path) {
  if (path == nullptr || path[0] == '\0') {
    ::SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  const DWORD existing = ::GetFileAttributesA(path);
  if (existing != INVALID_FILE_ATTRIBUTES && (existing & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    ::SetLastError(ERROR_ACCESS_DENIED);
    return nullptr;
  }
  return startReplacement(path, false);
}

// The new file has the security the folder gives new files; the owner
// path is not needed for that on Windows, where a side file made in the
// dictionary's folder inherits that folder's access control.
ReplacingFile* WindowsEnv::openReplacingSideFile(const char* path, const char* /*owner*/) {
  if (path == nullptr || path[0] == '\0') {
    ::SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  const DWORD existing = ::GetFileAttributesA(path);
  if (existing != INVALID_FILE_ATTRIBUTES) {
    if ((existing & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
      ::SetLastError(kErrorStoppedOnSymlink);
      return nullptr;
    }
    if ((existing & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      ::SetLastError(ERROR_ACCESS_DENIED);
      return nullptr;
    }
  }
  return startReplacement(path, true);
}

void WindowsEnv::removeAbandonedFiles(const char* const* targets, size_t count,
                                      std::vector<std::string>* removed) {
  for (size_t i = 0; i < count; ++i) {
    if (targets[i] == nullptr || targets[i][0] == '\0') continue;
    std::string folder, name;
    splitPath(targets[i], &folder, &name);
    const std::string stem = temporaryStem(name);
    const std::string pattern = folder + stem + "*.tmp";
    WIN32_FIND_DATAA data;
    const HANDLE search = ::FindFirstFileA(pattern.c_str(), &data);
    if (search == INVALID_HANDLE_VALUE) continue;
    std::vector<std::string> found;
    do {
      const std::string entry = data.cFileName;
      if (entry.size() != stem.size() + kTemporaryTailLength + 4 ||
          (data.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0) {
        continue;
      }
      bool hex = true;
      for (size_t c = stem.size(); c < stem.size() + kTemporaryTailLength; ++c) {
        if (!std::isxdigit(static_cast<unsigned char>(entry[c]))) hex = false;
      }
      if (hex) found.push_back(entry);
    } while (::FindNextFileA(search, &data));
    ::FindClose(search);
    for (const std::string& entry : found) {
      const std::string path = folder + entry;
      if (::DeleteFileA(path.c_str())) removed->push_back(path);
    }
  }
}

namespace {

class WindowsNewFile final : public NewFile {
 public:
  explicit WindowsNewFile(HANDLE file) : file_(file) {}
  ~WindowsNewFile() override {
    if (file_ != INVALID_HANDLE_VALUE) ::CloseHandle(file_);
  }

  bool append(const char* data, size_t length) override {
    if (failed_ || file_ == INVALID_HANDLE_VALUE) return false;
    failed_ = !writeWhole(file_, data, length);
    return !failed_;
  }

  bool close() override {
    if (file_ == INVALID_HANDLE_VALUE) return false;
    const BOOL closed = ::CloseHandle(file_);
    file_ = INVALID_HANDLE_VALUE;
    if (!closed) failed_ = true;
    return !failed_;
  }

 private:
  HANDLE file_;
  bool failed_ = false;
};

}  // namespace

NewFile* WindowsEnv::createNewFile(const char* path) {
  if (path == nullptr || path[0] == '\0') {
    ::SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  const HANDLE file = ::CreateFileA(path, GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return nullptr;
  return new WindowsNewFile(file);
}

bool WindowsEnv::removeFile(const char* path) {
  if (path == nullptr || path[0] == '\0') {
    ::SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  if (::DeleteFileA(path)) return true;
  const DWORD error = ::GetLastError();
  return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

}  // namespace win32
}  // namespace platform
