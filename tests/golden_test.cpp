// Golden end-to-end runs over the sample corpus: create, merge and prune a
// text and an XML dictionary, score a message and verify folders, in every
// calculation mode, with HTML processing on and off. The whole output of
// each run (timings masked, paths named by their role) and the dictionary
// after each change are compared with the files under tests/golden/.
//
// To write the expected files anew after an intended change of behaviour:
//   CVSPAM_UPDATE_GOLDEN=1 ctest -R Golden
// and review the difference before committing it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "tests/test_support.h"

namespace {

using testsupport::maskTimes;
using testsupport::readFile;
using testsupport::sourceDir;

struct GoldenCase {
  const char* name;
  const char* dictionary;  // file name, its extension choosing the format
  uint32_t calculationMode;
  uint32_t processHtml;
  uint32_t trainingMode;
};

const GoldenCase kCases[] = {
    {"text_mode0_html1", "words.txt", 0, 1, 0},
    {"text_mode1_html1", "words.txt", 1, 1, 0},
    {"text_mode2_html1", "words.txt", 2, 1, 0},
    {"text_mode0_html0", "words.txt", 0, 0, 0},
    {"text_mode1_html0", "words.txt", 1, 0, 0},
    {"text_mode2_html0", "words.txt", 2, 0, 0},
    {"xml_mode0_html1", "words.xml", 0, 1, 0},
    {"xml_mode1_html1", "words.xml", 1, 1, 0},
    {"xml_mode2_html1", "words.xml", 2, 1, 0},
    {"xml_mode0_html0", "words.xml", 0, 0, 0},
    {"xml_mode1_html0", "words.xml", 1, 0, 0},
    {"xml_mode2_html0", "words.xml", 2, 0, 0},
    {"text_training_mode1", "words.txt", 2, 1, 1},
    {"xml_training_mode1", "words.xml", 2, 1, 1},
};

std::string replaceAll(std::string text, const std::string& from, const std::string& to) {
  if (from.empty()) return text;
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// The CR of "Results: \r\n" reads back as a line end of its own where text
// files end their lines with CR LF; both sides are compared without it.
std::string withoutCarriageReturns(std::string text) {
  return replaceAll(std::move(text), "\r\n", "\n");
}

// Names the case, so that a test's listing shows no raw bytes.
void PrintTo(const GoldenCase& c, std::ostream* os) { *os << c.name; }

class GoldenTest : public testing::TestWithParam<GoldenCase> {};

TEST_P(GoldenTest, SampleCorpusRunsMatch) {
  const GoldenCase& c = GetParam();
  if (!testsupport::ownsToolRegistry()) GTEST_SKIP() << "the tests do not own the registry here";
  testsupport::ScopedTempDir host;
  testsupport::ScopedTempDir work;
  testsupport::setFilterSetting(host.path(), "Bayesian Calculation Mode", c.calculationMode);
  testsupport::setFilterSetting(host.path(), "Bayesian Process HTML", c.processHtml);
  testsupport::setFilterSetting(host.path(), "Bayesian Training Mode", c.trainingMode);

  const std::string samples = sourceDir() + "/samples";
  const std::string spam = samples + "/spam";
  const std::string ham = samples + "/ham";
  const std::string verify = samples + "/verify";
  const std::string fixtures = sourceDir() + "/tests/fixtures/messages";
  const std::string message = samples + "/score-me.eml";
  const std::string dictionary = work.file(c.dictionary);

  std::string transcript;
  auto run = [&](const std::vector<std::string>& args) {
    std::string line = "$ cvspamcmd";
    for (const std::string& arg : args) line += " " + arg;
    transcript += line + "\n" + maskTimes(testsupport::runTool(args, host.path()));
  };
  auto snapshot = [&] {
    // The Windows XML component ends a saved document with a line end.
    const bool xml = std::string(c.dictionary).find(".xml") != std::string::npos;
    const std::string saved = xml ? testsupport::readXmlFile(dictionary) : readFile(dictionary);
    transcript += "--- " + std::string(c.dictionary) + "\n" + saved + "\n---\n";
  };

  run({"-c", dictionary, spam, ham});
  snapshot();
  run({"-s", dictionary, message});
  run({"-v", dictionary, verify});
  run({"-v", dictionary, spam});
  run({"-m", dictionary, verify, fixtures});
  snapshot();
  run({"-p", dictionary});
  snapshot();
  run({"-s", dictionary, message});
  run({"-v", dictionary, ham});

  // Paths are named by their role, so that the files hold on every machine.
  transcript = replaceAll(transcript, work.path(), "<work>");
  transcript = replaceAll(transcript, sourceDir(), "<source>");
  transcript = replaceAll(transcript, "\\", "/");

  const std::string golden = sourceDir() + "/tests/golden/" + c.name + ".txt";
  const char* update = std::getenv("CVSPAM_UPDATE_GOLDEN");
  if (update != nullptr && std::string(update) == "1") {
    testsupport::writeFile(golden, transcript);
    GTEST_SKIP() << "wrote " << golden;
  }
  ASSERT_TRUE(testsupport::fileExists(golden)) << golden;
  EXPECT_EQ(withoutCarriageReturns(readFile(golden)), withoutCarriageReturns(transcript))
      << "differs from " << golden;
}

INSTANTIATE_TEST_SUITE_P(SampleCorpus, GoldenTest, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<GoldenCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
