/*
 * Checks the POSIX event log. Each report appends one line to events.log in the host folder named
 * by CVSPAM_HOST_DIR: a UTC time stamp, the event type, the source, the id as 0x plus eight
 * upper-case hex digits, then the strings, all tab-separated. Tabs, CRs and LFs inside the strings
 * become spaces. A host folder that cannot be written, or a log path that is a FIFO or a link to
 * one or to a device, makes report return false with last error 5; the failing calls run in a
 * child so the test process keeps its own rights and cannot block.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <regex>
#include <string>

#include "platform/platform.h"
#include "tests/platform_test_support.h"
#include "tests/test_support.h"
#include "winservices/event_log.h"

namespace {

TEST(PlatformEventLog, EachEventIsOneTabSeparatedLine) {
  testsupport::ScopedHostDir host;
  // The 4 is the type field. The id 0x40000001 keeps all eight digits, while 0xABC below is padded
  // to 0x00000ABC. "second\r\nline" becomes two spaces, one for each of CR and LF.
  EXPECT_TRUE(testsupport::eventLog().report("Corvistane", 4, 0x40000001,
                                             {"first\tpart", "second\r\nline"}));
  EXPECT_TRUE(testsupport::eventLog().report("Corvistane", 1, 0xABC, {}));
  const std::string log = host.readEvents();
  const std::regex expected(
      "\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ\t4\tCorvistane\t0x40000001\tfirst part\t"
      "second  line\n"
      "\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ\t1\tCorvistane\t0x00000ABC\n");
  EXPECT_TRUE(std::regex_match(log, expected)) << log;
}

TEST(PlatformEventLog, AReportCreatesTheHostFolder) {
  testsupport::ScopedTempDir dir;
  // The nested folder new/host does not exist yet, so report must create both levels. The variable
  // is unset afterwards so later tests fall back to their own host.
  setenv("CVSPAM_HOST_DIR", dir.file("new/host").c_str(), 1);
  EXPECT_TRUE(testsupport::eventLog().report("S", 2, 1, {"x"}));
  unsetenv("CVSPAM_HOST_DIR");
  EXPECT_NE(testsupport::readFile(dir.file("new/host/events.log")).find("\tS\t0x00000001\tx\n"),
            std::string::npos);
}

TEST(PlatformEventLog, AFolderThatCannotBeWrittenRefusesTheReport) {
  testsupport::ScopedTempDir dir;
  // The parent is opened so the unprivileged child can reach host, while mode 0555 on host itself
  // denies it any write.
  platformtest::openToEveryone(dir.path());
  testsupport::makeDir(dir.file("host"));
  chmod(dir.file("host").c_str(), 0555);
  setenv("CVSPAM_HOST_DIR", dir.file("host").c_str(), 1);
  // A return of 100 marks an unexpected success; otherwise the child hands back the last error
  // that report left.
  EXPECT_EQ(platformtest::runUnprivileged([] {
              platform::setLastError(0);
              if (testsupport::eventLog().report("S", 2, 1, {"x"})) return 100;
              return static_cast<int>(platform::getLastError());
            }),
            5);
  unsetenv("CVSPAM_HOST_DIR");
}

TEST(PlatformEventLog, AnEventLogThatIsNoFileRefusesTheReportAtOnce) {
  // A FIFO without a reader would hold the writer until one came; a device
  // or a FIFO with a reader would take the events and keep none.
  testsupport::ScopedTempDir elsewhere;
  // No process ever opens this FIFO for reading, so a plain open for writing on it would wait
  // forever.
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
    // An empty linkTo puts a FIFO at the log's own path; otherwise the log path is a symbolic link
    // to the target.
    ASSERT_EQ(c.linkTo.empty() ? mkfifo(log.c_str(), 0644) : symlink(c.linkTo.c_str(), log.c_str()),
              0);
    // The 10 bounds how long the child may run, so a report that waits on the reader-less FIFO
    // fails the case instead of hanging the suite.
    EXPECT_EQ(platformtest::runWithin(10,
                                      [] {
                                        platform::setLastError(0);
                                        if (testsupport::eventLog().report("S", 2, 1, {"x"})) {
                                          return 100;
                                        }
                                        return static_cast<int>(platform::getLastError());
                                      }),
              5);
  }
}

TEST(PlatformEventLog, TheExecutablePathIsAbsolute) {
  const std::string path = testsupport::eventLog().executablePath();
  ASSERT_FALSE(path.empty());
  EXPECT_EQ(path[0], '/');
  // cvspam_tests is the test binary's name, so the path must point at the running executable.
  EXPECT_NE(path.find("cvspam_tests"), std::string::npos);
}

}  // namespace
