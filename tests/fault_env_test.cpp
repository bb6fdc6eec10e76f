// The failing environment itself: a walk over fault points proves nothing
// if the double fails the wrong call, counts one twice, or lets a call
// through after a crash.
#include "tests/fault_env.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "tests/test_support.h"

namespace {

using testsupport::Call;
using testsupport::FaultEnv;

TEST(FaultEnvTest, FailsExactlyTheChosenCalls) {
  testsupport::ScopedTempDir dir;
  testsupport::writeFile(dir.file("a"), "alpha");
  testsupport::writeFile(dir.file("b"), "beta");
  // Four opens, a b a b, each read once when it opened.
  struct Case {
    const char* name;
    std::function<void(FaultEnv&)> rule;
    std::vector<bool> opened;
    int fired;
  };
  const Case cases[] = {
      {"no rule", [](FaultEnv&) {}, {true, true, true, true}, 0},
      // The opens and reads interleave: call 3 is the second open.
      {"third call overall", [](FaultEnv& e) { e.failCall(3); }, {true, false, true, true}, 1},
      {"third open", [](FaultEnv& e) { e.failCall(Call::OpenForRead, 3); },
       {true, true, false, true}, 1},
      {"every open", [](FaultEnv& e) { e.failEvery(Call::OpenForRead); },
       {false, false, false, false}, 4},
      {"opens of b", [](FaultEnv& e) { e.failPath(Call::OpenForRead, "/b"); },
       {true, false, true, false}, 2},
      {"another kind", [](FaultEnv& e) { e.failEvery(Call::OpenForReplace); },
       {true, true, true, true}, 0},
      {"crash after the second open", [](FaultEnv& e) { e.crashAfter(Call::OpenForRead, 2); },
       {true, true, false, false}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FaultEnv env;
    c.rule(env);
    std::vector<bool> opened;
    int reads = 0;
    for (const char* name : {"a", "b", "a", "b"}) {
      platform::setLastError(0);
      std::unique_ptr<platform::SequentialFile> file;
      const base::Status status = env.openSequentialFile(dir.file(name).c_str(), &file);
      opened.push_back(status.ok());
      EXPECT_EQ(file != nullptr, status.ok());
      if (!status.ok()) {
        EXPECT_EQ(platform::getLastError(), platform::kErrorAccessDenied);
        continue;
      }
      char buffer[16];
      size_t got = 0;
      const base::Status read = file->read(buffer, sizeof buffer, &got);
      ++reads;
      // What a file opened through the double reads is the file's own.
      if (!env.crashed()) {
        EXPECT_TRUE(read.ok());
        EXPECT_EQ(std::string(buffer, got), name[0] == 'a' ? "alpha" : "beta");
      }
    }
    EXPECT_EQ(opened, c.opened);
    EXPECT_EQ(env.calls(Call::OpenForRead), 4);
    EXPECT_EQ(env.calls(Call::Read), reads);
    EXPECT_EQ(env.calls(), 4 + reads);
    EXPECT_EQ(env.faultsFired(), c.fired);
  }
}

// What a replacing file's writes and commit make of its target when one of
// them fails or the process dies among them.
TEST(FaultEnvTest, ReplacingFileKeepsItsTargetUnlessItsCommitRuns) {
  struct Case {
    const char* name;
    std::function<void(FaultEnv&)> rule;
    bool opened;
    std::vector<bool> appended;  // "new ", "file"
    bool committed;
    uint32_t error;  // left by the first failure
  };
  const Case cases[] = {
      {"no rule", [](FaultEnv&) {}, true, {true, true}, true, 0},
      {"open", [](FaultEnv& e) { e.failCall(Call::OpenForReplace, 1); }, false, {}, false, 5},
      {"first append", [](FaultEnv& e) { e.failCall(Call::Append, 1); }, true, {false, false},
       false, 112},
      {"second append", [](FaultEnv& e) { e.failCall(Call::Append, 2); }, true, {true, false},
       false, 112},
      {"commit", [](FaultEnv& e) { e.failEvery(Call::Commit); }, true, {true, true}, false, 112},
      {"crash after the first append", [](FaultEnv& e) { e.crashAfter(Call::Append, 1); }, true,
       {true, false}, false, 112},
      {"crash after the commit", [](FaultEnv& e) { e.crashAfter(Call::Commit, 1); }, true,
       {true, true}, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::ScopedTempDir dir;
    const std::string target = dir.file("dict.txt");
    testsupport::writeFile(target, "old");
    FaultEnv env;
    c.rule(env);
    platform::setLastError(0);
    uint32_t firstError = 0;
    {
      std::unique_ptr<platform::ReplacingFile> file;
      EXPECT_EQ(env.openReplacingFile(target.c_str(), &file).ok(), c.opened);
      EXPECT_EQ(file != nullptr, c.opened);
      if (file != nullptr) {
        std::vector<bool> appended;
        for (const char* part : {"new ", "file"}) {
          appended.push_back(file->append(part, 4).ok());
          if (!appended.back() && firstError == 0) firstError = platform::getLastError();
        }
        EXPECT_EQ(appended, c.appended);
        EXPECT_EQ(file->commit().ok(), c.committed);
        if (!c.committed && firstError == 0) firstError = platform::getLastError();
      } else {
        firstError = platform::getLastError();
      }
    }
    EXPECT_EQ(firstError, c.error);
    EXPECT_EQ(testsupport::readFile(target), c.committed ? "new file" : "old");
    if (env.crashed()) {
      // Nothing reaches the machine after the crash; the clock still runs.
      std::unique_ptr<platform::SequentialFile> file;
      EXPECT_FALSE(env.openSequentialFile(target.c_str(), &file).ok());
      EXPECT_GE(env.clockMilliseconds(), 0);
    }
  }
}

}  // namespace
