/*
 * Tests the event-log calls of the platform layer. A registered source appends one line per event
 * to events.log in the host folder named by CVSPAM_HOST_DIR, and registering creates that folder
 * when it is missing. Registering fails with last error 5 when the folder cannot be written or the
 * log is not a regular file. The last test checks that getModuleFileName returns the running test
 * executable's path and cuts it to fit a small buffer.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <regex>
#include <string>

#include "platform/platform.h"
#include "tests/platform_test_support.h"
#include "tests/test_support.h"

namespace {

TEST(PlatformEventLog, EachEventIsOneTabSeparatedLine) {
  testsupport::ScopedHostDir host;
  platform::EventSource source = platform::env().registerEventSource(nullptr, "Corvistane");
  ASSERT_NE(source, nullptr);
  // Each tab, and each of CR and LF, inside a string becomes one space, so "second\r\nline" turns
  // into "second  line" with two spaces and an event never splits across lines.
  const char* strings[] = {"first\tpart", "second\r\nline"};
  EXPECT_TRUE(platform::env().reportEvent(source, 4, 0, 0x40000001, 2, strings));
  // With no strings, the line ends after the event id, written as eight upper-case hex digits:
  // 0xABC becomes 0x00000ABC.
  EXPECT_TRUE(platform::env().reportEvent(source, 1, 0, 0xABC, 0, nullptr));
  EXPECT_TRUE(platform::env().deregisterEventSource(source));
  const std::string log = host.readEvents();
  const std::regex expected(
      "\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ\t4\tCorvistane\t0x40000001\tfirst part\t"
      "second  line\n"
      "\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ\t1\tCorvistane\t0x00000ABC\n");
  EXPECT_TRUE(std::regex_match(log, expected)) << log;
}

TEST(PlatformEventLog, RegisteringCreatesTheHostFolder) {
  testsupport::ScopedTempDir dir;
  // The variable is set for the whole process, so it is unset at the end to keep later tests off
  // this folder.
  setenv("CVSPAM_HOST_DIR", dir.file("new/host").c_str(), 1);
  platform::EventSource source = platform::env().registerEventSource(nullptr, "S");
  ASSERT_NE(source, nullptr);
  const char* strings[] = {"x"};
  EXPECT_TRUE(platform::env().reportEvent(source, 2, 0, 1, 1, strings));
  platform::env().deregisterEventSource(source);
  unsetenv("CVSPAM_HOST_DIR");
  EXPECT_NE(testsupport::readFile(dir.file("new/host/events.log")).find("\tS\t0x00000001\tx\n"),
            std::string::npos);
}

TEST(PlatformEventLog, AFolderThatCannotBeWrittenRefusesTheSource) {
  testsupport::ScopedTempDir dir;
  platformtest::openToEveryone(dir.path());
  testsupport::makeDir(dir.file("host"));
  chmod(dir.file("host").c_str(), 0555);
  setenv("CVSPAM_HOST_DIR", dir.file("host").c_str(), 1);
  EXPECT_EQ(platformtest::runUnprivileged([] {
              platform::setLastError(0);
              // 100 marks a source that registered anyway; otherwise the child's exit status is
              // the last error.
              if (platform::env().registerEventSource(nullptr, "S") != nullptr) return 100;
              return static_cast<int>(platform::getLastError());
            }),
            5);
  unsetenv("CVSPAM_HOST_DIR");
}

TEST(PlatformEventLog, AnEventLogThatIsNoFileRefusesTheSourceAtOnce) {
  // A FIFO without a reader would hold the writer until one came; a device
  // or a FIFO with a reader would take the events and keep none.
  testsupport::ScopedTempDir elsewhere;
  ASSERT_EQ(mkfifo(elsewhere.file("fifo").c_str(), 0644), 0);
  const struct {
    const char* name;
    std::string linkTo;  // empty: a FIFO in the log's place
  } cases[] = {
      {"FIFO", ""},
      {"link to a FIFO", elsewhere.file("fifo")},
      {"link to the null device", "/dev/null"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::ScopedHostDir host;
    const std::string log = host.path() + "/events.log";
    ASSERT_EQ(c.linkTo.empty() ? mkfifo(log.c_str(), 0644) : symlink(c.linkTo.c_str(), log.c_str()),
              0);
    // runWithin puts a limit of 10 on the call, so an open that blocks on a FIFO shows as a
    // failure instead of a hang.
    EXPECT_EQ(platformtest::runWithin(10,
                                      [] {
                                        platform::setLastError(0);
                                        if (platform::env().registerEventSource(nullptr, "S") !=
                                            nullptr) {
                                          return 100;
                                        }
                                        return static_cast<int>(platform::getLastError());
                                      }),
              5);
  }
}

TEST(PlatformEventLog, ModuleFileNameIsTheExecutableAndIsCutToFit) {
  char path[4096];
  const uint32_t length = platform::env().getModuleFileName(path, sizeof path);
  ASSERT_GT(length, 0u);
  EXPECT_EQ(path[0], '/');
  EXPECT_EQ(std::string(path).size(), length);
  EXPECT_NE(std::string(path).find("cvspam_tests"), std::string::npos);
  char small[5];
  // With a 5-byte buffer the path is cut to 4 characters plus the terminator, and the returned
  // length is that cut length, not the full path's.
  EXPECT_EQ(platform::env().getModuleFileName(small, sizeof small), 4u);
  EXPECT_EQ(std::string(small), std::string(path, 4));
}

}  // namespace
