// The text-file writer over a failing environment: a write the file system
// refuses, at whatever point, is reported and never leaves a part of the
// new file in place of the old one, nor a temporary file beside it.
#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#endif

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "tests/fault_env.h"
#include "tests/test_support.h"

namespace {

using testsupport::Call;
using testsupport::FaultEnv;


TEST(TextFileFaultTest, FailedWritesLeaveTheOldFileAlone) {
  // Small writes reach the file only when it is closed; a write larger than
  // the writer's buffer goes out at once.
  const std::string big(100000, 'z');
  struct Case {
    const char* name;
    std::string text;
    std::function<void(FaultEnv&)> rule;
    bool opened;
    bool written;
    bool closed;
  };
  const Case cases[] = {
      {"open", "new\n", [](FaultEnv& e) { e.failEvery(Call::OpenForReplace); }, false, false, false},
      {"append at the close", "new\n", [](FaultEnv& e) { e.failEvery(Call::Append); }, true, true,
       false},
      {"append of a large write", big, [](FaultEnv& e) { e.failEvery(Call::Append); }, true, false,
       false},
      {"commit", "new\n", [](FaultEnv& e) { e.failEvery(Call::Commit); }, true, true, false},
      {"crash after the append", "new\n", [](FaultEnv& e) { e.crashAfter(Call::Append, 1); }, true,
       true, false},
      {"no fault", big, [](FaultEnv&) {}, true, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::ScopedTempDir dir;
    const std::string target = dir.file("dict.txt");
    testsupport::writeFile(target, "old\n");
    FaultEnv env;
    c.rule(env);
    {
      platform::TextFile file = platform::openTextFileForReplacing(env, target.c_str());
      EXPECT_EQ(file != nullptr, c.opened);
      if (file != nullptr) {
        const bool written = platform::writeText(file, c.text.data(), c.text.size());
        EXPECT_EQ(written, c.written);
        if (written) {
          EXPECT_EQ(platform::closeTextFile(file), c.closed);
        } else {
          platform::abandonTextFile(file);
        }
      }
    }
    EXPECT_EQ(testsupport::readFile(target), c.closed ? c.text : "old\n");
    EXPECT_EQ(testsupport::namesIn(dir.path()), std::vector<std::string>{"dict.txt"});
  }
}

TEST(TextFileFaultTest, ReadErrorEndsTheLinesLikeTheEndOfTheFile) {
  testsupport::ScopedTempDir dir;
  testsupport::writeFile(dir.file("m"), "one\ntwo\n");
  FaultEnv env;
  env.failEvery(Call::Read);
  platform::TextFile file = platform::openTextFileForReading(env, dir.file("m").c_str());
  ASSERT_NE(file, nullptr);
  char line[16];
  EXPECT_EQ(platform::readTextLine(file, line, sizeof line), nullptr);
  // A failed read is not the end of the file.
  EXPECT_FALSE(platform::atEndOfFile(file));
  platform::closeTextFile(file);
}

#ifdef _WIN32
TEST(TextFileDeviceTest, DevicesAndPipesAreRefusedAsFiles) {
  // A pipe whose server never writes would hold the reader for ever.
  const std::string pipe =
      "\\\\.\\pipe\\cvspam-test-" + std::to_string(GetCurrentProcessId());
  const HANDLE server = CreateNamedPipeA(pipe.c_str(), PIPE_ACCESS_OUTBOUND, PIPE_TYPE_BYTE, 1,
                                         4096, 4096, 0, nullptr);
  ASSERT_NE(server, INVALID_HANDLE_VALUE);
  for (const std::string& path : {std::string("NUL"), pipe}) {
    SCOPED_TRACE(path);
    platform::TextFile file = platform::openTextFileForReading(testsupport::env(), path.c_str());
    EXPECT_EQ(file, nullptr);
    if (file != nullptr) platform::closeTextFile(file);
    EXPECT_EQ(platform::getLastError(), platform::kErrorAccessDenied);
  }
  CloseHandle(server);
}
#endif

}  // namespace
