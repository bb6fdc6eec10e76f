// Files this process made and removes itself when it is done with them (the
// temporary file of a save), which Ctrl-C, Ctrl-Break or the closing of the
// console would otherwise leave behind: until it is released, the path is
// removed when one of those ends the process. Private to platform/win32.
#pragma once

namespace platform {
namespace win32 {

// Returns a slot to release, or -1 when every slot is taken.
int removeOnInterrupt(const wchar_t* path);
// Forgets a path given to removeOnInterrupt; -1 is ignored.
void keepOnInterrupt(int slot);

}  // namespace win32
}  // namespace platform
