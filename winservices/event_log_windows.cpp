// Event log and the executable's path over advapi32 and kernel32.
#include <windows.h>

#include "winservices/event_log.h"

namespace winservices {

namespace {

class WindowsEventLog final : public EventLog {
 public:
  bool report(const char* source, uint16_t type, uint32_t eventId,
              const std::vector<std::string>& strings) override {
    const HANDLE handle = ::RegisterEventSourceA(nullptr, source);
    if (handle == nullptr) return false;
    std::vector<const char*> texts;
    for (const std::string& text : strings) texts.push_back(text.c_str());
    const BOOL reported =
        ::ReportEventA(handle, type, 0, eventId, nullptr, static_cast<WORD>(texts.size()), 0,
                       texts.empty() ? nullptr : texts.data(), nullptr);
    // The error of the report, not of letting the source go.
    const DWORD error = ::GetLastError();
    ::DeregisterEventSource(handle);
    if (reported == FALSE) ::SetLastError(error);
    return reported != FALSE;
  }

  std::string executablePath() override {
    std::string path(MAX_PATH, '\0');
    for (;;) {
      const DWORD length = ::GetModuleFileNameA(nullptr, &path[0], static_cast<DWORD>(path.size()));
      if (length == 0) return std::string();
      // A path that does not fit comes back cut to the buffer's size: try
      // a larger one.
      if (length < path.size()) {
        path.resize(length);
        return path;
      }
      if (path.size() >= 32768) return std::string();
      path.resize(path.size() * 2);
    }
  }
};

}  // namespace

EventLog* EventLog::Default() {
  // Never destroyed: code that runs while static objects are torn down may
  // still reach it.
  static EventLog* const instance = new WindowsEventLog;
  return instance;
}

}  // namespace winservices
