// The operating system's environment on Windows, over kernel32, advapi32
// and the C run-time.
#include <windows.h>
#include <aclapi.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <cwchar>
#include <cwctype>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "platform/platform.h"

namespace platform {

uint32_t getLastError() { return static_cast<uint32_t>(::GetLastError()); }

void setLastError(uint32_t code) { ::SetLastError(static_cast<DWORD>(code)); }

namespace {

// The failure a Windows error number stands for, also left as the last
// error.
base::Status failWith(DWORD code, const std::string& path) {
  ::SetLastError(code);
  return lastErrorStatus(path.c_str());
}

// ---------------------------------------------------------------------------
// The removal of a run's own files when the console ends it. Windows runs
// the handler on a thread of its own; the table is fixed, and a slot is
// marked used only once its path is whole.

constexpr int kSlots = 32;

struct Slot {
  volatile LONG used;
  wchar_t path[MAX_PATH * 4];
};

Slot slots[kSlots];
LONG installed = 0;

BOOL WINAPI removeHeldFiles(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      for (Slot& slot : slots) {
        if (slot.used) ::DeleteFileW(slot.path);
      }
      break;
    default:
      break;
  }
  // The default handler then ends the process as it would have.
  return FALSE;
}

int removeOnInterrupt(const wchar_t* path) {
  if (path == nullptr || std::wcslen(path) >= sizeof slots[0].path / sizeof slots[0].path[0]) {
    return -1;
  }
  if (::InterlockedExchange(&installed, 1) == 0) ::SetConsoleCtrlHandler(removeHeldFiles, TRUE);
  for (int i = 0; i < kSlots; ++i) {
    if (slots[i].used) continue;
    std::wcscpy(slots[i].path, path);
    ::InterlockedExchange(&slots[i].used, 1);
    return i;
  }
  return -1;
}

void keepOnInterrupt(int slot) {
  if (slot >= 0 && slot < kSlots) ::InterlockedExchange(&slots[slot].used, 0);
}

// ---------------------------------------------------------------------------
// Files. A save replaces a file with ReplaceFileW, which keeps its security
// and attributes, and puts a new one in place with MoveFileExW.

// The longest name a temporary file may take from its target: NTFS names
// hold 255 characters and the suffix needs 26.
constexpr size_t kLongestTemporaryStem = 200;
constexpr int kTemporaryAttempts = 100;

// The attributes a saved file keeps from the file it replaces. ReplaceFileW
// carries them on Windows; they are also given to the new file before, so
// that they survive the fall-back to a plain move. Read-only is never among
// them: such a file is not replaced at all.
constexpr DWORD kKeptAttributes = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                  FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

class WindowsSequentialFile final : public SequentialFile {
 public:
  WindowsSequentialFile(HANDLE file, const char* path) : file_(file), path_(path) {}
  ~WindowsSequentialFile() override { ::CloseHandle(file_); }

  base::Status read(char* buffer, size_t size, size_t* got) override {
    const DWORD asked = size > 0x40000000 ? 0x40000000 : static_cast<DWORD>(size);
    DWORD read = 0;
    *got = 0;
    if (!::ReadFile(file_, buffer, asked, &read, nullptr)) return lastErrorStatus(path_.c_str());
    *got = read;
    return base::Status::OK();
  }

