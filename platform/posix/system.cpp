// Last-error code and clock of the POSIX stand-in.
#include <chrono>
#include <cstdlib>
#include <cstring>

#include "platform/platform.h"
#include "platform/posix/posix_common.h"
#include "platform/posix/posix_env.h"

namespace platform {

namespace {

// Each thread has its own last-error code, as on Windows.
thread_local uint32_t posixLastError = kErrorSuccess;

std::chrono::steady_clock::time_point posixProcessStart() {
  static const std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
  return start;
}

// Takes the start reading while static objects are built, before the entry
// point runs, so that the clock counts from the start of the process rather
// than from its first reading.
const std::chrono::steady_clock::time_point posixStartReading = posixProcessStart();

}  // namespace

uint32_t getLastError() { return posixLastError; }


void setLastError(uint32_t code) { posixLastError = code; }

long posix::PosixEnv::clockMilliseconds() {
  const auto elapsed = std::chrono::steady_clock::now() - posixProcessStart();
  return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
}


}  // namespace platform

namespace platform {

void* posix::PosixEnv::allocate(size_t size) { return std::malloc(size); }

void posix::PosixEnv::release(void* memory) { std::free(memory); }

Env* Env::Default() {
  // Never destroyed: code that runs while static objects are torn down may
  // still reach it.
  static Env* const instance = new posix::PosixEnv;
  return instance;
}

}  // namespace platform
