// The removal of a run's own files when SIGINT, SIGTERM or SIGHUP ends it.
// The handler does only what a signal handler may: it unlinks the paths
// held in a fixed table, then lets the signal end the process as it would
// have without a handler.
#include <signal.h>
#include <unistd.h>

#include <climits>
#include <cstring>

#include "platform/posix/posix_common.h"

namespace platform {
namespace posix {

namespace {

// A run holds few such files at once: a lock and a save or two.
constexpr int kSlots = 32;

struct Slot {
  volatile sig_atomic_t used;
  char path[PATH_MAX];
};

Slot slots[kSlots];
bool installed = false;

const int kSignals[] = {SIGINT, SIGTERM, SIGHUP};

extern "C" void removeHeldFiles(int signal) {
  for (Slot& slot : slots) {
    if (slot.used) unlink(slot.path);
  }
  // The default action ends the process with the signal, so that whoever
  // started it sees how it ended.
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  sigaction(signal, &action, nullptr);
  raise(signal);
}

void install() {
  installed = true;
  for (const int signal : kSignals) {
    struct sigaction previous;
    if (sigaction(signal, nullptr, &previous) != 0) continue;
    // A signal the process was started to ignore (nohup) stays ignored.
    if (previous.sa_handler == SIG_IGN) continue;
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = removeHeldFiles;
    sigfillset(&action.sa_mask);
    sigaction(signal, &action, nullptr);
  }
}

}  // namespace

int removeOnInterrupt(const char* path) {
  if (path == nullptr || std::strlen(path) >= PATH_MAX) return -1;
  if (!installed) install();
  for (int i = 0; i < kSlots; ++i) {
    if (slots[i].used) continue;
    std::strcpy(slots[i].path, path);
    slots[i].used = 1;
    return i;
  }
  return -1;
}

void keepOnInterrupt(int slot) {
  if (slot >= 0 && slot < kSlots) slots[slot].used = 0;
}

}  // namespace posix
}  // namespace platform
