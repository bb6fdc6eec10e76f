// Last-error code and clock over kernel32 and the C run-time.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "platform/platform.h"
#include "platform/win32/windows_env.h"

namespace platform {

namespace {

}  // namespace

uint32_t getLastError() { return static_cast<uint32_t>(::GetLastError()); }



void setLastError(uint32_t code) { ::SetLastError(static_cast<DWORD>(code)); }

long win32::WindowsEnv::clockMilliseconds() {
  // The C run-time of Windows counts clock() ticks in milliseconds of wall
  // time since the process started.
  static_assert(CLOCKS_PER_SEC == 1000, "clock() ticks are milliseconds on Windows");
  return static_cast<long>(std::clock());
}


}  // namespace platform

namespace platform {

void* win32::WindowsEnv::allocate(size_t size) { return std::malloc(size); }

void win32::WindowsEnv::release(void* memory) { std::free(memory); }

Env* Env::Default() {
  // Never destroyed: code that runs while static objects are torn down may
  // still reach it.
  static Env* const instance = new win32::WindowsEnv;
  return instance;
}

}  // namespace platform
