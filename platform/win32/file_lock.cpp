// Advisory file locks over kernel32: LockFileEx on a handle of the lock
// file. Windows releases the lock when the handle is closed or the process
// ends, however it ends.
#include <windows.h>

#include <new>

#include "platform/platform.h"
#include "platform/win32/windows_env.h"

namespace platform {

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
// it. LockFileEx needs no more than a handle open for reading, so a file
// this user may not write (another user's, left by an earlier run) is
// opened for reading. *refused tells a failure where the file exists but
// refuses both opens.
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

}  // namespace

FileLock win32::WindowsEnv::lockFile(const char* path) {
  if (path == nullptr || path[0] == '\0') {
    ::SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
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
      return nullptr;
    }
    // The whole possible range of the file, exclusive, waiting without
    // limit (no LOCKFILE_FAIL_IMMEDIATELY). The handle is synchronous, so
    // the call returns once the lock is held.
    OVERLAPPED whole = {};
    if (!::LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK, 0, MAXDWORD, MAXDWORD, &whole)) {
      const DWORD error = ::GetLastError();
      ::CloseHandle(file);
      ::SetLastError(error);
      return nullptr;
    }
    if (isBeingRemoved(file)) {
      // The holder before removed it while this process waited on it.
      OVERLAPPED range = {};
      ::UnlockFileEx(file, 0, MAXDWORD, MAXDWORD, &range);
      ::CloseHandle(file);
      refusals = 0;
      continue;
    }
    FileLockRecord* lock = new (std::nothrow) FileLockRecord{file, removable};
    if (lock == nullptr) {
      OVERLAPPED range = {};
      ::UnlockFileEx(file, 0, MAXDWORD, MAXDWORD, &range);
      ::CloseHandle(file);
      ::SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    }
    return lock;
  }
}

void win32::WindowsEnv::unlockFile(FileLock lock) {
  if (lock == nullptr) return;
  // Marked for removal first, while still locked: a process waiting on the
  // file sees the mark once it has the lock, and starts over. Windows
  // removes the file when its last handle is closed.
  if (lock->removable) {
    FILE_DISPOSITION_INFO remove = {};
    remove.DeleteFile = TRUE;
    ::SetFileInformationByHandle(lock->file, FileDispositionInfo, &remove, sizeof remove);
  }
  OVERLAPPED whole = {};
  ::UnlockFileEx(lock->file, 0, MAXDWORD, MAXDWORD, &whole);
  ::CloseHandle(lock->file);
  delete lock;
}

}  // namespace platform
