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
    testsupport::ScopedEnv scoped(&env);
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

// A command that changes a dictionary and cannot have its lock says so in
// one line and changes nothing: it never goes on without the lock, since a
// run that does can lose what another trains at the same time.
TEST_F(CommandFaultsTest, ALockThatCannotBeHadChangesNothing) {
  if (!testsupport::ownsToolRegistry()) GTEST_SKIP() << "the registry is not the tests' own";
  // In training mode scoring and verification write the dictionary back too.
  testsupport::setFilterSetting(host.path(), "Bayesian Training Mode", 1);
  const std::string dictionary = work.file("words.txt");
  const std::string message = work.file("offer.eml");
  const std::string old = "Token\t5\t7\ncheap\t9\t1\noffer\t4\t0\n";
  const std::string refused =
      "Dictionary not locked: cannot open " + work.file(".words.txt.lock") + ", nothing done\n";
  struct Case {
    std::vector<std::string> args;
    std::string heading;  // the line the command starts with
  };
  const Case cases[] = {
      {{"-c", dictionary, spam, ham},
       "Creating " + dictionary + " from Spam=" + spam + " and NoSpam=" + ham + "\n"},
      {{"-m", dictionary, spam, ham},
       "Merge " + dictionary + " from Spam=" + spam + " and NoSpam=" + ham + "\n"},
      {{"-p", dictionary}, "Prune " + dictionary + " \n"},
      {{"-s", dictionary, message}, "Testing " + message + " against dictionary " + dictionary + "\n"},
      {{"-v", dictionary, ham}, "Verify " + dictionary + " against directory =" + ham + "\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0]);
    testsupport::writeFile(dictionary, old);
    testsupport::writeFile(message, "Subject: cheap offer\n\ncheap\n");
    FaultEnv env;
    env.failEvery(Call::Lock);
    EXPECT_EQ(run(env, c.args), testsupport::banner() + c.heading + refused);
    EXPECT_EQ(testsupport::readBytes(dictionary), old);
    EXPECT_EQ(workNames(), (std::set<std::string>{"offer.eml", "words.txt"}));
  }
}

// An environment that keeps the path of every file opened for replacing.
class ReplacingRecorder : public FaultEnv {
 public:
  base::Status openReplacingFile(const char* path, std::unique_ptr<platform::ReplacingFile>* result,
                                 platform::NewFileWriters writers) override {
    replaced.push_back(path);
    return FaultEnv::openReplacingFile(path, result, writers);
  }
  std::vector<std::string> replaced;
};

// The cleanse (of a prune, or of a merge whose training fills the table)
// saves the purged dictionary and loads it back. It does that through a
// private file: the dictionary's path is replaced only by the command's own
// final save, so that no reader ever sees a dictionary half trained, and a
// run cut off after a cleanse leaves the old dictionary for the next run to
// train into, without counting any message twice.
class CleanseTest : public CommandFaultsTest {
 protected:
  struct Case {
    std::string name;
    std::vector<std::string> args;
    std::string old;  // the dictionary before the command
  };

  std::vector<Case> cases() {
    std::vector<Case> list;
    const std::string text = work.file("words.txt");
    list.push_back({"prune text", {"-p", text},
                    "Token\t4\t3\ncheap\t5\t0\nrare\t1\t0\neven\t2\t2\npills\t3\t0\n"});
#ifndef _WIN32
    // The Windows XML component writes its files itself, out of the reach of
    // the environment.
    list.push_back({"prune XML", {"-p", work.file("words.xml")},
                    "<ELEMENTS><ENTRIES W=\"3\" B=\"4\"><E W=\"0\" B=\"5\">cheap</E>"
                    "<E W=\"1\" B=\"0\">rare</E><E W=\"0\" B=\"3\">pills</E></ENTRIES></ELEMENTS>"});
#endif
    // A dictionary a few rows short of the table's size, most of them rare
    // enough to be purged: the merge's training fills the table and
    // cleanses it.
    std::string full = "Token\t10\t10\nstrong\t9\t9\n";
    char row[64];
    for (int i = 0; i < kDictionaryRows - 12; ++i) {
      std::snprintf(row, sizeof row, "rare%06d\t1\t0\n", i);
      full += row;
    }
    list.push_back({"merge that fills the table", {"-m", text, mergeSpam, mergeHam}, full});
    return list;
  }

  void SetUp() override {
    testsupport::makeDir(mergeSpam);
    testsupport::makeDir(mergeHam);
    // Fifteen words of their own in each message.
    for (const char* name : {"a", "b", "c"}) {
      std::string body = "Subject: offer\n\n";
      for (int i = 0; i < 15; ++i) body += std::string(name) + "word" + std::to_string(i) + " ";
      testsupport::writeFile((name[0] == 'c' ? mergeHam : mergeSpam) + "/" + name + ".eml",
                             body + "\n");
    }
  }

  std::string dictionaryOf(const Case& c) const { return c.args[1]; }

  // The work folder holds the dictionary and nothing else; the dictionary
  // goes, for the next case.
  void expectOnlyTheDictionary(const Case& c) {
    const std::string name = std::filesystem::path(dictionaryOf(c)).filename().string();
    EXPECT_EQ(workNames(), (std::set<std::string>{name, "merge"}));
    std::remove(dictionaryOf(c).c_str());
  }

  const std::string mergeSpam = work.file("merge/spam");
  const std::string mergeHam = work.file("merge/ham");
};

TEST_F(CleanseTest, OnlyTheFinalSaveReplacesTheDictionary) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    const std::string dictionary = dictionaryOf(c);
    testsupport::writeFile(dictionary, c.old);
    ReplacingRecorder env;
    const std::string output = run(env, c.args);
    EXPECT_NE(output.find("Clensing Dictionary\n"), std::string::npos) << output;
    ASSERT_FALSE(env.replaced.empty());
    EXPECT_EQ(env.replaced.back(), dictionary);
    // The cleanse's save went to a hidden file beside the dictionary.
    for (size_t i = 0; i + 1 < env.replaced.size(); ++i) {
      EXPECT_EQ(std::filesystem::path(env.replaced[i]).parent_path(),
                std::filesystem::path(dictionary).parent_path());
      EXPECT_EQ(std::filesystem::path(env.replaced[i]).filename().string()[0], '.')
          << env.replaced[i];
    }
    expectOnlyTheDictionary(c);
  }
}