 private:
  HANDLE file_;
  std::string path_;
};

// A path in the ANSI code page as UTF-16, for the calls that have no ANSI
// form, converted as the ANSI calls convert it. False (last-error set) when
// it cannot be converted.
bool toWide(const std::string& text, std::wstring* wide) {
  wide->clear();
  if (text.empty()) return true;
  const int length = ::MultiByteToWideChar(CP_ACP, 0, text.data(),
                                           static_cast<int>(text.size()), nullptr, 0);
  if (length <= 0) return false;
  wide->resize(static_cast<size_t>(length));
  return ::MultiByteToWideChar(CP_ACP, 0, text.data(),
                               static_cast<int>(text.size()), &(*wide)[0], length) == length;
}

// A UTF-16 path in the ANSI code page, for the names the callers are given
// back (a character the code page lacks shows as its best fit or "?").
std::string toAnsi(const std::wstring& wide) {
  if (wide.empty()) return std::string();
  const int length = ::WideCharToMultiByte(CP_ACP, 0, wide.data(), static_cast<int>(wide.size()),
                                           nullptr, 0, nullptr, nullptr);
  if (length <= 0) return std::string();
  std::string text(static_cast<size_t>(length), '\0');
  ::WideCharToMultiByte(CP_ACP, 0, wide.data(), static_cast<int>(wide.size()), &text[0], length,
                        nullptr, nullptr);
  return text;
}

// The folder part of a path with its separator ("" when it has none) and
// the name part.
void splitPath(const std::wstring& path, std::wstring* folder, std::wstring* name) {
  const size_t after = path.find_last_of(L"\\/:") + 1;  // 0 when there is none
  *folder = path.substr(0, after);
  *name = path.substr(after);
}

// The file a path leads to, after every symbolic link and junction on the
// way, as a path of the usual form ("C:\d\f.txt", "\\server\share\f.txt").
// False, with the last-error set, when there is no file there (also when
// path is a link whose target is missing) or it cannot be opened at all.
bool finalPath(const std::wstring& path, std::wstring* final) {
  // Attributes only: no sharing mode stands in the way, and a folder is
  // refused (it would need FILE_FLAG_BACKUP_SEMANTICS).
  const HANDLE file = ::CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  std::vector<wchar_t> buffer(MAX_PATH + 1);
  DWORD length = 0;
  for (int attempt = 0; attempt < 3; ++attempt) {
    length = ::GetFinalPathNameByHandleW(file, buffer.data(), static_cast<DWORD>(buffer.size()),
                                         FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (length < buffer.size()) break;
    buffer.resize(length + 1);  // the size it needs, with its terminator
  }
  const DWORD error = ::GetLastError();
  ::CloseHandle(file);
  if (length == 0 || length >= buffer.size()) {
    ::SetLastError(length == 0 ? error : ERROR_FILENAME_EXCED_RANGE);
    return false;
  }
  final->assign(buffer.data(), length);
  // "\\?\C:\d" is "C:\d", and "\\?\UNC\server\share" is "\\server\share":
  // the names shown to the user, and those a file beside this one gets,
  // keep their usual form.
  static const wchar_t kUnc[] = L"\\\\?\\UNC\\";
  static const wchar_t kLocal[] = L"\\\\?\\";
  if (final->compare(0, 8, kUnc) == 0) {
    final->replace(0, 8, L"\\\\");
  } else if (final->compare(0, 4, kLocal) == 0 && final->size() >= 6 && (*final)[5] == L':') {
    final->erase(0, 4);
  }
  return true;
}

// Writes all length bytes to the file at path open as file, in pieces
// WriteFile takes, unless an earlier write failed (*failed), and keeps the
// failure of this one in *failed.
base::Status appendTo(HANDLE file, const std::string& path, const char* data, size_t length,
                      base::Status* failed) {
  if (failed->ok() && file == INVALID_HANDLE_VALUE) *failed = failWith(ERROR_INVALID_HANDLE, path);
  while (failed->ok() && length > 0) {
    const DWORD asked = length > 0x40000000 ? 0x40000000 : static_cast<DWORD>(length);
    DWORD put = 0;
    if (!::WriteFile(file, data, asked, &put, nullptr) || put == 0) {
      const DWORD error = ::GetLastError();
      *failed = failWith(error != ERROR_SUCCESS ? error : ERROR_WRITE_FAULT, path);
    }
    data += put;
    length -= put;
  }
  return *failed;
}

// The name a save's temporary file takes from its target's: "~NAME." and
// twelve hexadecimal digits (the process and a sequence number) and ".tmp".
// The old file's name while ReplaceFileW puts the new one in place has the
// same form.
constexpr size_t kTemporaryTailLength = 12;

std::wstring temporaryStem(std::wstring name) {
  if (name.size() > kLongestTemporaryStem) name.resize(kLongestTemporaryStem);
  return L"~" + name + L".";
}

std::wstring temporaryName(const std::wstring& folder, const std::wstring& stem) {
  static LONG sequence = 0;
  wchar_t suffix[40];
  std::swprintf(suffix, sizeof suffix / sizeof suffix[0], L"%08lx%04lx.tmp",
                static_cast<unsigned long>(::GetCurrentProcessId()),
                static_cast<unsigned long>(::InterlockedIncrement(&sequence) & 0xFFFF));
  return folder + stem + suffix;
}

// What the file to be replaced is now: its attributes, or an error when a
// save may not replace it (a folder, a read-only file). A missing file is
// INVALID_FILE_ATTRIBUTES with no error.
bool replaceableNow(const std::wstring& target, DWORD* attributes) {
  *attributes = ::GetFileAttributesW(target.c_str());
  if (*attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD error = ::GetLastError();
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
  }
  if ((*attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)) != 0) {
    ::SetLastError(ERROR_ACCESS_DENIED);
    return false;
  }
  return true;
}

// Gives the open file the access control list (DACL) of the file at owner.
// True when it is given, or when there is no file at owner (the new file
// keeps what its folder gives it).
bool takeAccessControl(HANDLE file, const std::wstring& owner) {
  if (owner.empty()) return true;
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  const DWORD got = ::GetNamedSecurityInfoW(owner.c_str(), SE_FILE_OBJECT,
                                            DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl,
                                            nullptr, &descriptor);
  if (got == ERROR_FILE_NOT_FOUND || got == ERROR_PATH_NOT_FOUND) return true;
  if (got != ERROR_SUCCESS) {
    ::SetLastError(got);
    return false;
  }
  // A list that inherits nothing from its folder stays so; one that does
  // inherits again from the folder of the new file, which for a side file
  // is the dictionary's own.
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  SECURITY_INFORMATION what = DACL_SECURITY_INFORMATION;
  if (::GetSecurityDescriptorControl(descriptor, &control, &revision) &&
      (control & SE_DACL_PROTECTED) != 0) {
    what |= PROTECTED_DACL_SECURITY_INFORMATION;
  } else {
    what |= UNPROTECTED_DACL_SECURITY_INFORMATION;
  }
  const DWORD set = ::SetSecurityInfo(file, SE_FILE_OBJECT, what, nullptr, nullptr, dacl, nullptr);
  ::LocalFree(descriptor);
  if (set != ERROR_SUCCESS) {
    ::SetLastError(set);
    return false;
  }
  return true;
}

class WindowsReplacingFile final : public ReplacingFile {
 public:
  // existing: targetPath is a file that was there when the save began,
  // found through its links; the new file replaces it with ReplaceFileW.
  // owner: for a side file, the dictionary whose access control it takes.
  WindowsReplacingFile(HANDLE file, std::string path, std::wstring temporaryPath,
                       std::wstring targetPath, bool existing, bool sideFile, std::wstring owner)
      : file_(file),
        path_(std::move(path)),
        temporaryPath_(std::move(temporaryPath)),
        targetPath_(std::move(targetPath)),
        existing_(existing),
        sideFile_(sideFile),
        owner_(std::move(owner)),
        interruptSlot_(removeOnInterrupt(temporaryPath_.c_str())) {}

