// The anomaly walk: every command, with a text and an XML dictionary, run in
// this process while the environment fails each of its calls in turn (the
// first open, then the second, ... every read, write, commit, rename,
// removal, lock, listing, registry read and write, and allocation), and
// again with the process taken to die right after each call that writes.
// After every fault the command must end as commands end (its last line,
// or the one line that says the lock cannot be had), leave no temporary
// or lock file behind, and leave the dictionary on disk byte for byte the
// old one or a whole dictionary that loads back without a fault.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "tests/fault_env.h"
#include "tests/test_support.h"

namespace {

using testsupport::Call;
using testsupport::FaultEnv;

// The most calls of one kind a walk fails; of a command that makes more (a
// run over a full table reads and writes it in many pieces) calls spread
// evenly over the run are failed, the last one among them.
constexpr int kMostPointsPerKind = 40;

struct Command {
  const char* name;
  const char* dictionary;        // file name in the work folder
  std::vector<std::string> tail;  // arguments after the dictionary, with @spam, @ham
  const char* option;
  const char* lastLine;  // how the command's output ends without a fault
  bool changesDictionary;
  int bigRows;  // rows of the old dictionary; a large one fills the table
};

// Names the case, so that a test's listing shows no raw bytes.
void PrintTo(const Command& c, std::ostream* os) { *os << c.name; }

class AnomalyWalkTest : public testing::TestWithParam<Command> {
 protected:
  std::string run(FaultEnv& env, const std::vector<std::string>& args) {
    testsupport::ScopedEnv scoped(&env);
    return testsupport::runCommandInProcess(args);
  }

  std::vector<std::string> argsOf(const Command& c, const std::string& dictionary) const {
    std::vector<std::string> args{c.option, dictionary};
    for (const std::string& arg : c.tail) {
      args.push_back(arg == "@spam" ? spam : arg == "@ham" ? ham : arg == "@message" ? message : arg);
    }
    return args;
  }

  // The dictionary a command starts from: a few rows, or a table's worth.
  std::string oldDictionary(const Command& c) const {
    const bool xml = std::string(c.dictionary).find(".xml") != std::string::npos;
    std::string rows;
    const int count = c.bigRows > 0 ? c.bigRows : 3;
    for (int i = 0; i < count; ++i) {
      const std::string token = "token" + std::to_string(i);
      const int ham = i % 7 + 1;
      const int spamCount = i % 5 + 2;
      rows += xml ? "<E W=\"" + std::to_string(ham) + "\" B=\"" + std::to_string(spamCount) +
                        "\">" + token + "</E>"
                  : token + "\t" + std::to_string(spamCount) + "\t" + std::to_string(ham) + "\n";
    }
    return xml ? "<ELEMENTS><ENTRIES W=\"40\" B=\"30\">" + rows + "</ENTRIES></ELEMENTS>"
               : "Token\t30\t40\n" + rows;
  }

  // Anything but the dictionary itself and the message left in the work
  // folder: a temporary file, a lock file, a cleanse's copy.
  std::vector<std::string> leftovers(const std::string& dictionaryName) const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(work.path())) {
      const std::string name = entry.path().filename().string();
      if (name != dictionaryName && name != "offer.eml") names.push_back(name);
    }
    return names;
  }

  // True when the file at path is a whole dictionary: a run that loads it
  // says nothing of a fault.
  bool loadsWhole(const std::string& path) {
    FaultEnv clean;
    const std::string output = run(clean, {"-s", path, message});
    return output.find("Failed") == std::string::npos &&
           output.find("Error:") == std::string::npos &&
           output.find("not a") == std::string::npos;
  }

  testsupport::ScopedHostDir host;
  testsupport::ScopedTempDir work;
  const std::string spam = testsupport::sourceDir() + "/samples/spam";
  const std::string ham = testsupport::sourceDir() + "/samples/ham";
  const std::string message = work.file("offer.eml");
};

