// Event log of the POSIX stand-in: events.log in the host folder, one line
// per event, and the executable's path from /proc/self/exe.
//
// A line holds, separated by tabs: the time in UTC (ISO 8601, to the
// second), the event type in decimal, the source name, the event identifier
// as 0x and eight upper-case hexadecimal digits, then each insertion string.
// A tab, CR or LF inside a field is written as a blank, so that every event
// stays one line.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "platform/platform.h"
#include "winservices/event_log.h"
#include "winservices/host_folder.h"

namespace winservices {

using namespace platform;  // last-error codes and the host folder

namespace {

void posixAppendField(std::string& line, const char* text) {
  line += '\t';
  if (text == nullptr) return;
  for (const char* c = text; *c != '\0'; ++c) {
    line += (*c == '\t' || *c == '\r' || *c == '\n') ? ' ' : *c;
  }
}

// Opens events.log in the host folder, creating both when they are
// missing, for appending. -1 when it cannot be (last-error set).
int posixOpenLog() {
  const std::string folder = posix::hostDirectory();
  if (posix::makeDirectories(*Env::Default(), folder) != 0) return -1;
  const std::string path = folder + "/events.log";
  // Opened without waiting, so that a FIFO is refused at once instead of
  // holding the caller until a reader comes; and only a regular file is a
  // log: a FIFO with a reader, a device or a link to one would take the
  // events and keep none.
  const int fd =
      open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0644);
  if (fd < 0) {
    setLastError(windowsErrorFromErrno(errno == ENXIO ? EACCES : errno));
    return -1;
  }
  struct stat info;
  int refused = 0;
  if (fstat(fd, &info) != 0) {
    refused = errno;
  } else if (!S_ISREG(info.st_mode)) {
    refused = EACCES;
  } else if (fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
    refused = errno;
  }
  if (refused != 0) {
    close(fd);
    setLastError(windowsErrorFromErrno(refused));
    return -1;
  }
  return fd;
}

// The event's line: time, type, source, identifier, insertion strings.
std::string posixEventLine(const char* source, uint16_t type, uint32_t eventId,
                           const std::vector<std::string>& strings) {
  const std::time_t now = std::time(nullptr);
  std::tm utc;
  gmtime_r(&now, &utc);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%SZ", &utc);
  std::string line = stamp;
  line += '\t' + std::to_string(type);
  posixAppendField(line, source);
  char id[16];
  std::snprintf(id, sizeof id, "0x%08X", static_cast<unsigned>(eventId));
  line += '\t';
  line += id;
  for (const std::string& text : strings) posixAppendField(line, text.c_str());
  line += '\n';
  return line;
}

class PosixEventLog final : public EventLog {
 public:
  bool report(const char* source, uint16_t type, uint32_t eventId,
              const std::vector<std::string>& strings) override {
    if (source == nullptr) {
      setLastError(kErrorInvalidParameter);
      return false;
    }
    const int fd = posixOpenLog();
    if (fd < 0) return false;
    const std::string line = posixEventLine(source, type, eventId, strings);
    // One write to a file opened for appending: lines of concurrent writers
    // do not interleave.
    size_t done = 0;
    int error = 0;
    while (done < line.size()) {
      const ssize_t put = write(fd, line.data() + done, line.size() - done);
      if (put < 0) {
        if (errno == EINTR) continue;
        error = errno;
        break;
      }
      done += static_cast<size_t>(put);
    }
    close(fd);
    if (error != 0) setLastError(windowsErrorFromErrno(error));
    return error == 0;
  }

  std::string executablePath() override {
    char path[4096];
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0) {
      setLastError(windowsErrorFromErrno(errno));
      return std::string();
    }
    return std::string(path, static_cast<size_t>(length));
  }
};

}  // namespace

EventLog* EventLog::Default() {
  // Never destroyed: code that runs while static objects are torn down may
  // still reach it.
  static EventLog* const instance = new PosixEventLog;
  return instance;
}

}  // namespace winservices
