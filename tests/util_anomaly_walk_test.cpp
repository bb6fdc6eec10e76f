// The anomaly walk of cvspamutil's writing commands: train (create and
// merge, text and XML, from folders and from an mbox), learn and forget,
// restore, convert and import, each run in this
// process while the environment fails each of its calls in turn, and again
// with the process taken to die right after each call that writes. After
// every fault the dictionary is the old one or the new one, every backup
// and the digest record are whole and agree with it (no digest is recorded
// for a training that was not saved), nothing private is left by a run
// that ended, and a run that did not do all it set out to do exits 1 with
// a reason. The record of learned messages is whole and goes with the
// dictionary as well.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <map>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "tests/fault_env.h"
#include "tests/test_support.h"

namespace {

using testsupport::Call;
using testsupport::FaultEnv;

// The most calls of one kind a walk fails; of a command that makes more,
// calls spread evenly over the run are failed.
constexpr int kMostPointsPerKind = 12;

struct WalkCase {
  const char* name;
  const char* dictionary;         // file name in the dictionaries' folder
  std::vector<std::string> args;  // @dict, @spam, @ham, @target, @store
  // Run in turn, without a fault, after the trainings that make the
  // starting state.
  std::vector<std::vector<std::string>> setup = {};
  // How the command writes the record of learned messages: after the
  // dictionary (learn), before it (forget), or aside: removed before the
  // dictionary is replaced and written after it (restore, train --create,
  // convert).
  enum Record { After, First, Aside } record = After;
};

void PrintTo(const WalkCase& c, std::ostream* os) { *os << c.name; }

// The files of the dictionaries' folder, by name.
using Files = std::map<std::string, std::string>;

class UtilAnomalyWalkTest : public testing::TestWithParam<WalkCase> {
 protected:
  void SetUp() override {
    for (const char* kind : {"spam", "ham"}) {
      testsupport::makeDir(work.file(kind));
      for (int n = 1; n <= 4; ++n) {
        char name[32];
        std::snprintf(name, sizeof name, "%s-%03d.eml", kind, n);
        testsupport::writeFile(work.file(std::string(kind) + "/" + name),
                               testsupport::readBytes(testsupport::sourceDir() + "/samples/" +
                                                      kind + "/" + name));
      }
    }
    testsupport::makeDir(work.file("dicts"));
    testsupport::makeDir(work.file("store"));
    // The spam messages again, as an mbox.
    std::string mbox;
    for (int n = 5; n <= 8; ++n) {
      char name[32];
      std::snprintf(name, sizeof name, "spam/spam-%03d.eml", n);
      mbox += "From x Sat Jan  1 00:00:00 2000\n" +
              testsupport::readBytes(testsupport::sourceDir() + "/samples/" + name) + "\n";
    }
    testsupport::writeFile(work.file("spam.mbox"), mbox);
  }

  std::string dicts() const { return work.file("dicts"); }

  Files folder(const std::string& path) const {
    Files files;
    for (const std::string& name : testsupport::namesIn(path)) {
      files[name] = testsupport::readBytes(path + "/" + name);
    }
    return files;
  }
  void lay(const Files& files) const {
    for (const std::string& name : testsupport::namesIn(dicts())) {
      std::remove((dicts() + "/" + name).c_str());
    }
    for (const auto& file : files) testsupport::writeFile(dicts() + "/" + file.first, file.second);
    for (const std::string& name : testsupport::namesIn(work.file("store"))) {
      std::remove(work.file("store/" + name).c_str());
    }
  }

  std::vector<std::string> argsOf(const WalkCase& c) const {
    std::vector<std::string> args;
    for (const std::string& arg : c.args) {
      if (arg == "@dict") {
        args.push_back(dicts() + "/" + c.dictionary);
      } else if (arg == "@target") {
        args.push_back(dicts() + "/target.xml");
      } else if (arg == "@spam" || arg == "@ham") {
        args.push_back(work.file(arg.substr(1)));
      } else if (arg == "@mbox") {
        args.push_back(work.file("spam.mbox"));
      } else if (arg == "@store") {
        args.push_back(work.file("store"));
      } else {
        args.push_back(arg);
      }
    }
    return args;
  }

  testsupport::UtilityRun run(FaultEnv& env, const std::vector<std::string>& args) {
    testsupport::ScopedEnv scoped(&env);
    return testsupport::runUtilityInProcess(args);
  }

