#include "host/event_log.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/platform.h"
#include "winservices/event_log.h"

void reportToEventLog(winservices::EventLog& eventLog, uint16_t eventType, const char* sourceName,
                      uint32_t eventId, const char* text) {
  char source[256];
  const char* name = (sourceName == nullptr || sourceName[0] == '\0') ? kDefaultEventSource : sourceName;
  // A name longer than the buffer is cut short rather than overrunning it.
  std::snprintf(source, sizeof source, "%s", name);

  // Taken before any other call here: it is the failure the caller met, not
  // one caused by reaching the event log.
  int32_t lastError = static_cast<int32_t>(platform::getLastError());

  // The path as a buffer of MAX_PATH characters holds it.
  std::string modulePath = eventLog.executablePath();
  if (modulePath.size() > 259) modulePath.resize(259);

  // An executable path too long for the line cuts the line short.
  char line[256];
  if (std::snprintf(line, sizeof line, "%s (%s) error: %d", kToolCaption, modulePath.c_str(),
                    static_cast<int>(lastError)) < 0) {
    line[0] = '\0';
  }

  eventLog.report(source, eventType, eventId, {line, text != nullptr ? text : ""});
}
