// Kernel mutexes: owned by a thread, re-entrant for their owner, waited on
// with a timeout, abandoned when their owner ends without releasing them.
// An unnamed mutex is private to the process; a named one is shared by
// every process that opens the same name. The POSIX side is a stand-in of
// its own; the Windows side calls kernel32.
#pragma once

#include <cstdint>

namespace winservices {

struct MutexRecord;
using MutexHandle = MutexRecord*;

constexpr uint32_t kInfinite = 0xFFFFFFFF;
constexpr uint32_t kWaitObject0 = 0x00000000;
constexpr uint32_t kWaitAbandoned = 0x00000080;
constexpr uint32_t kWaitTimeout = 0x00000102;
constexpr uint32_t kWaitFailed = 0xFFFFFFFF;

// Opens an existing named mutex (OpenMutexA). Null when there is none
// (last-error 2) or name is null.
MutexHandle openMutex(uint32_t desiredAccess, bool inheritHandle, const char* name);

// Creates a mutex (CreateMutexA) with default security; a null name gives a
// mutex private to the process, a name one shared by every process that uses
// it (an existing one is opened). Null on failure.
MutexHandle createMutex(bool initialOwner, const char* name);

// Waits for the mutex at most timeout milliseconds (kInfinite: no limit).
// Returns kWaitObject0 when acquired, kWaitAbandoned when acquired from an
// owner thread that ended without releasing it, kWaitTimeout, or kWaitFailed
// (with the last-error code set).
uint32_t waitForSingleObject(MutexHandle handle, uint32_t timeout);

// Releases a mutex held by the calling thread (ReleaseMutex). False when the
// thread does not own it (last-error 288).
bool releaseMutex(MutexHandle handle);

// Closes a handle (CloseHandle).
bool closeHandle(MutexHandle handle);

}  // namespace winservices
