// cvspamutil explain agrees with cvspamcmd -s: the same result record and
// the same mode line for every message of the sample corpus and of a
// generated set, in every calculation mode, with a text and an XML
// dictionary.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/test_support.h"

namespace {

using testsupport::runCommandInProcess;
using testsupport::runUtilityInProcess;

// The value of a string member of explain's JSON output.
std::string jsonMember(const std::string& json, const std::string& name) {
  const std::string key = "\"" + name + "\": \"";
  const size_t at = json.find(key);
  if (at == std::string::npos) return "<no " + name + ">";
  const size_t start = at + key.size();
  return json.substr(start, json.find('"', start) - start);
}

// The line of text that begins with prefix, without its line end.
std::string lineStartingWith(const std::string& text, const std::string& prefix) {
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    if (text.compare(start, prefix.size(), prefix) == 0) return text.substr(start, end - start);
    start = end + 1;
  }
  return "<no line " + prefix + ">";
}

std::string modeLineOf(const std::string& text) {
  for (const char* prefix : {"R: ", " F: ", " W: "}) {
    const std::string line = lineStartingWith(text, prefix);
    if (line.rfind("<no line", 0) != 0) return line;
  }
  return "<no mode line>";
}

// A small deterministic generator, the same on every platform.
class Generator {
 public:
  explicit Generator(uint32_t seed) : state_(seed) {}
  uint32_t next() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 17;
    state_ ^= state_ << 5;
    return state_;
  }
  uint32_t below(uint32_t limit) { return next() % limit; }

 private:
  uint32_t state_;
};

const char* const kSpamWords[] = {"viagra", "winner", "FREE", "money", "offer", "click",
                                  "prize", "unsubscribe", "cash", "loan", "casino", "$$$"};
const char* const kHamWords[] = {"meeting", "agenda", "report", "Thanks,", "project",
                                 "schedule", "review", "lunch", "draft", "minutes"};
const char* const kCommonWords[] = {"the", "and", "your", "with", "this", "have", "from",
                                    "that", "will", "about"};

std::string word(Generator& random) {
  switch (random.below(4)) {
    case 0:
      return kSpamWords[random.below(12)];
    case 1:
      return kHamWords[random.below(10)];
    case 2:
      return kCommonWords[random.below(10)];
    default:  // a word no dictionary knows, and many distinct tokens
      return "w" + std::to_string(random.below(100000));
  }
}

std::string words(Generator& random, uint32_t count) {
  std::string text;
  for (uint32_t i = 0; i < count; ++i) {
    text += word(random);
    text += (i % 12 == 11) ? "\r\n" : " ";
  }
  return text;
}

// Messages of every shape the reader and the combiner treat apart: empty,
// headers only, a few tokens (shorter than a selection), long texts past
// the scanned length and the token list's 400 entries, and MIME bodies in
// base64, quoted-printable and HTML.
std::string generatedMessage(Generator& random, int number) {
  const std::string headers = "From: someone@example.org\r\nSubject: " + words(random, 3) +
                              "\r\nMessage-ID: <" + std::to_string(number) + "@example.org>\r\n";
  switch (number % 7) {
    case 0:
      return number % 14 == 0 ? "" : headers;
    case 1:
      return headers + "\r\n" + words(random, 1 + random.below(8)) + "\r\n";
    case 2:
      return headers + "\r\n" + words(random, 600 + random.below(1200)) + "\r\n";
    case 3:
      return headers +
             "MIME-Version: 1.0\r\nContent-Type: multipart/alternative; boundary=\"b1\"\r\n\r\n"
             "--b1\r\nContent-Type: text/plain\r\nContent-Transfer-Encoding: quoted-printable\r\n"
             "\r\n" +
             words(random, 40) + "=3D=20soft=\r\nbreak\r\n--b1\r\nContent-Type: text/html\r\n\r\n"
             "<html><body><p>" + words(random, 30) + "</p><a href=\"x\">" + words(random, 3) +
             "</a></body></html>\r\n--b1--\r\n";
    case 4:
      // "money offer click now" and a second line, in base64.
      return headers +
             "MIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"b2\"\r\n\r\n--b2\r\n"
             "Content-Type: text/plain\r\nContent-Transfer-Encoding: base64\r\n\r\n"
             "bW9uZXkgb2ZmZXIgY2xpY2sgbm93\r\nbWVldGluZyBhZ2VuZGEgcmVwb3J0IGxhdGVy\r\n--b2--\r\n" +
             words(random, 20);
    case 5:
      return headers + "\r\n" + words(random, 20 + random.below(60)) + "\r\n";
    default:
      return headers + "Content-Type: text/html\r\n\r\n<html><b>" + words(random, 50) +
             "</b>&nbsp;<i>" + words(random, 10) + "</i></html>\r\n";
  }
}

