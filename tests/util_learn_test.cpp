// cvspamutil learn and forget: single messages trained into a dictionary
// and taken out again, exactly.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "dictionary/storage.h"
#include "dictionary/token_dictionary.h"
#include "platform/platform.h"
#include "winservices/com.h"
#include "tests/fault_env.h"
#include "tests/test_support.h"

namespace {

using testsupport::Call;
using testsupport::fileExists;
using testsupport::makeDir;
using testsupport::readBytes;
using testsupport::runUtilityInProcess;
using testsupport::writeFile;

std::string sampleName(const char* kind, int n) {
  char name[32];
  std::snprintf(name, sizeof name, "%s-%03d.eml", kind, n);
  return name;
}

std::string sample(const char* kind, int n) {
  return readBytes(testsupport::sourceDir() + "/samples/" + kind + "/" + sampleName(kind, n));
}

// What a load of the dictionary at path gives: its totals and every row it
// takes, in token order. The XML loader leaves out rows of two occurrences
// or fewer, so an XML dictionary is compared by this, not by its bytes.
std::string loadedContent(const std::string& path) {
  testsupport::resetProcessDictionary();
  winservices::coInitializeEx(nullptr, winservices::kCoInitMultithreaded);
  std::snprintf(tokenDictionary.dictionaryPath, sizeof tokenDictionary.dictionaryPath, "%s",
                path.c_str());
  base::SilentReporter silent;
  loadDictionary(tokenDictionary, silent);
  std::map<std::string, std::string> rows;
  for (int32_t row = 0; row < tokenDictionary.entryCount; ++row) {
    const DictionaryEntry& entry = tokenDictionary.entries[row];
    if (entry.live != 1) continue;
    rows[entry.tokenText] = std::to_string(entry.hamCount) + " " + std::to_string(entry.spamCount);
  }
  std::string content = "totals " + std::to_string(tokenDictionary.hamMessageTotal) + " " +
                        std::to_string(tokenDictionary.spamMessageTotal) + "\n";
  for (const auto& row : rows) content += row.first + "\t" + row.second + "\n";
  testsupport::resetProcessDictionary();
  freeDictionaryMemory(tokenDictionary);
  winservices::coUninitialize();
  return content;
}

// Mail beside the dictionaries: spam and ham folders with the samples 1 to
// 9 (trained into the dictionary), and "new" with ham 10 to 12, which are
// not.
class UtilLearnTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* kind : {"spam", "ham"}) {
      makeDir(dir_.file(kind));
      for (int n = 1; n <= 9; ++n) {
        writeFile(dir_.file(std::string(kind) + "/" + sampleName(kind, n)), sample(kind, n));
      }
    }
    makeDir(dir_.file("new"));
    for (int n = 10; n <= 12; ++n) writeFile(message(n), sample("ham", n));
    makeDir(dir_.file("dicts"));
  }

  std::string path(const std::string& name) const { return dir_.file(name); }
  std::string message(int n) const { return dir_.file("new/" + sampleName("ham", n)); }
  std::string dict(const std::string& name) const { return dir_.file("dicts/" + name); }
  std::string record(const std::string& name) const { return dir_.file("dicts/." + name + ".learned"); }

  void create(const std::string& name) {
    const auto run = runUtilityInProcess({"train", "--create", dict(name), path("spam"), path("ham")});
    ASSERT_EQ(run.status, 0) << run.err;
  }

  testsupport::UtilityRun util(const std::vector<std::string>& args) {
    return runUtilityInProcess(args);
  }

  testsupport::ScopedHostDir host_;
  testsupport::ScopedTempDir dir_;
};

