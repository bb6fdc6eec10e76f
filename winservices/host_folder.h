// The host folder of the POSIX stand-ins, which keeps what Windows keeps in
// the registry and the event log: registry.reg and events.log.
#pragma once

#include <cstdint>
#include <string>

#include "platform/env.h"

namespace winservices {
namespace posix {

// CVSPAM_HOST_DIR, or /var/lib/cvspamcmd when it is unset or empty. Read
// anew on every call.
std::string hostDirectory();
// Whether CVSPAM_HOST_DIR names the host folder (set and not empty).
bool hostDirectoryChosen();

// Creates path and every missing folder above it (mkdir -p) through env.
// Returns 0, or the Windows error number of the first failure, which is
// left as the last error too.
uint32_t makeDirectories(platform::Env& env, const std::string& path);

}  // namespace posix
}  // namespace winservices