  testsupport::ScopedHostDir host;
  testsupport::ScopedTempDir work;
};

// The name of a file a run may leave in the dictionaries' folder: the
// dictionaries, their backups and digest records.
bool isKeptName(const std::string& name, const std::string& dictionary) {
  if (name == dictionary || name == "target.xml") return true;
  for (const std::string& base : {dictionary, std::string("target.xml")}) {
    const std::string hidden = "." + base + ".";
    if (name.rfind(hidden, 0) != 0) continue;
    const std::string rest = name.substr(hidden.size());
    if (rest == "digests" || rest == "learned") return true;
    size_t digits = 0;
    while (digits < rest.size() && std::isdigit(static_cast<unsigned char>(rest[digits]))) {
      ++digits;
    }
    if (digits > 0 && (digits == rest.size() || rest.substr(digits) == "~digests" ||
                       rest.substr(digits) == "~learned")) {
      return true;
    }
  }
  return false;
}

// The first line of a text dictionary, or the opening of an XML one, with
// its totals.
std::string headerOf(const std::string& bytes) {
  const size_t end = bytes.find_first_of(">\n");
  return bytes.substr(0, end == std::string::npos ? bytes.size() : end);
}

// True when bytes is a dictionary with the totals of the one the clean run
// left: trained from as many messages.
bool sameMessages(const std::string& bytes, const Files& after) {
  for (const auto& file : after) {
    if (file.first[0] == '.' || file.first == "target.xml") continue;
    return headerOf(bytes) == headerOf(file.second);
  }
  return false;
}

TEST_P(UtilAnomalyWalkTest, EveryFaultLeavesTheOldOrTheNewFilesAndSaysSo) {
  const WalkCase& c = GetParam();
  const std::vector<std::string> args = argsOf(c);
  const std::string dictionary = c.dictionary;

  // The starting state: a dictionary trained twice, so that it has a
  // backup and a digest record.
  const std::string dictPath = dicts() + "/" + dictionary;
  {
    FaultEnv clean;
    ASSERT_EQ(run(clean, {"train", "--create", dictPath, work.file("spam"), work.file("ham")})
                  .status,
              0);
    ASSERT_EQ(run(clean, {"train", "--create", "--force", dictPath, work.file("ham"),
                          work.file("spam")})
                  .status,
              0);
    for (const std::vector<std::string>& setup : c.setup) {
      ASSERT_EQ(run(clean, argsOf({c.name, c.dictionary, setup})).status, 0);
    }
  }
  const Files before = folder(dicts());

  // A run without a fault: the calls it makes, and the files it leaves.
  FaultEnv counting;
  const auto cleanRun = run(counting, args);
  ASSERT_EQ(cleanRun.status, 0) << cleanRun.err;
  const Files after = folder(dicts());
  const Files storeAfter = folder(work.file("store"));
  ASSERT_TRUE(before != after || !storeAfter.empty());

  // Every version of each file that a sound run may leave.
  std::map<std::string, std::set<std::string>> versions;
  for (const Files* state : {&before, &after}) {
    for (const auto& file : *state) versions[file.first].insert(file.second);
  }

  int points = 0;
  for (int k = 0; k < testsupport::kCallKinds; ++k) {
    const Call kind = static_cast<Call>(k);
    const int made = counting.calls(kind);
    const bool writes = kind == Call::OpenForReplace || kind == Call::Append ||
                        kind == Call::Commit || kind == Call::Remove ||
                        kind == Call::CreateNew || kind == Call::MakeFolder;
    for (const bool crash : {false, true}) {
      if (crash && !writes) continue;
      const int stride = made <= kMostPointsPerKind ? 1 : (made + kMostPointsPerKind - 1) /
                                                              kMostPointsPerKind;
      for (int n = stride == 1 ? 1 : made % stride + stride; n <= made; n += stride) {
        SCOPED_TRACE(std::string(crash ? "crash after " : "fail ") +
                     testsupport::callName(kind) + " " + std::to_string(n));
        lay(before);
        FaultEnv env;
        if (crash) {
          env.crashAfter(kind, n);
        } else {
          env.failCall(kind, n);
        }
        const auto result = run(env, args);
        if (env.faultsFired() == 0 && !env.crashed()) continue;
        ++points;
        const Files now = folder(dicts());
        // Every file is whole: one of its versions before or after.
        for (const auto& file : now) {
          if (!isKeptName(file.first, dictionary)) {
            // A run that dies may leave its temporary files, which the
            // next one removes; a run that ends leaves none.
            EXPECT_TRUE(crash) << file.first << " left behind";
            continue;
          }
          const auto known = versions.find(file.first);
          ASSERT_TRUE(known != versions.end()) << file.first << " made anew";
          // The dictionary may also be a whole one trained from the same
          // messages: in another order (a listing that failed was made
          // again), or with a message cut short by a read that failed, which
          // the message reader takes for the message's end. Backups and
          // digest records are copies, byte for byte.
          const bool sameTraining = file.first == dictionary && sameMessages(file.second, after);
          EXPECT_TRUE(known->second.count(file.second) == 1 || sameTraining)
              << file.first << " is not whole";
        }
        // The digest record goes with the dictionary: none is recorded for
        // a training that was not saved.
        const std::string digests = "." + dictionary + ".digests";
        if (now.count(dictionary) != 0 && now.at(dictionary) == before.at(dictionary) &&
            before.count(digests) != 0) {
          ASSERT_EQ(now.count(digests), 1u);
          EXPECT_EQ(now.at(digests), before.at(digests));
        }
        // Nor does a record of learned messages name counts the dictionary
        // does not hold: learn writes it after the dictionary, forget
        // before; a command that sets it aside leaves the record of the
        // dictionary there is, or none.
        // The target of a conversion is such a dictionary too.
        for (const std::string& name : {dictionary, std::string("target.xml")}) {
          const std::string learned = "." + name + ".learned";
          auto recordOf = [&](const Files& files) {
            return files.count(learned) != 0 ? files.at(learned) : std::string("none");
          };
          if (now.count(name) == 0) continue;
          for (const Files* same : {&before, &after}) {
            if (c.record != WalkCase::Aside &&
                same != (c.record == WalkCase::First ? &after : &before)) {
              continue;
            }
            if (same->count(name) == 0 || now.at(name) != same->at(name)) continue;
            const std::string record = recordOf(now);
            EXPECT_TRUE(record == recordOf(*same) ||
                        (c.record == WalkCase::Aside && record == "none"))
                << "the record does not go with " << name;
          }
        }
        // What did not end as the clean run ended is a failure, with a reason.
        bool asClean = now.size() == after.size() && folder(work.file("store")) == storeAfter;
        for (const auto& file : now) {
          const auto there = after.find(file.first);
          asClean = asClean && there != after.end() &&
                    (there->second == file.second ||
                     (file.first == dictionary && sameMessages(file.second, after)));
        }
        if (!crash && !asClean) {
          EXPECT_EQ(result.status, 1) << result.out;
          EXPECT_FALSE(result.err.empty());
        }
      }
    }
  }
  RecordProperty("faultPoints", points);
  std::printf("%s: fault points walked: %d\n", c.name, points);
  EXPECT_GT(points, 0);
}

const WalkCase kCases[] = {
    {"train_create_text", "words.txt", {"train", "--create", "--force", "@dict", "@spam", "@ham"}},
    {"train_create_xml", "words.xml", {"train", "--create", "--force", "@dict", "@spam", "@ham"}},
    {"train_merge_text", "words.txt", {"train", "--merge", "--force", "@dict", "@spam", "@ham"}},
    {"train_merge_xml", "words.xml", {"train", "--merge", "--force", "@dict", "@spam", "@ham"}},
    {"restore_text", "words.txt", {"restore", "@dict"}},
    {"restore_xml", "words.xml", {"restore", "@dict"}},
    {"convert", "words.txt", {"convert", "@dict", "@target"}},
    {"learn_text", "words.txt", {"learn", "--spam", "@dict", "@ham"}},
    {"learn_reclassifies_xml", "words.xml", {"learn", "--spam", "@dict", "@spam"},
     {{"learn", "--ham", "@dict", "@spam"}}},
    {"forget_text", "words.txt", {"forget", "@dict", "@ham"},
     {{"learn", "--spam", "@dict", "@ham"}}, WalkCase::First},
    {"forget_without_record_xml", "words.xml", {"forget", "--as", "ham", "@dict", "@ham"}, {},
     WalkCase::First},
    // The backup restored has a record of its own, and so has the
    // dictionary it replaces.
    {"restore_learned_text", "words.txt", {"restore", "@dict"},
     {{"learn", "--spam", "@dict", "@ham"}, {"learn", "--ham", "@dict", "@spam"}},
     WalkCase::Aside},
    // The backup restored has none.
    {"restore_unlearned_xml", "words.xml", {"restore", "@dict"},
     {{"learn", "--spam", "@dict", "@ham"}}, WalkCase::Aside},
    {"train_create_learned_xml", "words.xml",
     {"train", "--create", "--force", "@dict", "@spam", "@ham"},
     {{"learn", "--spam", "@dict", "@ham"}}, WalkCase::Aside},
    {"train_merge_learned_text", "words.txt",
     {"train", "--merge", "--force", "@dict", "@spam", "@ham"},
     {{"learn", "--spam", "@dict", "@ham"}}},
    {"convert_learned", "words.txt", {"convert", "@dict", "@target"},
     {{"learn", "--spam", "@dict", "@ham"}}, WalkCase::Aside},
#ifdef CVSPAM_HAVE_GMIME
    {"train_merge_mbox", "words.txt", {"train", "--merge", "--force", "@dict", "@mbox", "@ham"}},
    {"train_create_mbox_xml", "words.xml",
     {"train", "--create", "--force", "@dict", "@mbox", "@ham"}},
    {"import_mbox", "words.txt", {"import", "--mbox", "@mbox", "@store"}},
    {"learn_mbox", "words.txt", {"learn", "--ham", "@dict", "@mbox"}},
#endif
};

INSTANTIATE_TEST_SUITE_P(Commands, UtilAnomalyWalkTest, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<WalkCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