TEST_F(CleanseTest, ARunCutOffAfterTheCleanseLeavesTheOldDictionary) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    const std::string dictionary = dictionaryOf(c);
    testsupport::writeFile(dictionary, c.old);
    FaultEnv clean;
    run(clean, c.args);
    const std::string whole = testsupport::readBytes(dictionary);

    // Cut off right after the cleanse's save was put in place.
    testsupport::writeFile(dictionary, c.old);
    FaultEnv env;
    env.crashAfter(Call::Commit, 1);
    run(env, c.args);
    ASSERT_TRUE(env.crashed());
    EXPECT_EQ(testsupport::readBytes(dictionary), c.old);
    // The command run again gives what one run gives, whatever the run cut
    // off left behind.
    FaultEnv again;
    run(again, c.args);
    EXPECT_EQ(testsupport::readBytes(dictionary), whole);
    expectOnlyTheDictionary(c);
  }
}

// A cleanse whose save fails has nothing to load back: it keeps the
// dictionary it has, trained rows and all, rather than lose them to an
// empty or an old one. A copy that an earlier run cut off left behind is
// never loaded in its place.
TEST_F(CleanseTest, ACleanseWhoseSaveFailsLosesNothing) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    const std::string dictionary = dictionaryOf(c);
    const std::string leftover = work.file("." + std::filesystem::path(dictionary).filename().string() + ".cleanse");
    testsupport::writeFile(dictionary, c.old);
    FaultEnv clean;
    run(clean, c.args);
    const std::string whole = testsupport::readBytes(dictionary);

    testsupport::writeFile(dictionary, c.old);
    testsupport::writeFile(leftover, c.old.substr(0, c.old.find('\n') + 1));
    FaultEnv env;
    env.failCall(Call::Commit, 1);
    const std::string output = run(env, c.args);
    EXPECT_EQ(env.faultsFired(), 1);
    const std::string now = testsupport::readBytes(dictionary);
    if (c.args[0] == "-p") {
      // Pruned all the same by the prune's own save.
      EXPECT_EQ(now, whole);
    } else {
      // Every message is counted; a few occurrences met a full table.
      EXPECT_EQ(now.substr(0, now.find('\n')), whole.substr(0, whole.find('\n')));
      EXPECT_NE(testsupport::readFile(dictionary).find("\nstrong\t9\t9\n"), std::string::npos);
    }
    expectOnlyTheDictionary(c);
  }
}

}  // namespace