// Learn then forget gives the dictionary back: byte for byte in text, by
// what a load reads in XML; for one message, several, and messages
// learned in one run and forgotten one at a time in another order.
TEST_F(UtilLearnTest, LearnThenForgetGivesTheDictionaryBack) {
  struct Case {
    const char* name;
    std::vector<std::vector<int>> learnRuns;
    std::vector<std::vector<int>> forgetRuns;
  };
  const Case cases[] = {
      {"one message", {{10}}, {{10}}},
      {"several in one run", {{10, 11, 12}}, {{10, 11, 12}}},
      {"learned together, forgotten one by one", {{10, 11, 12}}, {{12}, {10}, {11}}},
      {"learned one by one, forgotten together", {{11}, {10}, {12}}, {{10, 11, 12}}},
  };
  for (const char* file : {"words.txt", "words.xml"}) {
    const bool text = std::string(file) == "words.txt";
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(file) + ": " + c.name);
      create(file);
      const std::string before = readBytes(dict(file));
      const std::string beforeContent = loadedContent(dict(file));
      for (const auto& messages : c.learnRuns) {
        std::vector<std::string> args = {"learn", "--spam", dict(file)};
        for (int n : messages) args.push_back(message(n));
        const auto run = util(args);
        ASSERT_EQ(run.status, 0) << run.err;
      }
      EXPECT_NE(loadedContent(dict(file)), beforeContent);
      for (const auto& messages : c.forgetRuns) {
        std::vector<std::string> args = {"forget", dict(file)};
        for (int n : messages) args.push_back(message(n));
        const auto run = util(args);
        ASSERT_EQ(run.status, 0) << run.err;
      }
      if (text) {
        EXPECT_EQ(readBytes(dict(file)), before);
      }
      EXPECT_EQ(loadedContent(dict(file)), beforeContent);
      // Nothing is on record any more.
      EXPECT_FALSE(fileExists(record(file)));
    }
  }
}

// A message learned as ham and then as spam ends as if it had been learned
// as spam only; learned again as spam it is skipped, and nothing changes.
TEST_F(UtilLearnTest, ReclassifiesAndSkips) {
  create("direct.txt");
  create("twice.txt");
  ASSERT_EQ(util({"learn", "--spam", dict("direct.txt"), message(10), message(11)}).status, 0);
  ASSERT_EQ(util({"learn", "--ham", dict("twice.txt"), message(10), message(11)}).status, 0);
  const auto reclassified = util({"learn", "--spam", dict("twice.txt"), message(10), message(11)});
  ASSERT_EQ(reclassified.status, 0) << reclassified.err;
  EXPECT_NE(reclassified.out.find("2 learned as spam (2 of them reclassified)"), std::string::npos)
      << reclassified.out;
  EXPECT_EQ(readBytes(dict("twice.txt")), readBytes(dict("direct.txt")));
  EXPECT_EQ(readBytes(record("twice.txt")), readBytes(record("direct.txt")));

  const std::string learned = readBytes(dict("twice.txt"));
  const std::string records = readBytes(record("twice.txt"));
  const auto again = util({"learn", "--spam", dict("twice.txt"), message(10)});
  EXPECT_EQ(again.status, 0) << again.err;
  EXPECT_NE(again.out.find("learned as spam already"), std::string::npos) << again.out;
  EXPECT_EQ(readBytes(dict("twice.txt")), learned);
  EXPECT_EQ(readBytes(record("twice.txt")), records);

  // The same message twice in one run is learned once.
  create("dup.txt");
  ASSERT_EQ(util({"learn", "--spam", dict("dup.txt"), message(10), message(11)}).status, 0);
  create("dup2.txt");
  ASSERT_EQ(util({"learn", "--spam", dict("dup2.txt"), message(10), message(11), message(10)})
                .status,
            0);
  EXPECT_EQ(readBytes(dict("dup2.txt")), readBytes(dict("dup.txt")));
}

// A message without a record is refused unless --as says how it was
// trained; then its counts are those training adds: mail trained by a
// merge comes back out to the dictionary there was before it.
TEST_F(UtilLearnTest, ForgetsMailWithoutARecordOnlyWhenTold) {
  create("words.txt");
  const std::string before = readBytes(dict("words.txt"));
  makeDir(path("one-spam"));
  makeDir(path("one-ham"));
  writeFile(path("one-spam/a.eml"), sample("ham", 10));
  writeFile(path("one-ham/b.eml"), sample("ham", 11));
  const auto merged = runUtilityInProcess(
      {"train", "--merge", "--force", dict("words.txt"), path("one-spam"), path("one-ham")});
  ASSERT_EQ(merged.status, 0) << merged.err;
  const std::string afterMerge = readBytes(dict("words.txt"));

  const auto refused = util({"forget", dict("words.txt"), path("one-spam/a.eml")});
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.err.find("not learned into"), std::string::npos) << refused.err;
  EXPECT_NE(refused.err.find("left as it was"), std::string::npos) << refused.err;
  EXPECT_EQ(readBytes(dict("words.txt")), afterMerge);
  EXPECT_FALSE(fileExists(record("words.txt")));

  ASSERT_EQ(util({"forget", "--as", "spam", dict("words.txt"), path("one-spam/a.eml")}).status, 0);
  ASSERT_EQ(util({"forget", "--as", "ham", dict("words.txt"), path("one-ham/b.eml")}).status, 0);
  EXPECT_EQ(readBytes(dict("words.txt")), before);
}

