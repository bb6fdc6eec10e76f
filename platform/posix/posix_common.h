// Helpers shared by the POSIX stand-in's units: the host folder, the mapping
// of errno values to Windows error numbers and small file-system utilities.
// Private to platform/posix.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>

#include "platform/platform.h"

namespace platform {
namespace posix {

// The calling process's file creation mask, read without changing it.
mode_t currentUmask();

}  // namespace posix
}  // namespace platform

namespace platform {
namespace posix {

// Files this process made and removes itself when it is done with them (the
// temporary file of a save, a lock file), which a SIGINT, SIGTERM or SIGHUP
// would otherwise leave behind: until it is released, the path is removed
// when one of those signals ends the process. Returns a slot to release, or
// -1 when every slot is taken (the file is then only not removed on a
// signal). The handler is put in place on the first call.
int removeOnInterrupt(const char* path);
// Forgets a path given to removeOnInterrupt; -1 is ignored.
void keepOnInterrupt(int slot);

}  // namespace posix
}  // namespace platform