  ~WindowsReplacingFile() override {
    if (file_ != INVALID_HANDLE_VALUE) ::CloseHandle(file_);
    if (!committed_) {
      const DWORD error = ::GetLastError();
      ::DeleteFileW(temporaryPath_.c_str());
      ::SetLastError(error);
    }
    keepOnInterrupt(interruptSlot_);
  }

  base::Status append(const char* data, size_t length) override {
    return appendTo(file_, path_, data, length, &failed_);
  }

  // A folder or a read-only file at the target is refused, as Windows
  // refuses to replace it, and so is a link at a side file's name.
  //
  // A file that was there when the save began is replaced with ReplaceFileW,
  // which gives the new file the old one's access control list, its
  // attributes and, where the user may set it, its owner. The old file is
  // first renamed to a backup name of its own, so that it is never lost
  // when ReplaceFileW fails half-way: when the new file could not be moved
  // in after the old one was moved out (ERROR_UNABLE_TO_MOVE_REPLACEMENT_2,
  // and under some implementations ERROR_UNABLE_TO_MOVE_REPLACEMENT), the
  // old file is moved back. When the old file could not be moved aside
  // (ERROR_UNABLE_TO_REMOVE_REPLACED), both are as they were, and the new
  // file is moved in with MoveFileExW, keeping the attributes only. Should
  // the move back fail too, the old file stays under the backup name,
  // which the next run's clean-up does not remove while the target is
  // missing.
  //
  // A side file takes the dictionary's access control list (not its owner,
  // which only a user with the restore privilege may give away) and is
  // moved in with MoveFileExW: what it replaces is an older side file,
  // whose security has no say.
  base::Status commit() override {
    if (!failed_.ok()) return failed_;
    if (file_ == INVALID_HANDLE_VALUE) return failWith(ERROR_INVALID_HANDLE, path_);
    bool ok = ::FlushFileBuffers(file_) && (!sideFile_ || takeAccessControl(file_, owner_));
    DWORD error = ok ? ERROR_SUCCESS : ::GetLastError();
    if (!::CloseHandle(file_) && ok) {
      ok = false;
      error = ::GetLastError();
    }
    file_ = INVALID_HANDLE_VALUE;
    DWORD attributes = INVALID_FILE_ATTRIBUTES;
    if (ok && !replaceableNow(targetPath_, &attributes)) {
      ok = false;
      error = ::GetLastError();
    }
    if (ok && sideFile_ && attributes != INVALID_FILE_ATTRIBUTES &&
        (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
      ok = false;
      error = kErrorStoppedOnSymlink;
    }
    if (ok) {
      if (!sideFile_ && existing_ && attributes != INVALID_FILE_ATTRIBUTES) {
        ok = replaceExisting(attributes, &error);
      } else {
        ok = ::MoveFileExW(temporaryPath_.c_str(), targetPath_.c_str(),
                           MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != FALSE;
        if (!ok) error = ::GetLastError();
      }
    }
    committed_ = ok;
    if (!ok) failed_ = failWith(error, path_);
    return failed_;
  }

 private:
  bool replaceExisting(DWORD attributes, DWORD* error) {
    // Given before the replacement, so that the fall-back keeps them too.
    const DWORD kept = attributes & kKeptAttributes;
    if (!::SetFileAttributesW(temporaryPath_.c_str(), kept != 0 ? kept : FILE_ATTRIBUTE_NORMAL)) {
      *error = ::GetLastError();
      return false;
    }
    std::wstring folder, name;
    splitPath(targetPath_, &folder, &name);
    const std::wstring stem = temporaryStem(name);
    std::wstring backup;
    for (int attempt = 0; attempt < kTemporaryAttempts; ++attempt) {
      const std::wstring candidate = temporaryName(folder, stem);
      if (::GetFileAttributesW(candidate.c_str()) == INVALID_FILE_ATTRIBUTES &&
          ::GetLastError() == ERROR_FILE_NOT_FOUND) {
        backup = candidate;
        break;
      }
    }
    if (backup.empty()) {
      *error = ERROR_FILE_EXISTS;
      return false;
    }
    bool ok = ::ReplaceFileW(targetPath_.c_str(), temporaryPath_.c_str(), backup.c_str(), 0,
                             nullptr, nullptr) != FALSE;
    *error = ok ? ERROR_SUCCESS : ::GetLastError();
    if (!ok && *error == ERROR_UNABLE_TO_REMOVE_REPLACED &&
        ::GetFileAttributesW(backup.c_str()) == INVALID_FILE_ATTRIBUTES) {
      ok = ::MoveFileExW(temporaryPath_.c_str(), targetPath_.c_str(),
                         MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != FALSE;
      *error = ok ? ERROR_SUCCESS : ::GetLastError();
    }
    // The old file under the backup name: removed once the new file is in
    // place, moved back when nothing is.
    if (::GetFileAttributesW(backup.c_str()) != INVALID_FILE_ATTRIBUTES) {
      if (::GetFileAttributesW(targetPath_.c_str()) != INVALID_FILE_ATTRIBUTES) {
        ::DeleteFileW(backup.c_str());
      } else {
        ::MoveFileExW(backup.c_str(), targetPath_.c_str(), MOVEFILE_WRITE_THROUGH);
        // Whatever ReplaceFileW said, the new file is not in place.
        if (ok) {
          ok = false;
          *error = ERROR_UNABLE_TO_MOVE_REPLACEMENT;
        }
      }
    }
    return ok;
  }

  HANDLE file_;
  std::string path_;            // as the caller named it
  std::wstring temporaryPath_;  // the file written
  std::wstring targetPath_;     // the file it takes the place of
  bool existing_;               // targetPath_ was there, found through its links
  bool sideFile_;               // a link at the target is refused
  std::wstring owner_;          // whose access control a side file takes
  int interruptSlot_;
  base::Status failed_;
  bool committed_ = false;
};

class WindowsNewFile final : public NewFile {
 public:
  WindowsNewFile(HANDLE file, const char* path) : file_(file), path_(path) {}
  ~WindowsNewFile() override {
    if (file_ != INVALID_HANDLE_VALUE) ::CloseHandle(file_);
  }

  base::Status append(const char* data, size_t length) override {
    return appendTo(file_, path_, data, length, &failed_);
  }

  base::Status close() override {
    if (file_ == INVALID_HANDLE_VALUE) return failWith(ERROR_INVALID_HANDLE, path_);
    const BOOL closed = ::CloseHandle(file_);
    file_ = INVALID_HANDLE_VALUE;
    if (!closed && failed_.ok()) failed_ = lastErrorStatus(path_.c_str());
    return failed_;
  }

 private:
  HANDLE file_;
  std::string path_;
  base::Status failed_;
};

// Starts the temporary file of a save of target, in target's folder.
base::Status startReplacement(const char* path, const std::wstring& target, bool existing,
                              bool sideFile, std::wstring owner,
                              std::unique_ptr<ReplacingFile>* result) {
  std::wstring folder, name;
  splitPath(target, &folder, &name);
  const std::wstring stem = temporaryStem(name);
  // A side file's access control is set through its handle.
  const DWORD access = GENERIC_WRITE | (sideFile ? READ_CONTROL | WRITE_DAC : 0);
  for (int attempt = 0; attempt < kTemporaryAttempts; ++attempt) {
    const std::wstring candidate = temporaryName(folder, stem);
    // CREATE_NEW fails when the name exists, link or not, so the file is
    // ours alone.
    const HANDLE file = ::CreateFileW(candidate.c_str(), access, 0, nullptr, CREATE_NEW,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
      if (::GetLastError() == ERROR_FILE_EXISTS) continue;
      return lastErrorStatus(path);
    }
    result->reset(new WindowsReplacingFile(file, path, candidate, target, existing, sideFile,
                                           std::move(owner)));
    return base::Status::OK();
  }
  return failWith(ERROR_FILE_EXISTS, path);
}

// Opens a file for reading. With noFollow, the reparse point itself is
// opened, never what it leads to, and then refused: a file that is one is
// no message file of this folder's own; with oneName, a file with other
// names too is refused.
base::Status openForReading(const char* path, bool noFollow, bool oneName,
                            std::unique_ptr<SequentialFile>* result) {
  result->reset();
  if (path == nullptr) return failWith(ERROR_INVALID_PARAMETER, "");
  // A folder cannot be opened this way: CreateFileA needs a backup flag
  // for one, so it fails as the C run-time's open does.
  const HANDLE file = ::CreateFileA(
      path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
      FILE_FLAG_SEQUENTIAL_SCAN | (noFollow ? FILE_FLAG_OPEN_REPARSE_POINT : 0), nullptr);
  if (file == INVALID_HANDLE_VALUE) return lastErrorStatus(path);
  DWORD refusal = ERROR_SUCCESS;
  BY_HANDLE_FILE_INFORMATION information;
  if (noFollow && !::GetFileInformationByHandle(file, &information)) {
    refusal = ::GetLastError();
  } else if (noFollow && (information.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    refusal = kErrorStoppedOnSymlink;
  } else if (::GetFileType(file) != FILE_TYPE_DISK) {
    // Only a file on a disk is a file: a device (CON waits for the
    // keyboard, NUL reads as empty) or a pipe (which waits for its writer)
    // is refused at once.
    refusal = ERROR_ACCESS_DENIED;
  } else if (oneName && information.nNumberOfLinks > 1) {
    refusal = kErrorHardLinked;
  }
  if (refusal != ERROR_SUCCESS) {
    ::CloseHandle(file);
    return failWith(refusal, path);
  }
  result->reset(new WindowsSequentialFile(file, path));
  return base::Status::OK();
}

}  // namespace

// ---------------------------------------------------------------------------
// File locks: LockFileEx, which ends with the handle or the process.

struct FileLockRecord {
  HANDLE file;
  bool removable;  // opened with the right to delete it
};

namespace {

// How long a lock file that refuses every open is taken for one being
// removed (see below) before the refusal counts: 200 tries 10 ms apart.
constexpr int kRemovalTries = 200;
constexpr DWORD kRemovalPause = 10;

// Every kind of sharing is allowed: the lock, not the open, is what keeps
// other processes out, and the file may be opened by several at once.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// Opens the lock file, creating it when missing, with the right to delete
// it; one this user may not write is opened for reading, which is all
// LockFileEx needs. *refused tells a file that refuses both opens.
HANDLE openLockFile(const char* path, bool* removable, bool* refused) {
  *removable = true;
  *refused = false;
  // FILE_FLAG_OPEN_REPARSE_POINT: a symbolic link or junction at the name
  // is opened itself, never followed, and refused below.
  HANDLE file = ::CreateFileA(path, GENERIC_READ | GENERIC_WRITE | DELETE, kShareAll, nullptr,
                              OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT,
                              nullptr);
  if (file == INVALID_HANDLE_VALUE && ::GetLastError() == ERROR_ACCESS_DENIED) {
    *removable = false;
    file = ::CreateFileA(path, GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
      *refused = ::GetLastError() == ERROR_ACCESS_DENIED;
      ::SetLastError(ERROR_ACCESS_DENIED);
      return file;
    }
  }
  if (file == INVALID_HANDLE_VALUE) return file;
  BY_HANDLE_FILE_INFORMATION info = {};
  if (!::GetFileInformationByHandle(file, &info) ||
      (info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) != 0) {
    ::CloseHandle(file);
    ::SetLastError(kErrorStoppedOnSymlink);
    return INVALID_HANDLE_VALUE;
  }
  return file;
}

// True when the file has been removed but is kept until its last handle is
// closed.
bool isBeingRemoved(HANDLE file) {
  FILE_STANDARD_INFO info = {};
  return ::GetFileInformationByHandleEx(file, FileStandardInfo, &info, sizeof info) &&
         info.DeletePending;
}

// Lets go of the lock held on file, and of the file.
void letGo(HANDLE file) {
  OVERLAPPED whole = {};
  ::UnlockFileEx(file, 0, MAXDWORD, MAXDWORD, &whole);
  ::CloseHandle(file);
}

class WindowsEnv final : public Env {
 public:
  base::Status openSequentialFile(const char* path,
                                  std::unique_ptr<SequentialFile>* result) override {
    return openForReading(path, false, false, result);
  }

  base::Status openSequentialFileNoFollow(const char* path,
                                          std::unique_ptr<SequentialFile>* result) override {
    return openForReading(path, true, false, result);
  }

  base::Status openSideFileForReading(const char* path,
                                      std::unique_ptr<SequentialFile>* result) override {
    return openForReading(path, true, true, result);
  }

  // A link whose target is missing is refused; who may write a new file is
  // what its folder says.
  base::Status openReplacingFile(const char* path, std::unique_ptr<ReplacingFile>* result,
                                 NewFileWriters) override {
    result->reset();
    if (path == nullptr || path[0] == '\0') return failWith(ERROR_INVALID_PARAMETER, "");
    std::wstring wide;
    if (!toWide(path, &wide)) return lastErrorStatus(path);
    const DWORD existing = ::GetFileAttributesW(wide.c_str());
    if (existing == INVALID_FILE_ATTRIBUTES) {
      if (::GetLastError() != ERROR_FILE_NOT_FOUND) return lastErrorStatus(path);
      return startReplacement(path, wide, false, false, std::wstring(), result);
    }
    if ((existing & FILE_ATTRIBUTE_DIRECTORY) != 0) return failWith(ERROR_ACCESS_DENIED, path);
    std::wstring target;
    if (!finalPath(wide, &target)) return lastErrorStatus(path);
    return startReplacement(path, target, true, false, std::wstring(), result);
  }

  // The new file takes the dictionary's access control list at the commit
  // (found through the dictionary's links); a link at path is refused.
  base::Status openReplacingSideFile(const char* path, const char* owner,
                                     std::unique_ptr<ReplacingFile>* result) override {
    result->reset();
    if (path == nullptr || path[0] == '\0') return failWith(ERROR_INVALID_PARAMETER, "");
    std::wstring wide, ownerWide;
    if (!toWide(path, &wide) || !toWide(owner != nullptr ? owner : "", &ownerWide)) {
      return lastErrorStatus(path);
    }
    const DWORD existing = ::GetFileAttributesW(wide.c_str());
    if (existing != INVALID_FILE_ATTRIBUTES) {
      if ((existing & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        return failWith(kErrorStoppedOnSymlink, path);
      }
      if ((existing & FILE_ATTRIBUTE_DIRECTORY) != 0) return failWith(ERROR_ACCESS_DENIED, path);
    }
    return startReplacement(path, wide, false, true, std::move(ownerWide), result);
  }

  base::Status createNewFile(const char* path, std::unique_ptr<NewFile>* result) override {
    result->reset();
    if (path == nullptr || path[0] == '\0') return failWith(ERROR_INVALID_PARAMETER, "");
    const HANDLE file = ::CreateFileA(path, GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return lastErrorStatus(path);
    result->reset(new WindowsNewFile(file, path));
    return base::Status::OK();
  }

  base::Status removeFile(const char* path) override {
    if (path == nullptr || path[0] == '\0') return failWith(ERROR_INVALID_PARAMETER, "");
    if (::DeleteFileA(path)) return base::Status::OK();
    const DWORD error = ::GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return base::Status::OK();
    return lastErrorStatus(path);
  }

  base::Status removeAbandonedFiles(const char* const* targets, size_t count,
                                    std::vector<std::string>* removed) override {
    base::Status result;
    for (size_t i = 0; i < count; ++i) {
      if (targets[i] == nullptr || targets[i][0] == '\0') continue;
      // The first target is the dictionary, whose saves write beside the
      // file its links lead to; while it is missing, a file of its name may
      // be the old dictionary a failed save could not put back, and is kept.
      // The others are its side files, never followed.
      std::wstring target;
      if (!toWide(targets[i], &target)) continue;
      if (i == 0) {
        std::wstring final;
        if (!finalPath(target, &final)) continue;
        target = final;
      }
      std::wstring folder, name;
      splitPath(target, &folder, &name);
      const std::wstring stem = temporaryStem(name);
      const std::wstring pattern = folder + stem + L"*.tmp";
      WIN32_FIND_DATAW data;
      const HANDLE search = ::FindFirstFileW(pattern.c_str(), &data);
      if (search == INVALID_HANDLE_VALUE) {
        const DWORD error = ::GetLastError();
        if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND && result.ok()) {
          result = lastErrorStatus(targets[i]);
        }
        continue;
      }
      std::vector<std::wstring> found;
      do {
        const std::wstring entry = data.cFileName;
        const DWORD notFile = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT;
        if (entry.size() != stem.size() + kTemporaryTailLength + 4 ||
            (data.dwFileAttributes & notFile) != 0) {
          continue;
        }
        bool hex = true;
        for (size_t c = stem.size(); c < stem.size() + kTemporaryTailLength; ++c) {
          if (!std::iswxdigit(entry[c])) hex = false;
        }
        if (hex) found.push_back(entry);
      } while (::FindNextFileW(search, &data));
      ::FindClose(search);
      for (const std::wstring& entry : found) {
        const std::wstring path = folder + entry;
        if (::DeleteFileW(path.c_str())) removed->push_back(toAnsi(path));
      }
    }
    return result;
  }

  base::Status createDirectory(const char* path) override {
    if (path == nullptr || path[0] == '\0') return failWith(ERROR_PATH_NOT_FOUND, "");
    if (::CreateDirectoryA(path, nullptr) == 0) return lastErrorStatus(path);
    return base::Status::OK();
  }

  base::Status removeDirectory(const char* path) override {
    if (path == nullptr || path[0] == '\0') return failWith(ERROR_PATH_NOT_FOUND, "");
    if (::RemoveDirectoryA(path) == 0) return lastErrorStatus(path);
    return base::Status::OK();
  }

  base::Status stat(const char* path, FileStat* data) override {
    if (path == nullptr || data == nullptr || path[0] == '\0') {
      return failWith(ERROR_INVALID_PARAMETER, path != nullptr ? path : "");
    }
    WIN32_FILE_ATTRIBUTE_DATA found;
    if (!::GetFileAttributesExA(path, GetFileExInfoStandard, &found)) return lastErrorStatus(path);
    data->attributes = static_cast<uint32_t>(found.dwFileAttributes);
    data->size = (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0
                     ? 0
                     : (static_cast<uint64_t>(found.nFileSizeHigh) << 32) | found.nFileSizeLow;
    // FILETIME counts 100-nanosecond steps from 1601-01-01 UTC.
    const uint64_t ticks = (static_cast<uint64_t>(found.ftLastWriteTime.dwHighDateTime) << 32) |
                           found.ftLastWriteTime.dwLowDateTime;
    data->lastWriteTime = static_cast<int64_t>(ticks / 10000000ULL) - 11644473600LL;
    return base::Status::OK();
  }

  base::Status fileIdentity(const char* path, FileIdentity* id) override {
    if (path == nullptr || id == nullptr || path[0] == '\0') {
      return failWith(ERROR_INVALID_PARAMETER, path != nullptr ? path : "");
    }
    // Opened for its attributes alone, a folder too (the backup flag), and
    // through any link to what it leads to.
    const HANDLE file = ::CreateFileA(path, FILE_READ_ATTRIBUTES,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) return lastErrorStatus(path);
    BY_HANDLE_FILE_INFORMATION information;
    const bool found = ::GetFileInformationByHandle(file, &information) != FALSE;
    const DWORD error = ::GetLastError();
    ::CloseHandle(file);
    if (!found) return failWith(error, path);
    id->volume = information.dwVolumeSerialNumber;
    id->file = (static_cast<uint64_t>(information.nFileIndexHigh) << 32) |
               information.nFileIndexLow;
    return base::Status::OK();
  }

  // A listing comes in the file system's own order.
  base::Status listFolder(const char* folder, FindDetail detail,
                          FolderEntries* entries) override {
    entries->clear();
    // "FOLDER\*.*", with no second separator after one that ends the folder.
    std::string pattern = folder != nullptr ? folder : "";
    if (pattern.empty() || (pattern.back() != '\\' && pattern.back() != '/')) pattern += '\\';
    pattern += "*.*";
    WIN32_FIND_DATAA found;
    HANDLE search = INVALID_HANDLE_VALUE;
    // FindFirstFileA marks a reparse point (kAttrReparsePoint) in every
    // listing, so FullWithLinks is Full here. FolderOrFile searches without
    // the short names and in larger fetches; the attributes are whole either
    // way. A system that does not offer this search gets the plain one.
    if (detail == FindDetail::FolderOrFile) {
      search = ::FindFirstFileExA(pattern.c_str(), FindExInfoBasic, &found, FindExSearchNameMatch,
                                  nullptr, FIND_FIRST_EX_LARGE_FETCH);
      const DWORD error = ::GetLastError();
      if (search == INVALID_HANDLE_VALUE && error != ERROR_INVALID_PARAMETER &&
          error != ERROR_NOT_SUPPORTED) {
        return lastErrorStatus(folder);
      }
    }
    if (search == INVALID_HANDLE_VALUE) search = ::FindFirstFileA(pattern.c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return lastErrorStatus(folder);
    static_assert(sizeof(FindData::fileName) == sizeof found.cFileName,
                  "a found name fits the FindData field");
    do {
      found.cFileName[sizeof found.cFileName - 1] = '\0';
      entries->add(found.cFileName, static_cast<uint32_t>(found.dwFileAttributes));
    } while (::FindNextFileA(search, &found));
    const DWORD error = ::GetLastError();
    ::FindClose(search);
    ::SetLastError(error);
    if (error != ERROR_NO_MORE_FILES) return lastErrorStatus(folder);
    return base::Status::OK();
  }

  base::Status lockFile(const char* path, FileLock* lock) override {
    *lock = nullptr;
    if (path == nullptr || path[0] == '\0') return failWith(ERROR_INVALID_PARAMETER, "");
    int refusals = 0;
    for (;;) {
      bool removable = false;
      bool refused = false;
      const HANDLE file = openLockFile(path, &removable, &refused);
      if (file == INVALID_HANDLE_VALUE) {
        // A removed file stays until every process waiting on it has let go,
        // and refuses every open until then.
        if (refused && ++refusals < kRemovalTries) {
          ::Sleep(kRemovalPause);
          continue;
        }
        return lastErrorStatus(path);
      }
      // The whole possible range of the file, exclusive, waiting without
      // limit (no LOCKFILE_FAIL_IMMEDIATELY). The handle is synchronous, so
      // the call returns once the lock is held.
      OVERLAPPED whole = {};
      if (!::LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK, 0, MAXDWORD, MAXDWORD, &whole)) {
        const DWORD error = ::GetLastError();
        ::CloseHandle(file);
        return failWith(error, path);
      }
      if (isBeingRemoved(file)) {
        // The holder before removed it while this process waited on it.
        letGo(file);
        refusals = 0;
        continue;
      }
      *lock = new (std::nothrow) FileLockRecord{file, removable};
      if (*lock != nullptr) return base::Status::OK();
      letGo(file);
      return failWith(ERROR_NOT_ENOUGH_MEMORY, path);
    }
  }

  base::Status unlockFile(FileLock lock) override {
    if (lock == nullptr) return base::Status::OK();
    // Marked for removal first, while still locked: a process waiting on the
    // file sees the mark once it has the lock, and starts over. Windows
    // removes the file when its last handle is closed.
    if (lock->removable) {
      FILE_DISPOSITION_INFO remove = {};
      remove.DeleteFile = TRUE;
      ::SetFileInformationByHandle(lock->file, FileDispositionInfo, &remove, sizeof remove);
    }
    letGo(lock->file);
    delete lock;
    return base::Status::OK();
  }

  long clockMilliseconds() override {
    // The C run-time of Windows counts clock() ticks in milliseconds of
    // wall time since the process started.
    static_assert(CLOCKS_PER_SEC == 1000, "clock() ticks are milliseconds on Windows");
    return static_cast<long>(std::clock());
  }

  void* allocate(size_t size) override { return std::malloc(size); }
                 void release(void* memory) override { std::free(memory); }
                 };

}  // namespace

Env* Env::Default() {
  // Never destroyed: code that runs while static objects are torn down may
  // still reach it.
  static Env* const instance = new WindowsEnv;
  return instance;
}

}  // namespace platform