// Counts and totals never go below 0, whatever --as takes out, and the
// rows that reach 0 and 0 go.
TEST_F(UtilLearnTest, CountsNeverGoBelowZero) {
  // Rows are "token, spam count, ham count"; the header gives the totals
  // in the same order.
  writeFile(path("dicts/small.txt"), "Token\t1\t1\nHelpdesk\t0\t1\nkeepme\t2\t4\n");
  const auto run = util({"forget", "--as", "ham", path("dicts/small.txt"), message(10), message(11)});
  ASSERT_EQ(run.status, 0) << run.err;
#ifdef _WIN32
  // A text dictionary is saved with the system's line ends.
  EXPECT_EQ(readBytes(path("dicts/small.txt")), "Token\t1\t0\r\nkeepme\t2\t4\r\n");
#else
  EXPECT_EQ(readBytes(path("dicts/small.txt")), "Token\t1\t0\nkeepme\t2\t4\n");
#endif
}

// A dictionary that cannot be written, a message that cannot be read, or a
// missing dictionary: exit 1 with the reason, and nothing written.
TEST_F(UtilLearnTest, FailuresLeaveEverythingAsItWas) {
  create("words.txt");
  ASSERT_EQ(util({"learn", "--ham", dict("words.txt"), message(12)}).status, 0);
  const std::string before = readBytes(dict("words.txt"));
  const std::string records = readBytes(record("words.txt"));
  const std::string digests = readBytes(path("dicts/.words.txt.digests"));
  const std::vector<std::string> names = testsupport::namesIn(path("dicts"));
  struct Case {
    const char* name;
    std::vector<std::string> args;
    testsupport::Call call;
    const char* failPath;  // a path ending whose calls of that kind fail, or null
    const char* reason;
  };
  const Case cases[] = {
      {"learn: dictionary not written", {"learn", "--spam", dict("words.txt"), message(10)},
       Call::OpenForReplace, "words.txt", "could not be written"},
      {"learn: record not written", {"learn", "--spam", dict("words.txt"), message(10)},
       Call::OpenForReplace, ".learned", "record of learned messages cannot be written"},
      {"learn: digests not written", {"learn", "--spam", dict("words.txt"), message(10)},
       Call::OpenForReplace, ".digests", "digests of the messages trained cannot be recorded"},
      {"forget: digests not written", {"forget", dict("words.txt"), message(12)},
       Call::OpenForReplace, ".digests", "digests of the messages trained cannot be recorded"},
      {"forget: dictionary not written", {"forget", dict("words.txt"), message(12)},
       Call::OpenForReplace, "words.txt", "could not be written"},
      // The last message forgotten: the record goes.
      {"forget: record not removed", {"forget", dict("words.txt"), message(12)}, Call::Remove,
       ".learned", "record of learned messages cannot be written"},
      {"message missing", {"learn", "--spam", dict("words.txt"), message(10), path("nope.eml")},
       Call::OpenForRead, nullptr, "no such message"},
      {"no dictionary", {"learn", "--spam", dict("none.txt"), message(10)},
       Call::OpenForRead, nullptr, "no such dictionary"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::FaultEnv env;
    if (c.failPath != nullptr) env.failPath(c.call, c.failPath);
    testsupport::UtilityRun run;
    {
      testsupport::ScopedEnv scoped(&env);
      run = util(c.args);
    }
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find(c.reason), std::string::npos) << run.err;
    EXPECT_EQ(readBytes(dict("words.txt")), before);
    EXPECT_EQ(readBytes(record("words.txt")), records);
    EXPECT_EQ(readBytes(path("dicts/.words.txt.digests")), digests);
    EXPECT_EQ(testsupport::namesIn(path("dicts")), names);
  }
#ifndef _WIN32
  // A read-only dictionary, as a user without the right to change it has it.
  ASSERT_EQ(chmod(dict("words.txt").c_str(), 0444), 0);
  const auto readOnly = util({"learn", "--spam", dict("words.txt"), message(10)});
  chmod(dict("words.txt").c_str(), 0644);
  EXPECT_EQ(readOnly.status, 1);
  EXPECT_NE(readOnly.err.find("could not be written"), std::string::npos) << readOnly.err;
  EXPECT_EQ(readBytes(dict("words.txt")), before);
  EXPECT_EQ(readBytes(record("words.txt")), records);
#endif
}

