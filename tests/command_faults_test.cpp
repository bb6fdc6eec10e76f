// Whole commands run in this process while the environment fails: saves
// onto a full disk, and fault walks. A walk fails the first call of a kind,
// then the second, and so on until a run completes without the fault being
// reached; a crash walk does the same with the process taken to die right
// after the chosen call. After every run the command must have ended
// normally, said that the save failed where it did, and left the
// dictionary on disk byte for byte the old one or the whole new one.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "dictionary/token_dictionary.h"
#include "tests/fault_env.h"
#include "tests/test_support.h"

namespace {

using testsupport::Call;
using testsupport::FaultEnv;

class CommandFaultsTest : public testing::Test {
 protected:
  // Runs args in this process with env in force.
  std::string run(FaultEnv& env, const std::vector<std::string>& args) {
    platform::ScopedEnv scoped(&env);
    return testsupport::runCommandInProcess(args);
  }

  // The names in the work folder.
  std::set<std::string> workNames() const {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(work.path())) {
      names.insert(entry.path().filename().string());
    }
    return names;
  }

  testsupport::ScopedHostDir host;
  testsupport::ScopedTempDir work;
  const std::string spam = testsupport::sourceDir() + "/samples/spam";
  const std::string ham = testsupport::sourceDir() + "/samples/ham";
};

TEST_F(CommandFaultsTest, FullDiskKeepsTheOldDictionary) {
  struct Case {
    const char* name;
    std::string content;
    std::string report;  // the start of the report of the failed save
  };
  std::vector<Case> cases = {
      {"words.txt", "Token\t5000\t7000\r\nfree\t50\t5\r\nagenda\t3\t40\r\n",
       "Saving Dictionary Failed: cannot write " + work.file("words.txt") + "\n"},
  };
#ifndef _WIN32
  // The Windows XML component writes its files itself, out of the reach of
  // the environment.
  cases.push_back({"words.xml",
                   "<ELEMENTS><ENTRIES W=\"7000\" B=\"5000\"><E W=\"5\" B=\"50\">free</E>"
                   "</ENTRIES></ELEMENTS>",
                   "Error:\nCode = 80004005\n"});
#endif
  for (const Case& c : cases) {
    const std::string dictionary = work.file(c.name);
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"-m", dictionary, spam, ham}, {"-p", dictionary}}) {
      SCOPED_TRACE(std::string(c.name) + " " + args[0]);
      testsupport::writeFile(dictionary, c.content);
      FaultEnv env;
      env.failEvery(Call::Append);
      const std::string output = run(env, args);
      EXPECT_GT(env.faultsFired(), 0);
      EXPECT_NE(output.find(c.report), std::string::npos) << output;
      EXPECT_EQ(testsupport::readBytes(dictionary), c.content);
      // No temporary file is left beside it, nor the lock file.
      EXPECT_EQ(workNames(), (std::set<std::string>{c.name}));
    }
    std::remove(dictionary.c_str());
  }
}

TEST_F(CommandFaultsTest, CreateOverAnExistingTextDictionary) {
  const std::string dictionary = work.file("words.txt");
  const std::vector<std::string> args{"-c", dictionary, spam, ham};
  const std::string old = "Token\t100\t100\r\nold\t50\t50\r\n";
  const std::string failed = "Saving Dictionary Failed: cannot write " + dictionary + "\n";

  // Without a fault the run prints what the built tool prints and writes
  // the new dictionary.
  testsupport::writeFile(dictionary, old);
  FaultEnv clean;
  const std::string printed = run(clean, args);
  const std::string created = testsupport::readBytes(dictionary);
  ASSERT_NE(created, old);
  ASSERT_GT(clean.calls(Call::Commit), 0);
  testsupport::writeFile(dictionary, old);
  EXPECT_EQ(testsupport::maskTimes(printed),
            testsupport::maskTimes(testsupport::runTool(args, host.path())));
  EXPECT_EQ(testsupport::readBytes(dictionary), created);

  struct Walk {
    Call kind;
    bool crash;  // the process dies right after the call instead of the call failing
  };
  const Walk walks[] = {
      {Call::OpenForReplace, false}, {Call::Append, false}, {Call::Commit, false},
      {Call::OpenForReplace, true},  {Call::Append, true},  {Call::Commit, true},
  };
  int points = 0;
  for (const Walk& walk : walks) {
    for (int n = 1;; ++n) {
      SCOPED_TRACE(std::string(walk.crash ? "crash after " : "fail ") +
                   testsupport::callName(walk.kind) + " " + std::to_string(n));
      testsupport::writeFile(dictionary, old);
      FaultEnv env;
      if (walk.crash) {
        env.crashAfter(walk.kind, n);
      } else {
        env.failCall(walk.kind, n);
      }
      const std::string output = run(env, args);
      const std::string now = testsupport::readBytes(dictionary);
      if (env.faultsFired() == 0 && !env.crashed()) {
        EXPECT_GT(n, 1) << "the run made no such call";
        EXPECT_EQ(now, created);
        break;
      }
      ++points;
      EXPECT_NE(output.find("\nDictionary Creation Completed:\n"), std::string::npos) << output;
      EXPECT_TRUE(now == old || now == created) << "a dictionary of " << now.size() << " bytes";
      // A crash after the commit has nothing to report: the new file is in
      // place.
      const bool reported = output.find(failed) != std::string::npos;
      EXPECT_EQ(reported, !walk.crash || now == old) << output;
    }
  }
  RecordProperty("faultPoints", points);
  std::printf("Fault points walked: %d\n", points);
}

}  // namespace