class ExplainAgreementTest : public ::testing::Test {
 protected:
  void SetUp() override {
    makeDir(corpus_.file("spam"));
    makeDir(corpus_.file("ham"));
    makeDir(corpus_.file("test"));
    Generator random(20261212);
    for (int i = 0; i < 40; ++i) {
      std::string spam = "Subject: " + words(random, 4) + "\r\n\r\n";
      std::string ham = spam;
      for (int w = 0; w < 80; ++w) {
        spam += std::string(kSpamWords[random.below(12)]) + " " + word(random) + " ";
        ham += std::string(kHamWords[random.below(10)]) + " " + word(random) + " ";
      }
      writeFile(corpus_.file("spam/s" + std::to_string(i) + ".eml"), spam);
      writeFile(corpus_.file("ham/h" + std::to_string(i) + ".eml"), ham);
    }
    for (int i = 0; i < 56; ++i) {
      writeFile(corpus_.file("test/m" + std::to_string(i) + ".eml"),
                generatedMessage(random, i));
    }
  }

  // Every message the test scores: the sample corpus and the generated set.
  std::vector<std::string> messages() const {
    std::vector<std::string> paths;
    const std::string samples = testsupport::sourceDir() + "/samples";
    for (const std::string& folder : {samples + "/spam", samples + "/ham", samples + "/verify",
                                     corpus_.file("test")}) {
      for (const std::string& name : testsupport::namesIn(folder)) {
        paths.push_back(folder + "/" + name);
      }
    }
    paths.push_back(samples + "/score-me.eml");
    return paths;
  }

  void train(const std::string& dictionary) {
    const std::string samples = testsupport::sourceDir() + "/samples";
    runCommandInProcess({"-c", dictionary, samples + "/spam", samples + "/ham"});
    runCommandInProcess({"-m", dictionary, corpus_.file("spam"), corpus_.file("ham")});
  }

  static void makeDir(const std::string& path) { testsupport::makeDir(path); }
  static void writeFile(const std::string& path, const std::string& text) {
    testsupport::writeFile(path, text);
  }

  testsupport::ScopedTempDir corpus_;
  testsupport::ScopedHostDir host_;
};

TEST_F(ExplainAgreementTest, SameRecordAndModeLineAsScoring) {
  const std::vector<std::string> paths = messages();
  ASSERT_GT(paths.size(), 90u);
  for (const char* format : {"dictionary.txt", "dictionary.xml"}) {
    const std::string dictionary = corpus_.file(format);
    train(dictionary);
    for (int mode = 0; mode <= 2; ++mode) {
      // cvspamcmd takes the mode from the registry; explain takes it from
      // the same setting, and from --mode, which must agree with it.
      testsupport::setFilterSetting(host_.path(), "Bayesian Calculation Mode",
                                    static_cast<uint32_t>(mode));
      int compared = 0;
      for (const std::string& path : paths) {
        SCOPED_TRACE(std::string(format) + " mode " + std::to_string(mode) + " " + path);
        const std::string scored = runCommandInProcess({"-s", dictionary, path});
        const testsupport::UtilityRun fromSetting =
            runUtilityInProcess({"explain", "--json", dictionary, path});
        ASSERT_EQ(0, fromSetting.status) << fromSetting.err;
        EXPECT_EQ(lineStartingWith(scored, "Result="),
                  "Result=" + jsonMember(fromSetting.out, "result"));
        EXPECT_EQ(modeLineOf(scored), jsonMember(fromSetting.out, "modeLine"));
        if (path.find("/test/") != std::string::npos) {
          const testsupport::UtilityRun fromOption = runUtilityInProcess(
              {"explain", "--json", "--mode", std::to_string(mode), dictionary, path});
          EXPECT_EQ(fromSetting.out, fromOption.out);
        }
        ++compared;
      }
      EXPECT_EQ(static_cast<int>(paths.size()), compared);
    }
  }
}

// The text report names the same record, and shows each token's rule.
TEST_F(ExplainAgreementTest, TextReportShowsTokensRulesAndRecord) {
  const std::string dictionary = corpus_.file("dictionary.txt");
  train(dictionary);
  const std::string message = testsupport::sourceDir() + "/samples/score-me.eml";
  const std::string scored = runCommandInProcess({"-s", dictionary, message});
  const testsupport::UtilityRun run = runUtilityInProcess({"explain", dictionary, message});
  ASSERT_EQ(0, run.status) << run.err;
  EXPECT_EQ("", run.err);
  EXPECT_NE(std::string::npos, run.out.find(lineStartingWith(scored, "Result=")));
  EXPECT_NE(std::string::npos, run.out.find("spam only"));
  EXPECT_NE(std::string::npos, run.out.find("unknown"));
  EXPECT_NE(std::string::npos, run.out.find("pass 1"));
  // Nothing of the load's progress lines reaches the report.
  EXPECT_EQ(std::string::npos, run.out.find("Loading Dictionary"));
}

}  // namespace