// A restore puts back the record of learned messages that goes with the
// backup, or none when the backup had none, so that forget never takes out
// what the restored dictionary does not hold; the backups carry their
// records as they move.
TEST_F(UtilLearnTest, RestorePutsBackTheRecordOfTheBackup) {
  create("words.txt");
  const std::string trained = readBytes(dict("words.txt"));
  ASSERT_EQ(util({"learn", "--spam", dict("words.txt"), message(10)}).status, 0);
  const std::string oneLearned = readBytes(dict("words.txt"));
  const std::string oneRecord = readBytes(record("words.txt"));
  ASSERT_EQ(util({"learn", "--spam", dict("words.txt"), message(11)}).status, 0);
  const std::string twoLearned = readBytes(dict("words.txt"));
  const std::string twoRecords = readBytes(record("words.txt"));
  // Backups: 1 has message 10 learned, 2 none.

  auto restore = [&](const std::string& number) {
    const auto run = util({"restore", dict("words.txt"), number});
    ASSERT_EQ(run.status, 0) << run.err;
  };
  restore("1");
  EXPECT_EQ(readBytes(dict("words.txt")), oneLearned);
  EXPECT_EQ(readBytes(record("words.txt")), oneRecord);
  // Message 11 is not in the dictionary restored: nothing of it is taken out.
  const auto refused = util({"forget", dict("words.txt"), message(11)});
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.err.find("not learned into"), std::string::npos) << refused.err;
  EXPECT_EQ(readBytes(dict("words.txt")), oneLearned);

  // Backups now: 1 the two learned, 2 message 10, 3 none.
  restore("3");
  EXPECT_EQ(readBytes(dict("words.txt")), trained);
  EXPECT_FALSE(fileExists(record("words.txt")));

  // Backups now: 1 none, 2 the two learned...
  restore("2");
  EXPECT_EQ(readBytes(dict("words.txt")), twoLearned);
  EXPECT_EQ(readBytes(record("words.txt")), twoRecords);
  ASSERT_EQ(util({"forget", dict("words.txt"), message(10), message(11)}).status, 0);
  EXPECT_EQ(readBytes(dict("words.txt")), trained);
}

// Commands that replace a dictionary whole leave no record that does not
// go with it: train --create starts without one, train --merge keeps it,
// and convert carries the source's to the target in place of the target's.
TEST_F(UtilLearnTest, ReplacingADictionaryLeavesNoStaleRecord) {
  // Message 10 learned into words.txt, message 11 into the XML target.
  auto start = [&] {
    create("words.txt");
    ASSERT_EQ(util({"learn", "--spam", dict("words.txt"), message(10)}).status, 0);
    create("target.xml");
    ASSERT_EQ(util({"learn", "--spam", dict("target.xml"), message(11)}).status, 0);
  };

  start();
  const auto created = util({"train", "--create", "--force", dict("words.txt"), path("spam"),
                             path("ham")});
  ASSERT_EQ(created.status, 0) << created.err;
  EXPECT_FALSE(fileExists(record("words.txt")));
  const std::string recreated = readBytes(dict("words.txt"));
  EXPECT_EQ(util({"forget", dict("words.txt"), message(10)}).status, 1);
  EXPECT_EQ(readBytes(dict("words.txt")), recreated);

  // cvspamcmd's own creation makes a new dictionary too.
  start();
  testsupport::runCommandInProcess({"-c", dict("words.txt"), path("spam"), path("ham")});
  EXPECT_FALSE(fileExists(record("words.txt")));
  const std::string createdByTheTool = readBytes(dict("words.txt"));
  EXPECT_EQ(util({"forget", dict("words.txt"), message(10)}).status, 1);
  EXPECT_EQ(readBytes(dict("words.txt")), createdByTheTool);

  start();
  const std::string records = readBytes(record("words.txt"));
  makeDir(path("one-spam"));
  makeDir(path("one-ham"));
  writeFile(path("one-spam/a.eml"), sample("spam", 12));
  writeFile(path("one-ham/b.eml"), sample("ham", 12));
  const auto merged = util({"train", "--merge", "--force", dict("words.txt"), path("one-spam"),
                            path("one-ham")});
  ASSERT_EQ(merged.status, 0) << merged.err;
  EXPECT_EQ(readBytes(record("words.txt")), records);
  EXPECT_EQ(util({"forget", dict("words.txt"), message(10)}).status, 0);

  start();
  const auto converted = util({"convert", "--force", dict("words.txt"), dict("target.xml")});
  ASSERT_EQ(converted.status, 0) << converted.err;
  // Message 11 was the target's own: it is not in what replaced it.
  EXPECT_EQ(util({"forget", dict("target.xml"), message(11)}).status, 1);
  const auto forgotten = util({"forget", dict("target.xml"), message(10)});
  EXPECT_EQ(forgotten.status, 0) << forgotten.err;
  // What is left is the trained dictionary without message 10.
  ASSERT_EQ(util({"forget", dict("words.txt"), message(10)}).status, 0);
  ASSERT_EQ(util({"convert", "--force", dict("words.txt"), dict("plain.xml")}).status, 0);
  EXPECT_EQ(loadedContent(dict("target.xml")), loadedContent(dict("plain.xml")));
}

