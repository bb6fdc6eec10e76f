// cvspamutil evaluate and crossvalidate, run as built and checked against
// what cvspamcmd -c and -v make of the same folders.
#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <sys/wait.h>

#include "tests/json_reader.h"
#include "tests/test_support.h"
#include "util/evaluation.h"

namespace {

namespace fs = std::filesystem;
using testsupport::Json;
using testsupport::makeDir;
using testsupport::namesIn;
using testsupport::parseJson;
using testsupport::readFile;
using testsupport::runTool;
using testsupport::ScopedTempDir;
using testsupport::sourceDir;

// Writes a file, making its folder first.
void writeFile(const std::string& path, const std::string& content) {
  // Making the parent folder first lets callers write nested paths such as work_/train-spam/s1 or
  // spam_/a1.eml in one call; every file this test writes goes through here.
  makeDir(fs::path(path).parent_path().string());
  testsupport::writeFile(path, content);
}

// ---- Running cvspamutil

struct UtilRun {
  // Stays -1 when the shell did not exit normally, for example when it was ended by a signal; a
  // real exit code is 0 to 255, so -1 can't be mistaken for one.
  int status = -1;
  std::string out;
  std::string err;
};

// Wraps text in single quotes for the shell that std::system starts, so spaces, $ and glob
// characters in temporary paths reach the tool as one word. Each embedded quote closes the
// quoting, adds an escaped quote and reopens it: it's becomes 'it'\''s'.
std::string shellQuote(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// Runs the built cvspamutil in folder, with the host folder hostDir.
UtilRun runUtil(const std::vector<std::string>& args, const std::string& hostDir,
                const std::string& folder) {
  // A folder of its own holds the captured stdout and stderr, which are read back as files once
  // the command has finished.
  ScopedTempDir streams;
  // One shell line: cd into folder, so relative paths and anything the tool writes land there,
  // then set CVSPAM_HOST_DIR for this command only and run the binary the CVSPAM_UTIL_BINARY macro
  // names. Because of &&, the tool never runs if cd fails, and the run shows a nonzero status.
  std::string command = "cd " + shellQuote(folder) + " && CVSPAM_HOST_DIR=" + shellQuote(hostDir) +
                        " " + shellQuote(CVSPAM_UTIL_BINARY);
  for (const auto& arg : args) command += " " + shellQuote(arg);
  // Both streams are redirected to separate files, so tests can demand an empty stdout while
  // checking stderr.
  command += " >" + shellQuote(streams.file("out")) + " 2>" + shellQuote(streams.file("err"));
  const int status = std::system(command.c_str());
  UtilRun run;
  // std::system returns a wait status, not an exit code; WEXITSTATUS pulls the code out only when
  // WIFEXITED says the shell exited normally.
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.out = readFile(streams.file("out"));
  run.err = readFile(streams.file("err"));
  return run;
}

// ---- What cvspamcmd makes of the same folders

// The decile counts and the file count of 'cvspamcmd -v dictionary folder'
// run in mode.
struct VerifyCounts {
  // One count per "Percentile:" line, in output order, so the position in the vector is the
  // decile; a full -v run gives ten, as the tests check.
  std::vector<int> deciles;
  // -1 until a "Verified:" line is read, so a run without that line is told apart from one that
  // verified zero files.
  int files = -1;
};

VerifyCounts verifyCounts(const std::string& dictionary, const std::string& folder, int mode,
                          const std::string& hostDir) {
  // The mode reaches -v through the host folder's filter setting, not through its arguments, so it
  // is written before every run; each call sets it again, and calls for different modes can follow
  // one another.
  testsupport::setFilterSetting(hostDir, "Bayesian Calculation Mode", static_cast<uint32_t>(mode));
  std::istringstream lines(runTool({"-v", dictionary, folder}, hostDir));
  VerifyCounts counts;
  std::string line;
  while (std::getline(lines, line)) {
    int percentile = 0;
    int count = 0;
    // Only lines that yield both numbers count; %% matches a literal percent sign. "Percentile:
    // 40% 3" appends 3, and the percentile itself is dropped because the line order already gives
    // the decile.
    if (std::sscanf(line.c_str(), "Percentile: %d%% %d", &percentile, &count) == 2) {
      counts.deciles.push_back(count);
    }
    // Tried on every line: sscanf leaves files unchanged when the line does not match, so the last
    // "Verified:" line decides.
    std::sscanf(line.c_str(), "Verified: %d files", &counts.files);
  }
  return counts;
}

void createDictionary(const std::string& dictionary, const std::string& spam,
                      const std::string& ham, const std::string& hostDir) {
  // The -c output is thrown away here, and success is judged only by the dictionary file existing
  // afterwards. A failing ASSERT in this void helper returns from the helper alone, so the calling
  // test goes on.
  runTool({"-c", dictionary, spam, ham}, hostDir);
  ASSERT_TRUE(testsupport::fileExists(dictionary)) << dictionary;
}

void copyFolder(const std::string& from, const std::string& to) {
  // Only entries that are regular files, links to them included, are copied; subfolders of the
  // source are left out.
  makeDir(to);
  for (const auto& entry : fs::directory_iterator(from)) {
    if (entry.is_regular_file()) fs::copy_file(entry.path(), fs::path(to) / entry.path().filename());
  }
}

std::string message(const std::string& subject, const std::string& body) {
  // The headers end at the first blank line, and the body follows it.
  return "From: someone@example.test\nSubject: " + subject + "\n\n" + body + "\n";
}

// Folders to verify as -v would: the sample messages, a hidden file and a
// subfolder that verification passes over, and a link that leads nowhere,
// which it counts without a decile. Each folder's first message is two
// runs of text: whether they form one phrase or two tokens depends on the
// phrase state a new process starts with, and its score with them.
struct VerifyFolders {
  // Declared before spam and ham because members are set up in declaration order and both call
  // dir.file.
  ScopedTempDir dir;
  std::string spam = dir.file("spam");
  std::string ham = dir.file("ham");
  VerifyFolders() {
    copyFolder(sourceDir() + "/samples/verify", spam);
    writeFile(spam + "/0-first.eml", "Subject: account\n");
    writeFile(ham + "/0-first.eml", "Subject: account\n");
    fs::copy_file(sourceDir() + "/samples/score-me.eml", spam + "/score-me.eml");
    writeFile(spam + "/.hidden", message("hidden", "never scored"));
    makeDir(spam + "/subfolder");
    fs::create_symlink(dir.file("nowhere"), spam + "/unreadable.eml");
    copyFolder(sourceDir() + "/samples/ham", ham);
    // The spam samples go to a sibling folder, ham-more, which stays outside the ham folder being
    // verified. Names compare as strings: spam-03.eml is below "spam-04" and is copied as
    // x-spam-03.eml, while spam-04.eml sorts above it and is not copied.
    copyFolder(sourceDir() + "/samples/spam", ham + "-more");
    // Spam among the ham: something to misclassify.
    for (const std::string& name : namesIn(ham + "-more")) {
      if (name < "spam-04") fs::copy_file(ham + "-more/" + name, ham + "/x-" + name);
    }
  }
};

class UtilEvaluateTest : public ::testing::Test {
 protected:
  // host_ holds the settings that both tools read through CVSPAM_HOST_DIR; work_ holds
  // dictionaries, message folders and reports. Each test gets its own pair.
  ScopedTempDir host_;
  ScopedTempDir work_;
};

// ---- evaluate

class EvaluateDecilesTest : public UtilEvaluateTest,
                            public ::testing::WithParamInterface<const char*> {};

// The key property: each mode's decile counts are those of two -v runs,
// whatever the dictionary's format (which sets the phrase state a new
// process starts with).
TEST_P(EvaluateDecilesTest, EqualThoseOfVerifyRunsInEveryMode) {
  // The parameter is the dictionary's file name, and its extension picks the format that -c
  // writes.
  const std::string dictionary = work_.file(GetParam());
  createDictionary(dictionary, sourceDir() + "/samples/spam", sourceDir() + "/samples/ham",
                   host_.path());
  VerifyFolders folders;
  // No --modes option is given, so the report holds every mode, three of them; the run's folder is
  // work_.
  const UtilRun run =
      runUtil({"evaluate", dictionary, folders.spam, folders.ham, "--json"}, host_.path(),
              work_.path());
  ASSERT_EQ(run.status, 0) << run.err;
  const Json report = parseJson(run.out);
  ASSERT_EQ(report["modes"].items.size(), 3u);
  for (int mode = 0; mode < 3; ++mode) {
    SCOPED_TRACE("mode " + std::to_string(mode));
    // The report lists modes by position; checking m["mode"] against the index proves the default
    // order is 0, 1, 2.
    const Json& m = report["modes"][static_cast<size_t>(mode)];
    EXPECT_EQ(m["mode"].integer(), mode);
    // Changing the host's mode setting here cannot touch the report, because the evaluate run has
    // already finished.
    const VerifyCounts spam = verifyCounts(dictionary, folders.spam, mode, host_.path());
    const VerifyCounts ham = verifyCounts(dictionary, folders.ham, mode, host_.path());
    // The length is checked for spam only; the ham deciles are compared as whole vectors, so a
    // wrong length shows up there too.
    ASSERT_EQ(spam.deciles.size(), 10u);
    EXPECT_EQ(m["spam"]["deciles"].integers(), spam.deciles);
    EXPECT_EQ(m["ham"]["deciles"].integers(), ham.deciles);
    EXPECT_EQ(m["spam"]["files"].integer(), spam.files);
    EXPECT_EQ(m["ham"]["files"].integer(), ham.files);
    // The one unread spam file is the dangling link in VerifyFolders; the ham folder has none.
    EXPECT_EQ(m["spam"]["unread"].integer(), 1);
  }
}

INSTANTIATE_TEST_SUITE_P(Formats, EvaluateDecilesTest,
                         ::testing::Values("words.txt", "words.xml"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           // gtest accepts only letters, digits and underscores in instance names,
                           // so the file names are mapped to Text and Xml.
                           return std::string(info.param) == "words.txt" ? "Text" : "Xml";
                         });

// A dictionary that knows a handful of spam words and of ham words, and
// messages whose outcome follows from the words they hold.
class KnownOutcomeTest : public UtilEvaluateTest {
 protected:
  // Three identical training messages per class, with no word shared between the classes, so each
  // word's leaning is plain.
  void SetUp() override {
    for (int i = 1; i <= 3; ++i) {
      writeFile(work_.file("train-spam/s" + std::to_string(i)),
                message("offer", "winner jackpot casino prize cash"));
      writeFile(work_.file("train-ham/h" + std::to_string(i)),
                message("notes", "agenda minutes project meeting lunch"));
    }
    createDictionary(dictionary_, work_.file("train-spam"), work_.file("train-ham"),
                     host_.path());
    writeFile(spam_ + "/a1.eml", message("offer", "winner jackpot casino prize"));
    writeFile(spam_ + "/a2.eml", message("offer", "cash prize jackpot"));
    // a3 holds only ham words although it sits among the spam, so it is missed; b2 is the opposite
    // case and is flagged.
    writeFile(spam_ + "/a3.eml", message("notes", "agenda meeting lunch"));  // missed
    // A link to a file that never exists, so the message can't be read and is counted as unread
    // rather than scored.
    fs::create_symlink(work_.file("nowhere"), spam_ + "/a4.eml");          // not read
    writeFile(ham_ + "/b1.eml", message("notes", "project meeting minutes"));
    writeFile(ham_ + "/b2.eml", message("offer", "winner casino cash"));  // flagged
    writeFile(ham_ + "/b3.eml", message("notes", "lunch agenda"));
  }
  // These use work_, a member of the base class, which is built before any member of this class.
  std::string dictionary_ = work_.file("known.txt");
  std::string spam_ = work_.file("spam");
  std::string ham_ = work_.file("ham");
};

TEST_F(KnownOutcomeTest, RatesConfusionAndMisclassifiedFiles) {
  struct Case {
    std::vector<std::string> options;
    int caught, missed, flagged, passed;
    std::vector<std::string> misclassified;
  };
  // Default threshold: a1 and a2 are caught, a3 is missed, b2 is flagged and b1 and b3 pass. At
  // threshold 0 every scored message is at or above it, so all three spam are caught, all three
  // ham are flagged, and every ham file is misclassified.
  const std::vector<Case> cases = {
      {{}, 2, 1, 1, 2, {spam_ + "/a3.eml", ham_ + "/b2.eml"}},
      {{"--threshold", "0"}, 3, 0, 3, 0, {ham_ + "/b1.eml", ham_ + "/b2.eml", ham_ + "/b3.eml"}},
  };
  for (const Case& c : cases) {
    // Modes 2,0 are given out of order; the report keeps that order, so modes[0] is mode 2.
    std::vector<std::string> args{"evaluate", dictionary_, spam_, ham_, "--json", "--modes", "2,0"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const UtilRun run = runUtil(args, host_.path(), work_.path());
    ASSERT_EQ(run.status, 0) << run.err;
    const Json report = parseJson(run.out);
    ASSERT_EQ(report["modes"].items.size(), 2u);
    EXPECT_EQ(report["modes"][0]["mode"].integer(), 2);
    for (const Json& m : report["modes"].items) {
      SCOPED_TRACE("mode " + std::to_string(m["mode"].integer()) + ", threshold " +
                   std::to_string(report["threshold"].integer()));
      const Json& confusion = m["confusion"];
      EXPECT_EQ(confusion["spamCaught"].integer(), c.caught);
      EXPECT_EQ(confusion["spamMissed"].integer(), c.missed);
      EXPECT_EQ(confusion["hamFlagged"].integer(), c.flagged);
      EXPECT_EQ(confusion["hamPassed"].integer(), c.passed);
      // The divisor is 3, the scored spam, not the four files: the unread a4 counts in neither
      // rate. With 2 caught that gives 2/3.
      EXPECT_DOUBLE_EQ(confusion["catchRate"].number, c.caught / 3.0);
      EXPECT_DOUBLE_EQ(confusion["falsePositiveRate"].number, c.flagged / 3.0);
      std::vector<std::string> files;
      for (const Json& entry : m["misclassified"].items) files.push_back(entry["file"].text);
      EXPECT_EQ(files, c.misclassified);
      ASSERT_EQ(m["unread"].items.size(), 1u);
      EXPECT_EQ(m["unread"][0].text, spam_ + "/a4.eml");
      // a3 falls in decile 0, and a1 and a2 in decile 9. This holds in both cases, so --threshold
      // changes the confusion counts but not the deciles.
      EXPECT_EQ(m["spam"]["deciles"].integers(), (std::vector<int>{1, 0, 0, 0, 0, 0, 0, 0, 0, 2}));
      // At every decile threshold above 0 the missed spam and the passed
      // ham are below it; at 0 every message scored is at or above it.
      const Json& rates = m["rates"];
      ASSERT_EQ(rates.items.size(), 10u);
      for (size_t t = 0; t < 10; ++t) {
        EXPECT_EQ(rates[t]["threshold"].integer(), static_cast<int>(t * 10));
        // From threshold 10 upward, a1 and a2 (decile 9) are caught and a3 (decile 0) is not,
        // giving 2/3; b2 alone is flagged, giving 1/3. The list of rates is the same whatever
        // --threshold says.
        EXPECT_DOUBLE_EQ(rates[t]["catchRate"].number, t == 0 ? 1.0 : 2.0 / 3.0);
        EXPECT_DOUBLE_EQ(rates[t]["falsePositiveRate"].number, t == 0 ? 1.0 : 1.0 / 3.0);
      }
    }
  }
}

TEST_F(KnownOutcomeTest, TextReportNamesTheMisclassifiedAndUnreadFiles) {
  // The text form of the report, restricted to mode 1.
  const UtilRun run = runUtil({"evaluate", dictionary_, spam_, ham_, "--modes", "1"},
                              host_.path(), work_.path());
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("Mode 1, by occurrences"), std::string::npos) << run.out;
  EXPECT_EQ(run.out.find("Mode 0"), std::string::npos);
  // The line for the missed spam a3, whose SP begins with 0.
  EXPECT_NE(run.out.find("spam  SP   0."), std::string::npos) << run.out;
  EXPECT_NE(run.out.find(spam_ + "/a3.eml"), std::string::npos);
  // The flagged ham b2 is listed with its score of 100 in six decimals, followed by its path.
  EXPECT_NE(run.out.find("ham   SP 100.000000  " + ham_ + "/b2.eml"), std::string::npos);
  EXPECT_NE(run.out.find("spam  not read: " + spam_ + "/a4.eml"), std::string::npos);
}

// The mode in force is marked in every form of the report, and the
// recommendation opens the text and the page.
TEST_F(KnownOutcomeTest, MarksTheModeInForceAndOpensWithTheRecommendation) {
  // Writing mode 0 to the host settings before the run makes 0 the mode that the report calls in
  // force.
  testsupport::setFilterSetting(host_.path(), "Bayesian Calculation Mode", 0);
  const std::string page = work_.file("report.html");
  // --max-fp given as a percentage; the text echoes the limit back with two decimals.
  const UtilRun text = runUtil({"evaluate", dictionary_, spam_, ham_, "--report", page,
                                "--max-fp", "50%"},
                               host_.path(), work_.path());
  ASSERT_EQ(text.status, 0) << text.err;
  // rfind with a start position of 0 can only match at 0, so this is a test that the output begins
  // with the recommendation.
  EXPECT_EQ(text.out.rfind("Recommendation: mode ", 0), 0u) << text.out;
  EXPECT_NE(text.out.find("(at most 50.00%); the mode in force is 0.\n"), std::string::npos);
  EXPECT_NE(text.out.find("\nMode 0, by probability"), std::string::npos);
  size_t marks = 0;
  // For each "(in force)", the nearest "\nMode " heading before it must be the mode 0 heading, so
  // every mark sits inside mode 0's section.
  for (size_t at = text.out.find("(in force)"); at != std::string::npos;
       at = text.out.find("(in force)", at + 1)) {
    ++marks;
    EXPECT_EQ(text.out.rfind("\nMode 0,", at), text.out.rfind("\nMode ", at));
  }
  EXPECT_EQ(marks, 1u);
  const std::string html = readFile(page);
  // The recommendation paragraph comes before the first chart in the page.
  EXPECT_LT(html.find("<p id=\"recommendation\">Recommendation: mode "), html.find("<svg"));
  EXPECT_NE(html.find("<h2>Mode 0 (in force)</h2>"), std::string::npos);
  EXPECT_EQ(html.find("<h2>Mode 2 (in force)</h2>"), std::string::npos);

  // The same limit can also be given as a plain number, here 0.
  const UtilRun json = runUtil({"evaluate", dictionary_, spam_, ham_, "--json", "--max-fp", "0"},
                               host_.path(), work_.path());
  ASSERT_EQ(json.status, 0) << json.err;
  const Json report = parseJson(json.out);
  EXPECT_EQ(report["modeInForce"].integer(), 0);
  EXPECT_TRUE(report["modes"][0]["inForce"].flag);
  EXPECT_FALSE(report["modes"][2]["inForce"].flag);
  // The ham b2 scores 100 in every mode: nothing keeps false positives at 0.
  EXPECT_NE(json.out.find("\"recommendation\": null"), std::string::npos) << json.out;
  // A limit that is not a number is refused with status 2, the status UtilErrorTest expects for
  // bad option values.
  EXPECT_EQ(runUtil({"evaluate", dictionary_, spam_, ham_, "--max-fp", "x"}, host_.path(),
                    work_.path())
                .status,
            2);
}

// On the logarithmic axis each point stands where its false-positive rate
// puts it between the axis's start and 100%.
TEST_F(KnownOutcomeTest, RateChartOnALogarithmicAxis) {
  const std::string page = work_.file("report.html");
  const UtilRun run = runUtil({"evaluate", dictionary_, spam_, ham_, "--report", page, "--log-fp"},
                              host_.path(), work_.path());
  ASSERT_EQ(run.status, 0) << run.err;
  const std::string html = readFile(page);
  // The rates chart is found by its id; the slice ends just past its closing tag, and 6 is the
  // length of "</svg>".
  const size_t at = html.find("<svg xmlns=\"http://www.w3.org/2000/svg\" id=\"rates\"");
  ASSERT_NE(at, std::string::npos);
  pugi::xml_document chart;
  ASSERT_TRUE(chart.load_string(html.substr(at, html.find("</svg>", at) + 6 - at).c_str()));
  const pugi::xml_node svg = chart.child("svg");
  EXPECT_STREQ(svg.attribute("data-x-scale").value(), "log");
  const double xMin = svg.attribute("data-x-min").as_double();
  const double left = svg.attribute("data-plot-left").as_double();
  const double width = svg.attribute("data-plot-width").as_double();
  // The smallest rate above 0 here is 1/3: the axis starts at 1%.
  EXPECT_DOUBLE_EQ(xMin, 0.01);
  int points = 0;
  for (const pugi::xml_node point : svg.children("circle")) {
    ++points;
    const double fp = point.attribute("data-false-positive").as_double();
    // A rate of 0 sits at the left edge. Any other rate is placed by its log distance from xMin,
    // over the span from xMin to 1, which is -log10(xMin) because log10(1) is 0. With xMin 0.01
    // and a rate of 1/3: (-0.477 + 2) / 2 ≈ 0.76 of the width.
    const double expected =
        fp <= 0 ? left : left + (std::log10(fp) - std::log10(xMin)) / -std::log10(xMin) * width;
    EXPECT_NEAR(point.attribute("cx").as_double(), expected, 1e-6) << fp;
  }
  // Every threshold of every mode, 0 among them: nothing is off the axis.
  EXPECT_EQ(points, 30);
}

// The recommendation: of every mode and whole threshold, the highest catch
// rate within the limit; equal rates go to the mode in force, then to the
// threshold nearest the one asked for.
TEST(EvaluateRecommendationTest, HighestCatchWithinTheLimit) {
  // Builds a ModeEvaluation from raw SP scores; the decile is sp/10 capped at 9, so 95 goes to 9,
  // 40 to 4 and 100 to 9 as well.
  auto modeOf = [](int32_t mode, std::vector<double> spam, std::vector<double> ham) {
    util::ModeEvaluation m;
    m.mode = mode;
    // Each pair points at an input list and the list it fills, so spam and ham are built by the
    // same loop.
    for (const auto& [scores, list] : {std::make_pair(&spam, &m.spam), std::make_pair(&ham, &m.ham)}) {
      for (double sp : *scores) {
        util::ScoredMessage message;
        message.sp = sp;
        message.decile = std::min(9, static_cast<int>(sp / 10));
        list->push_back(message);
      }
    }
    // The tallies are made only after both lists are complete.
    m.spamTally = util::tallyOf(m.spam);
    m.hamTally = util::tallyOf(m.ham);
    return m;
  };
  struct Case {
    const char* name;
    double maxFalsePositive;
    int32_t modeInForce;
    std::vector<util::ModeEvaluation> modes;
    bool found;
    int32_t mode;
    int threshold;
  };
  // Case one: in mode 0, every threshold from 31 to 40 catches all three spam while ham 30 stays
  // below, and 40 is chosen. Case two: mode 0's ham 90 forces a threshold above 90 for no false
  // positive, which catches only 95; mode 2 catches 95 and 60 at threshold 60 while both ham stay
  // below it, so mode 2 wins. Case three: 40 in mode 0 flags one ham of two, exactly the limit
  // 0.5.
  const std::vector<Case> cases = {
      {"more spam caught wins", 0.0, 2,
       {modeOf(0, {95, 85, 40}, {30, 20}), modeOf(2, {95, 40, 30}, {30, 20})}, true, 0, 40},
      {"more spam caught with a false positive loses", 0.0, 0,
       {modeOf(0, {95, 85, 40}, {90, 20}), modeOf(2, {95, 60, 30}, {30, 20})}, true, 2, 60},
      {"a rate exactly at the limit is within it", 0.5, 0,
       {modeOf(0, {95, 85, 40}, {90, 20}), modeOf(2, {95, 60, 30}, {30, 20})}, true, 0, 40},
      {"equal rates go to the mode in force", 0.0, 1,
       {modeOf(0, {95, 40}, {20}), modeOf(1, {95, 40}, {20})}, true, 1, 40},
      {"nothing within the limit", 0.0, 2, {modeOf(2, {100, 50}, {100, 10})}, false, 0, 0},
  };
  // Case four: two identical modes tie, and mode 1, the one in force, wins. Case five: ham 100 is
  // flagged at every threshold up to 100, so no rate is 0.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    util::Evaluation e;
    e.maxFalsePositive = c.maxFalsePositive;
    e.modeInForce = c.modeInForce;
    e.modes = c.modes;
    const util::Recommendation r = util::recommend(e);
    ASSERT_EQ(r.found, c.found);
    if (!c.found) {
      // recommendationSentence reads the result from e.recommendation, so it is stored there
      // before the call.
      e.recommendation = r;
      EXPECT_EQ(util::recommendationSentence(e).rfind("Recommendation: none", 0), 0u);
      continue;
    }
    EXPECT_EQ(r.mode, c.mode);
    EXPECT_EQ(r.threshold, c.threshold);
  }
}

// Splits at every comma and ignores quoting, dropping \r wherever it appears, so empty fields
// survive: "a,," gives {"a", "", ""}. The paths in these tests hold no commas.
std::vector<std::string> splitCsv(const std::string& row) {
  std::vector<std::string> fields;
  std::string field;
  for (char c : row) {
    if (c == ',') {
      fields.push_back(field);
      field.clear();
    } else if (c != '\r') {
      field += c;
    }
  }
  // The field after the last comma is pushed here, so an empty row gives one empty field.
  fields.push_back(field);
  return fields;
}

TEST_F(KnownOutcomeTest, CsvHoldsEveryMessageOfEveryModeWithItsRecord) {
  const std::string csv = work_.file("scores.csv");
  const UtilRun run = runUtil({"evaluate", dictionary_, spam_, ham_, "--csv", csv}, host_.path(),
                              work_.path());
  ASSERT_EQ(run.status, 0) << run.err;
  std::istringstream lines(testsupport::readBytes(csv));
  std::string line;
  std::getline(lines, line);
  // Rows end in \r\n; getline splits at \n and leaves the \r at the end of the line, hence the \r
  // in the expected header.
  EXPECT_EQ(line, "file,class,mode,SP,WC,WF\r");
  std::vector<std::vector<std::string>> rows;
  while (std::getline(lines, line)) rows.push_back(splitCsv(line));
  // Seven rows per mode (a1 to a4, including the unread link, then b1 to b3) for three modes. Rows
  // are grouped by mode, with spam before ham.
  ASSERT_EQ(rows.size(), 7u * 3u);
  for (int mode = 0; mode < 3; ++mode) {
    SCOPED_TRACE("mode " + std::to_string(mode));
    // Points at the first row of this mode's block; mode 1, for example, starts at row 7.
    const auto* first = &rows[static_cast<size_t>(mode) * 7];
    EXPECT_EQ(first[0][0], spam_ + "/a1.eml");
    EXPECT_EQ(first[0][1], "spam");
    EXPECT_EQ(first[0][2], std::to_string(mode));
    // The unread link keeps its file, class and mode, with three empty fields for SP, WC and WF.
    EXPECT_EQ(first[3], (std::vector<std::string>{spam_ + "/a4.eml", "spam",
                                                   std::to_string(mode), "", "", ""}));
    EXPECT_EQ(first[4][0], ham_ + "/b1.eml");
    EXPECT_EQ(first[4][1], "ham");
    // The first message of a folder starts from a new process's state, as
    // cvspamcmd -s scores it: the same record.
    testsupport::setFilterSetting(host_.path(), "Bayesian Calculation Mode",
                                  static_cast<uint32_t>(mode));
    // a1 is scored on its own with -s under the same mode, so its WC, WF and SP must match the CSV
    // text exactly.
    const std::string scored = runTool({"-s", dictionary_, spam_ + "/a1.eml"}, host_.path());
    const std::string expected = "<WC>" + first[0][4] + "</WC><WF>" + first[0][5] + "</WF>";
    EXPECT_NE(scored.find(expected), std::string::npos) << scored;
    EXPECT_NE(scored.find("<SP>" + first[0][3] + "</SP>"), std::string::npos) << scored;
  }
}

// The charts of the HTML report, read back as XML: every bar and point
// stands where the rates of two -v runs put it.
TEST_F(UtilEvaluateTest, ReportChartsDrawTheRatesOfVerifyRuns) {
  const std::string dictionary = work_.file("words.txt");
  createDictionary(dictionary, sourceDir() + "/samples/spam", sourceDir() + "/samples/ham",
                   host_.path());
  VerifyFolders folders;
  const std::string page = work_.file("report.html");
  const UtilRun run = runUtil({"evaluate", dictionary, folders.spam, folders.ham, "--report", page},
                              host_.path(), work_.path());
  ASSERT_EQ(run.status, 0) << run.err;
  const std::string html = readFile(page);
  // Self-contained: nothing to fetch, nothing to run.
  for (const char* outside : {"<script", "src=", "href=", "url(", "<link", "<img"}) {
    EXPECT_EQ(html.find(outside), std::string::npos) << outside;
  }

  std::map<std::string, std::unique_ptr<pugi::xml_document>> charts;
  // Each chart is cut out and parsed as XML on its own, the page as a whole is not parsed, and the
  // charts are stored by their id attribute.
  for (size_t at = html.find("<svg"); at != std::string::npos; at = html.find("<svg", at + 1)) {
    const size_t end = html.find("</svg>", at);
    ASSERT_NE(end, std::string::npos);
    auto chart = std::make_unique<pugi::xml_document>();
    const pugi::xml_parse_result parsed =
        chart->load_string(html.substr(at, end + 6 - at).c_str());
    ASSERT_TRUE(parsed) << parsed.description();
    charts[chart->child("svg").attribute("id").value()] = std::move(chart);
  }
  // Three distribution charts, one per mode, and the rates chart.
  ASSERT_EQ(charts.size(), 4u);

  struct Curve {
    double catchRate[10];
    double falsePositiveRate[10];
  };
  std::vector<Curve> curves;
  for (int mode = 0; mode < 3; ++mode) {
    SCOPED_TRACE("mode " + std::to_string(mode));
    const VerifyCounts spam = verifyCounts(dictionary, folders.spam, mode, host_.path());
    const VerifyCounts ham = verifyCounts(dictionary, folders.ham, mode, host_.path());
    ASSERT_EQ(ham.deciles.size(), 10u);
    // operator[] inserts an empty entry when the id is absent, which the ASSERT_NE below then
    // catches.
    const auto& chart = charts["distribution-mode-" + std::to_string(mode)];
    ASSERT_NE(chart, nullptr);
    const pugi::xml_node svg = chart->child("svg");
    const double top = svg.attribute("data-plot-top").as_double();
    const double height = svg.attribute("data-plot-height").as_double();
    int bars = 0;
    // The totals are the scored messages of each class; the unread link is in no decile and does
    // not count.
    double spamScored = 0;
    double hamScored = 0;
    for (int d = 0; d < 10; ++d) {
      spamScored += spam.deciles[static_cast<size_t>(d)];
      hamScored += ham.deciles[static_cast<size_t>(d)];
    }
    for (const pugi::xml_node bar : svg.children("rect")) {
      const std::string kind = bar.attribute("data-class").value();
      if (kind.empty()) continue;  // the legend
      ++bars;
      // data-decile holds the decile's lower bound, for example 40, so dividing by 10 gives the
      // index.
      const int decile = bar.attribute("data-decile").as_int() / 10;
      const int count = (kind == "spam" ? spam : ham).deciles[static_cast<size_t>(decile)];
      const double share = count / (kind == "spam" ? spamScored : hamScored);
      EXPECT_EQ(bar.attribute("data-count").as_int(), count) << kind << " " << decile;
      // Each bar's height is its class's share of scored messages times the plot height, and every
      // bar rests on the baseline at top + height.
      EXPECT_NEAR(bar.attribute("height").as_double(), share * height, 1e-6) << kind << decile;
      EXPECT_NEAR(bar.attribute("y").as_double() + bar.attribute("height").as_double(),
                  top + height, 1e-6);
    }
    // Ten deciles for each of the two classes.
    EXPECT_EQ(bars, 20);
    Curve curve{};
    double spamAbove = 0;
    double hamAbove = 0;
    // Summing from decile 9 downward makes each entry cumulative: catchRate[d] is the share of
    // spam at or above threshold d*10. Deciles {1,0,...,0,2} give 2/3 at 9 and 1 at 0.
    for (int d = 9; d >= 0; --d) {
      spamAbove += spam.deciles[static_cast<size_t>(d)];
      hamAbove += ham.deciles[static_cast<size_t>(d)];
      curve.catchRate[d] = spamAbove / spamScored;
      curve.falsePositiveRate[d] = hamAbove / hamScored;
    }
    curves.push_back(curve);
  }

  const pugi::xml_node rates = charts["rates"]->child("svg");
  const double left = rates.attribute("data-plot-left").as_double();
  const double top = rates.attribute("data-plot-top").as_double();
  const double width = rates.attribute("data-plot-width").as_double();
  const double height = rates.attribute("data-plot-height").as_double();
  // The x axis is linear up to xMax, and points beyond it are not drawn.
  const double xMax = rates.attribute("data-x-max").as_double();
  ASSERT_GT(xMax, 0.0);
  int expectedPoints = 0;
  for (const Curve& curve : curves) {
    for (int d = 0; d < 10; ++d) {
      // Thresholds from 10 up must fit on the axis; threshold 0 may lie past xMax, and is then
      // left out and not counted in expectedPoints.
      if (curve.falsePositiveRate[d] <= xMax) ++expectedPoints;
      if (d > 0) {
        EXPECT_LE(curve.falsePositiveRate[d], xMax) << "threshold " << d * 10;
      }
    }
  }
  int points = 0;
  for (const pugi::xml_node point : rates.children("circle")) {
    ++points;
    const int mode = point.attribute("data-mode").as_int();
    const int decile = point.attribute("data-threshold").as_int() / 10;
    const Curve& curve = curves.at(static_cast<size_t>(mode));
    // A linear x; y is inverted because SVG's y grows downward, so a catch rate of 1 sits at the
    // top of the plot.
    EXPECT_NEAR(point.attribute("cx").as_double(),
                left + curve.falsePositiveRate[decile] / xMax * width, 1e-6);
    EXPECT_NEAR(point.attribute("cy").as_double(),
                top + (1.0 - curve.catchRate[decile]) * height, 1e-6);
  }
  EXPECT_EQ(points, expectedPoints);
}

struct ErrorCase {
  const char* name;
  // The placeholders are replaced with real paths in the test body.
  std::vector<std::string> args;  // $D: a dictionary, $S and $H: folders, $B: a bad dictionary
  int status;
  const char* said;
};

// gtest finds this overload by argument-dependent lookup and prints the case's name instead of its
// raw bytes.
void PrintTo(const ErrorCase& c, std::ostream* out) { *out << c.name; }

class UtilErrorTest : public UtilEvaluateTest, public ::testing::WithParamInterface<ErrorCase> {};

TEST_P(UtilErrorTest, IsToldWithItsStatus) {
  // One message per class is enough for -c; with two folds over one file per folder it also gives
  // MoreFoldsThanFiles its failure.
  writeFile(work_.file("spam/s1"), message("offer", "winner jackpot casino prize cash"));
  writeFile(work_.file("ham/h1"), message("notes", "agenda minutes project meeting"));
  createDictionary(work_.file("d.txt"), work_.file("spam"), work_.file("ham"), host_.path());
  writeFile(work_.file("bad.xml"), "this is no dictionary");
  std::vector<std::string> args;
  // Taken by value so that a placeholder can be replaced in place.
  for (std::string arg : GetParam().args) {
    if (arg == "$D") arg = work_.file("d.txt");
    if (arg == "$B") arg = work_.file("bad.xml");
    if (arg == "$S") arg = work_.file("spam");
    if (arg == "$H") arg = work_.file("ham");
    args.push_back(arg);
  }
  const UtilRun run = runUtil(args, host_.path(), work_.path());
  EXPECT_EQ(run.status, GetParam().status) << run.out << run.err;
  EXPECT_NE(run.err.find(GetParam().said), std::string::npos) << run.err;
  // A failing run prints nothing to stdout, and work_ holds only the four entries made above, so
  // no report, CSV or dictionary was left behind.
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(namesIn(work_.path()), (std::vector<std::string>{"bad.xml", "d.txt", "ham", "spam"}));
}

// Status 1 marks a missing or unusable file, folder or dictionary, and status 2 a bad option
// value.
INSTANTIATE_TEST_SUITE_P(
    Cases, UtilErrorTest,
    ::testing::Values(
        ErrorCase{"MissingSpamFolder", {"evaluate", "$D", "nowhere", "$H"}, 1, "nowhere: no such folder"},
        ErrorCase{"HamFolderIsAFile", {"evaluate", "$D", "$S", "$D"}, 1, "d.txt: not a folder"},
        ErrorCase{"MissingDictionary", {"evaluate", "none.txt", "$S", "$H"}, 1, "none.txt: no such file"},
        ErrorCase{"BadDictionary", {"evaluate", "$B", "$S", "$H"}, 1, "bad.xml"},
        ErrorCase{"ModeOutOfRange", {"evaluate", "$D", "$S", "$H", "--modes", "0,3"}, 2, "--modes"},
        ErrorCase{"ModeTwice", {"evaluate", "$D", "$S", "$H", "--modes", "1,1"}, 2, "--modes"},
        ErrorCase{"ModesEmpty", {"evaluate", "$D", "$S", "$H", "--modes", ""}, 2, "--modes"},
        ErrorCase{"ModesNotNumbers", {"evaluate", "$D", "$S", "$H", "--modes", "0,a"}, 2, "--modes"},
        ErrorCase{"ThresholdAbove100", {"evaluate", "$D", "$S", "$H", "--threshold", "101"}, 2, "--threshold"},
        ErrorCase{"ReportCannotBeWritten", {"evaluate", "$D", "$S", "$H", "--report", "no/such/r.html"}, 1,
                  "no/such/r.html: cannot be written (no such file or folder)\n"},
        ErrorCase{"ReportOverAFolder", {"evaluate", "$D", "$S", "$H", "--report", "$S"}, 1,
                  "spam: cannot be written (permission denied)\n"},
        ErrorCase{"DictionaryIsAFolder", {"evaluate", "$S", "$S", "$H"}, 1,
                  "spam: a folder, not a dictionary file\n"},
        ErrorCase{"OneFold", {"crossvalidate", "$S", "$H", "--folds", "1"}, 2, "--folds"},
        ErrorCase{"MoreFoldsThanFiles", {"crossvalidate", "$S", "$H", "--folds", "2"}, 1, "fewer than 2 folds"},
        ErrorCase{"CrossvalidateMissingFolder", {"crossvalidate", "$S", "nowhere"}, 1, "nowhere: no such folder"}),
    [](const ::testing::TestParamInfo<ErrorCase>& info) { return std::string(info.param.name); });

// ---- crossvalidate

// A corpus of made-up messages: each draws words from a shared vocabulary,
// spam leaning to some, ham to others, so that the scores spread.
void writeCorpus(const std::string& folder, const std::string& prefix, int count, bool spam,
                 std::mt19937& random) {
  static const std::vector<std::string> spamWords = {
      "winner", "jackpot", "casino", "prize", "cash", "offer", "free", "click", "bonus", "urgent"};
  static const std::vector<std::string> hamWords = {
      "agenda", "minutes", "project", "meeting", "lunch", "report", "draft", "review", "team", "notes"};
  for (int i = 0; i < count; ++i) {
    std::string body;
    for (int w = 0; w < 12; ++w) {
      // Three words in four come from the message's own class: for spam, own == spam picks
      // spamWords, and for ham, a true own makes own == spam false and so picks hamWords.
      const bool own = random() % 4 != 0;
      const auto& words = own == spam ? spamWords : hamWords;
      // A newline after every sixth word, giving two body lines of six words.
      body += words[random() % words.size()] + (w % 6 == 5 ? "\n" : " ");
    }
    char name[32];
    // Names run s00.eml, s01.eml and so on; the two digits keep the name order the same as the
    // number order for counts below 100.
    std::snprintf(name, sizeof name, "%s%02d.eml", prefix.c_str(), i);
    writeFile(folder + "/" + name, message(spam ? "offer" : "notes", body));
  }
}

// A word of five letters or digits after a "q", different for every n.
std::string uniqueWord(int n) {
  std::string word = "q";
  // Appends n's base-36 digits, least significant first, so words are distinct for n below 36^5. n
  // = 37 gives "q11000"; the largest n used here, 1100*600 - 1, stays far below that bound.
  for (int i = 0; i < 5; ++i, n /= 36) word += "0123456789abcdefghijklmnopqrstuvwxyz"[n % 36];
  return word;
}

class CrossvalidateTest : public UtilEvaluateTest {
 protected:
  // Runs crossvalidate over the corpus in work_/corpus and checks every
  // fold against cvspamcmd: the held-out files are those of the round
  // robin, and a dictionary created by -c from the other folds' files,
  // verified with -v on the held-out ones, gives the same deciles. Returns
  // the output of those -c runs.
  std::string checkFolds(int kFolds);
  // The corpus lives under work_/corpus, and the per-fold copies go to work_/fold0, work_/fold1
  // and so on.
  std::string spam = work_.file("corpus/spam");
  std::string ham = work_.file("corpus/ham");
};

std::string CrossvalidateTest::checkFolds(int kFolds) {
  std::string creations;
  // The listings are taken before the run, so the checks below show that it added and removed
  // nothing.
  const std::vector<std::string> spamNames = namesIn(spam);
  const std::vector<std::string> hamNames = namesIn(ham);
  ScopedTempDir runIn;
  // Run in a new empty folder, so any file written to the working folder would show up there.
  const UtilRun run =
      runUtil({"crossvalidate", spam, ham, "--folds", std::to_string(kFolds), "--json"},
              host_.path(), runIn.path());
  EXPECT_EQ(run.status, 0) << run.err;
  // No dictionary and no other file was written, here or beside the corpus.
  EXPECT_TRUE(namesIn(runIn.path()).empty());
  EXPECT_EQ(namesIn(spam), spamNames);
  EXPECT_EQ(namesIn(ham), hamNames);
  EXPECT_EQ(namesIn(work_.file("corpus")), (std::vector<std::string>{"ham", "spam"}));

  const Json report = parseJson(run.out);
  EXPECT_EQ(report["heldOut"].items.size(), static_cast<size_t>(kFolds));
  EXPECT_EQ(report["modes"].items.size(), 3u);
  for (int fold = 0; fold < kFolds; ++fold) {
    SCOPED_TRACE("fold " + std::to_string(fold + 1));
    const Json& heldOut = report["heldOut"][static_cast<size_t>(fold)];
    // Round robin by listing position: file i is held out by fold i mod K.
    const std::string folder = work_.file("fold" + std::to_string(fold));
    for (const auto& [names, kind] : {std::make_pair(&spamNames, "spam"),
                                      std::make_pair(&hamNames, "ham")}) {
      std::vector<std::string> expected;
      for (size_t i = 0; i < names->size(); ++i) {
        const std::string from = (std::string(kind) == "spam" ? spam : ham) + "/" + (*names)[i];
        // With K = 3 and 8 spam, fold 0 holds files 0, 3 and 6, fold 1 holds 1, 4 and 7, and fold
        // 2 holds 2 and 5.
        const bool held = static_cast<int>(i) % kFolds == fold;
        if (held) expected.push_back((*names)[i]);
        // Both halves of the split are copied into the fold's own folder, so -c and -v read
        // exactly the files the fold used.
        writeFile(folder + (held ? "/test-" : "/train-") + kind + "/" + (*names)[i],
                  readFile(from));
      }
      std::vector<std::string> got;
      for (const Json& name : heldOut[kind].items) got.push_back(name.text);
      EXPECT_EQ(got, expected) << kind;
    }
    // The same dictionary made by cvspamcmd -c from the other folds, and
    // the held-out files verified with -v, give the same deciles.
    const std::string dictionary = folder + "/words.txt";
    // The -c output is collected for the caller, which looks through it for the cleansing message.
    creations += runTool({"-c", dictionary, folder + "/train-spam", folder + "/train-ham"},
                         host_.path());
    for (int mode = 0; mode < 3; ++mode) {
      SCOPED_TRACE("mode " + std::to_string(mode));
      const Json& m = report["modes"][static_cast<size_t>(mode)]["folds"][static_cast<size_t>(fold)];
      const VerifyCounts spamCounts = verifyCounts(dictionary, folder + "/test-spam", mode, host_.path());
      const VerifyCounts hamCounts = verifyCounts(dictionary, folder + "/test-ham", mode, host_.path());
      EXPECT_EQ(m["spamDeciles"].integers(), spamCounts.deciles);
      EXPECT_EQ(m["hamDeciles"].integers(), hamCounts.deciles);
      // At threshold 90, the top decile is what is at or above it.
      EXPECT_DOUBLE_EQ(m["catchRate"].number,
                       spamCounts.deciles[9] / static_cast<double>(spamCounts.files));
      EXPECT_DOUBLE_EQ(m["falsePositiveRate"].number,
                       hamCounts.deciles[9] / static_cast<double>(hamCounts.files));
    }
  }
  return creations;
}

TEST_F(CrossvalidateTest, FoldsAreThoseOfCreateAndVerifyRuns) {
  // A fixed seed makes the corpus the same on every run.
  std::mt19937 random(7);
  writeCorpus(spam, "s", 8, true, random);
  // Over three folds, 8 spam split 3, 3, 2 and 11 ham split 4, 4, 3.
  writeCorpus(ham, "h", 11, false, random);
  checkFolds(3);
}

// Training that fills the table cleanses it through a copy of the
// dictionary, which crossvalidate keeps in memory: the same dictionaries
// still, and still no file.
TEST_F(CrossvalidateTest, ATableFilledInTrainingIsCleansedAsCreateCleansesIt) {
  std::mt19937 random(11);
  writeCorpus(spam, "s", 6, true, random);
  writeCorpus(ham, "h", 6, false, random);
  // Messages full of words seen once, more of them in either half than the
  // table has rows.
  for (int i = 0; i < 1100; ++i) {
    std::string body;
    for (int w = 0; w < 600; ++w) body += uniqueWord(i * 600 + w) + " ";
    // The numbers from 1000 keep every name four digits long, so listing order stays numeric.
    writeFile((i % 2 == 0 ? spam : ham) + "/w" + std::to_string(1000 + i) + ".eml",
              message(i % 2 == 0 ? "offer" : "notes", body));
  }
  // At least one of the -c runs in checkFolds printed this line, which shows that training did
  // fill the table there.
  EXPECT_NE(checkFolds(2).find("Clensing Dictionary"), std::string::npos);
}

}  // namespace
