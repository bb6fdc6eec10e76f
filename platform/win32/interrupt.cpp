// The removal of a run's own files when the console ends it. Windows runs
// the handler on a thread of its own; the table is fixed, and a slot is
// marked used only once its path is whole.
#include "platform/win32/interrupt.h"

#include <windows.h>

#include <cwchar>

namespace platform {
namespace win32 {

namespace {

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

}  // namespace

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

}  // namespace win32
}  // namespace platform