// Learned mail is in the digests that train reads to warn of mail trained
// twice, and forgotten mail is out of them again.
TEST_F(UtilLearnTest, LearnedMailIsTrainedMailToAMerge) {
  create("words.txt");
  const std::string digests = readBytes(path("dicts/.words.txt.digests"));
  makeDir(path("again-spam"));
  makeDir(path("again-ham"));
  writeFile(path("again-spam/a.eml"), sample("ham", 10));
  writeFile(path("again-ham/b.eml"), sample("ham", 12));
  const auto merge = [&] {
    return util({"train", "--merge", "--dry-run", dict("words.txt"), path("again-spam"),
                 path("again-ham")});
  };

  ASSERT_EQ(util({"learn", "--ham", dict("words.txt"), message(10)}).status, 0);
  auto warned = merge();
  EXPECT_NE(warned.out.find("1 of 2 messages were trained into"), std::string::npos)
      << warned.out;
  // Reclassified, it is still trained mail.
  ASSERT_EQ(util({"learn", "--spam", dict("words.txt"), message(10)}).status, 0);
  warned = merge();
  EXPECT_NE(warned.out.find("1 of 2 messages were trained into"), std::string::npos)
      << warned.out;

  ASSERT_EQ(util({"forget", dict("words.txt"), message(10)}).status, 0);
  EXPECT_EQ(readBytes(path("dicts/.words.txt.digests")), digests);
  EXPECT_EQ(merge().out.find("were trained into"), std::string::npos);
}

#ifndef _WIN32
// "-" reads the message from standard input: learned from a pipe and
// forgotten as a file, or the other way round, it is the same message.
TEST_F(UtilLearnTest, StandardInputIsOneMessage) {
  create("words.txt");
  const std::string before = readBytes(dict("words.txt"));
  auto pipeInto = [&](const std::string& args, const std::string& input) {
    const std::string command = "CVSPAM_HOST_DIR='" + host_.path() + "' '" CVSPAM_UTIL_BINARY "' " +
                                args + " < '" + input + "' > /dev/null 2>&1";
    return std::system(command.c_str());
  };
  EXPECT_EQ(pipeInto("learn --spam '" + dict("words.txt") + "' -", message(10)), 0);
  EXPECT_EQ(pipeInto("learn --spam '" + dict("words.txt") + "'", message(11)), 0);
  EXPECT_NE(readBytes(dict("words.txt")), before);
  ASSERT_EQ(util({"forget", dict("words.txt"), message(10)}).status, 0);
  EXPECT_EQ(pipeInto("forget '" + dict("words.txt") + "' -", message(11)), 0);
  EXPECT_EQ(readBytes(dict("words.txt")), before);
  // An empty standard input is no message.
  writeFile(path("empty"), "");
  EXPECT_NE(pipeInto("learn --spam '" + dict("words.txt") + "' -", path("empty")), 0);
  EXPECT_EQ(readBytes(dict("words.txt")), before);
}
#endif

}  // namespace