TEST_P(AnomalyWalkTest, EveryFaultLeavesTheOldOrAWholeNewDictionary) {
  const Command& c = GetParam();
  const std::string dictionary = work.file(c.dictionary);
  const std::vector<std::string> args = argsOf(c, dictionary);
  const std::string old = oldDictionary(c);
  testsupport::writeFile(message, "Subject: cheap offer\n\ncheap pills offer today\n");
  const std::string refusedLock = "Dictionary not locked: cannot open ";

  // A run without a fault: the calls it makes, kind by kind.
  testsupport::writeFile(dictionary, old);
  FaultEnv counting;
  const std::string clean = run(counting, args);
  ASSERT_NE(clean.find(c.lastLine), std::string::npos) << clean;
  // A merge onto a full table cleanses it on the way.
  if (c.bigRows > 0) {
    ASSERT_NE(clean.find("Clensing Dictionary\n"), std::string::npos);
  }
  const std::string cleanResult = testsupport::readBytes(dictionary);
  if (!c.changesDictionary) {
    EXPECT_EQ(cleanResult, old);
  }

  int points = 0;
  for (int k = 0; k < testsupport::kCallKinds; ++k) {
    const Call kind = static_cast<Call>(k);
    const int made = counting.calls(kind);
    const bool writes = kind == Call::OpenForReplace || kind == Call::Append ||
                        kind == Call::Commit || kind == Call::Remove || kind == Call::RegWrite;
    for (const bool crash : {false, true}) {
      if (crash && !writes) continue;
      // Each run over a full table takes a while: fewer points of each kind.
      const int most = c.bigRows > 0 ? kMostPointsPerKind / 5 : kMostPointsPerKind;
      const int stride = made <= most ? 1 : (made + most - 1) / most;
      for (int n = stride == 1 ? 1 : made % stride + stride; n <= made; n += stride) {
        SCOPED_TRACE(std::string(crash ? "crash after " : "fail ") +
                     testsupport::callName(kind) + " " + std::to_string(n));
        testsupport::writeFile(dictionary, old);
        FaultEnv env;
        if (crash) {
          env.crashAfter(kind, n);
        } else {
          env.failCall(kind, n);
        }
        const std::string output = run(env, args);
        if (env.faultsFired() == 0 && !env.crashed()) continue;
        ++points;
        // The command ended as commands end, or said why it did nothing.
        const bool ended = output.find(c.lastLine) != std::string::npos ||
                           output.find(refusedLock) != std::string::npos;
        EXPECT_TRUE(ended) << output;
        // A failed save of the dictionary says so.
        const std::string now = testsupport::readBytes(dictionary);
        if (!crash && now == old && cleanResult != old &&
            (kind == Call::Append || kind == Call::Commit || kind == Call::OpenForReplace)) {
          EXPECT_TRUE(output.find("Saving Dictionary Failed") != std::string::npos ||
                      output.find("Error:") != std::string::npos ||
                      output.find(refusedLock) != std::string::npos)
              << output;
        }
        // Byte for byte the old dictionary, or a whole one.
        if (now != old && now != cleanResult) {
          EXPECT_TRUE(loadsWhole(dictionary)) << "a dictionary of " << now.size() << " bytes";
        }
        if (!c.changesDictionary) {
          EXPECT_EQ(now, old);
        }
        // A run that dies can leave its lock file and a cleanse's copy,
        // hidden, which the next run removes; a run that ends leaves none.
        if (!crash) {
          EXPECT_EQ(leftovers(c.dictionary), std::vector<std::string>{});
        }
      }
    }
  }
  RecordProperty("faultPoints", points);
  std::printf("%s: fault points walked: %d\n", c.name, points);
  EXPECT_GT(points, 0);
}

const Command kCommands[] = {
    {"create_text", "words.txt", {"@spam", "@ham"}, "-c", "\nDictionary Size: ", true, 0},
    {"create_xml", "words.xml", {"@spam", "@ham"}, "-c", "\nDictionary Size: ", true, 0},
    {"merge_text", "words.txt", {"@spam", "@ham"}, "-m", "Dictionary Released.\n", true, 0},
    {"merge_xml", "words.xml", {"@spam", "@ham"}, "-m", "Dictionary Released.\n", true, 0},
    {"merge_text_with_a_cleanse", "words.txt", {"@spam", "@ham"}, "-m",
     "Dictionary Released.\n", true, 199990},
    {"prune_text", "words.txt", {}, "-p", "Dictionary Released.\n", true, 0},
    {"prune_xml", "words.xml", {}, "-p", "Dictionary Released.\n", true, 0},
    {"score_text", "words.txt", {"@message"}, "-s", "Dictionary Released.\n", false, 0},
    {"score_xml", "words.xml", {"@message"}, "-s", "Dictionary Released.\n", false, 0},
    {"verify_text", "words.txt", {"@ham"}, "-v", "Dictionary Released.\n", false, 0},
    {"verify_xml", "words.xml", {"@ham"}, "-v", "Dictionary Released.\n", false, 0},
};

INSTANTIATE_TEST_SUITE_P(Commands, AnomalyWalkTest, testing::ValuesIn(kCommands),
                         [](const testing::TestParamInfo<Command>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
