// The Application event log of the local computer, and the path of the
// running executable that the tool's events name. The POSIX side appends
// one line per event to events.log in the host folder and reads the path
// from /proc/self/exe; the Windows side calls advapi32 and kernel32. The
// entry points hand the machine's (Default()) to the code that reports; a
// test hands in its own.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace winservices {

class EventLog {
 public:
  virtual ~EventLog() = default;

  // The machine's event log, which lives as long as the process.
  static EventLog* Default();

  // Reports one event of the given type and identifier from the source,
  // with its insertion strings (RegisterEventSourceA, ReportEventA,
  // DeregisterEventSource). False when the source cannot be opened or the
  // event cannot be written (last-error set).
  virtual bool report(const char* source, uint16_t type, uint32_t eventId,
                      const std::vector<std::string>& strings) = 0;
  // The running executable's full path (GetModuleFileNameA); empty when it
  // cannot be had (last-error set).
  virtual std::string executablePath() = 0;
};

}  // namespace winservices
