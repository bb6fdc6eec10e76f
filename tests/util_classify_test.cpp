// cvspamutil classify: its SP is the one cvspamcmd -s prints, in every
// mode, with a text and an XML dictionary, from files, folders and a pipe;
// the selective read of a text dictionary gives the rows the whole load
// gives, whatever the file holds; the exit status and the passed-through
// message are what a delivery pipe relies on.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#ifndef _WIN32
#include <sys/wait.h>
#endif

#include "procedures/command_procedures.h"
#include "dictionary/storage.h"
#include "dictionary/text_dictionary.h"
#include "dictionary/token_dictionary.h"
#include "platform/platform.h"
#include "winservices/com.h"
#include "tests/fault_env.h"
#include "tests/json_reader.h"
#include "tests/test_support.h"
#include "util/dictionary_access.h"
#include "util/evaluation.h"
#include "util/file_access.h"

namespace {

using testsupport::runCommandInProcess;
using testsupport::runUtilityInProcess;
using testsupport::ScopedTempDir;
using testsupport::UtilityRun;

// Returns the text after the first occurrence of open, up to the next close after it;
// between("<SP>97.5</SP>", "<SP>", "</SP>") gives "97.5". If open is absent it returns "<no
// <SP>>", so a failed comparison shows what was missing. If close is absent, find gives npos and
// substr takes the rest of the text.
std::string between(const std::string& text, const std::string& open, const std::string& close) {
  const size_t at = text.find(open);
  if (at == std::string::npos) return "<no " + open + ">";
  const size_t start = at + open.size();
  return text.substr(start, text.find(close, start) - start);
}

// The SP that cvspamcmd -s prints for the message.
std::string spOfScoring(const std::string& dictionary, const std::string& message) {
  // The SP is compared as text, not as a number, so classify must print it with the same digits as
  // -s, not only the same value.
  return between(runCommandInProcess({"-s", dictionary, message}), "<SP>", "</SP>");
}

// Splits on LF only, so a CR before it stays in the line. A final LF adds no empty line because
// the loop stops once start reaches the size: "a\nb\n" gives {"a", "b"}, "a\n\nb" gives {"a", "",
// "b"} and "" gives no lines at all.
std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// Keeps empty fields and always yields at least one: "x\t\ty" gives {"x", "", "y"} and "" gives
// {""}. For the last field the length passed is npos, which takes the rest of the line.
std::vector<std::string> fieldsOf(const std::string& line) {
  std::vector<std::string> fields;
  size_t start = 0;
  while (true) {
    const size_t tab = line.find('\t', start);
    fields.push_back(line.substr(start, tab == std::string::npos ? tab : tab - start));
    if (tab == std::string::npos) return fields;
    start = tab + 1;
  }
}

// A literal's bytes, NUL bytes included.
template <size_t N>
std::string bytes(const char (&literal)[N]) {
  // N counts the literal's closing NUL, so N - 1 keeps every byte before it. A const char*
  // constructor would stop at the first embedded NUL: bytes("a\0b") has length 3, not 1.
  return std::string(literal, N - 1);
}

std::string samples() { return testsupport::sourceDir() + "/samples"; }

std::vector<std::string> filesIn(const std::string& folder) {
  std::vector<std::string> paths;
  // Joins each name namesIn lists onto the folder, keeping the order namesIn gives, which the
  // tests rely on to match output lines.
  for (const std::string& name : testsupport::namesIn(folder)) paths.push_back(folder + "/" + name);
  return paths;
}

#ifndef _WIN32
// The built cvspamutil run with args and input on its standard input.
UtilityRun runWithInput(const std::vector<std::string>& args, const std::string& input) {
  // Runs the built binary through the shell so it reads a real standard input. Its output and
  // error streams are redirected to files in the temporary folder, and both are read in the return
  // statement while that folder still exists.
  ScopedTempDir streams;
  testsupport::writeFile(streams.file("in"), input);
  // Wraps text in single quotes and turns each quote inside it into '\'' (close, escaped quote,
  // reopen), so a'b becomes 'a'\''b' and no argument or path is split or expanded by the shell.
  const auto quote = [](const std::string& text) {
    std::string quoted = "'";
    for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
  };
  std::string command = quote(CVSPAM_UTIL_BINARY);
  for (const std::string& arg : args) command += " " + quote(arg);
  command += " <" + quote(streams.file("in")) + " >" + quote(streams.file("out")) + " 2>" +
             quote(streams.file("err"));
  const int status = std::system(command.c_str());
  // The utility's exit code when it exited normally, otherwise -1, so a killed process never
  // matches an expected status of 0 or 1.
  return UtilityRun{WIFEXITED(status) ? WEXITSTATUS(status) : -1,
                    testsupport::readBytes(streams.file("out")),
                    testsupport::readBytes(streams.file("err"))};
}
#endif

// Each test gets its own temporary folder for dictionaries and messages, and its own host folder,
// whose settings the in-process runs read.
class ClassifyTest : public ::testing::Test {
 protected:
  // A dictionary trained on the sample corpus, in the format its name asks.
  std::string trained(const std::string& name) {
    // Builds the dictionary with -c from the spam and ham sample folders. Its output is not
    // checked, so a failed build shows up later as mismatched SPs or statuses.
    const std::string dictionary = dir_.file(name);
    runCommandInProcess({"-c", dictionary, samples() + "/spam", samples() + "/ham"});
    return dictionary;
  }

  void setMode(int mode) {
    // Writes the mode as a DWORD setting in this test's host folder. Every later run that is given
    // no --mode scores in it.
    testsupport::setFilterSetting(host_.path(), "Bayesian Calculation Mode",
                                  static_cast<uint32_t>(mode));
  }

  ScopedTempDir dir_;
  testsupport::ScopedHostDir host_;
};

// Every message of the samples in one run, each scored as -s scores it
// alone: the mode from the setting and from --mode, text and XML.
TEST_F(ClassifyTest, SpIsWhatScoringPrintsInEveryModeAndFormat) {
  // The order here (verify, spam, ham, then score-me.eml) is the order classify must print its
  // lines in, since line i is matched against messages[i].
  std::vector<std::string> messages = filesIn(samples() + "/verify");
  for (const char* folder : {"/spam", "/ham"}) {
    for (const std::string& path : filesIn(samples() + folder)) messages.push_back(path);
  }
  messages.push_back(samples() + "/score-me.eml");
  for (const char* name : {"dictionary.txt", "dictionary.xml"}) {
    const std::string dictionary = trained(name);
    for (int mode = 0; mode <= 2; ++mode) {
      SCOPED_TRACE(std::string(name) + " mode " + std::to_string(mode));
      setMode(mode);
      std::vector<std::string> args{"classify", dictionary};
      args.insert(args.end(), messages.begin(), messages.end());
      // One process for every message, so any state a message leaves behind in classify would show
      // as a mismatch against the separate -s runs.
      const UtilityRun run = runUtilityInProcess(args);
      ASSERT_EQ(0, run.status) << run.err;
      const std::vector<std::string> lines = linesOf(run.out);
      ASSERT_EQ(messages.size(), lines.size());
      for (size_t i = 0; i < messages.size(); ++i) {
        const std::vector<std::string> fields = fieldsOf(lines[i]);
        ASSERT_EQ(3u, fields.size()) << lines[i];
        EXPECT_EQ(messages[i], fields[0]);
        EXPECT_EQ(spOfScoring(dictionary, messages[i]), fields[1]) << messages[i];
        // A line says spam when its SP is 90 or more: 90.000000 is spam and 89.999999 is ham.
        EXPECT_EQ(std::stod(fields[1]) >= 90 ? "spam" : "ham", fields[2]) << lines[i];
      }
      // Moves the setting to a mode other than the one tested (0 to 2, 1 or 2 to 0). Identical
      // output can then only come from --mode taking precedence over the setting.
      setMode(mode == 0 ? 2 : 0);
      std::vector<std::string> withOption{"classify", "--mode", std::to_string(mode)};
      // Skips args[0] ("classify"), which withOption already holds, and keeps the dictionary and
      // the messages.
      withOption.insert(withOption.end(), args.begin() + 1, args.end());
      EXPECT_EQ(run.out, runUtilityInProcess(withOption).out);
    }
  }
}

// Scoring a folder in several modes at once opens each message file once,
// and gives each mode the scores it gets alone (the phrase state carried
// alike in every mode).
TEST_F(ClassifyTest, SeveralModesReadEachMessageOnceAndScoreAsEachModeAlone) {
  const std::string folder = samples() + "/verify";
  const std::string dictionary = trained("dictionary.txt");
  std::vector<std::string> names;
  std::string error;
  ASSERT_TRUE(util::listMessageFiles(testsupport::env(), folder, &names, &error)) << error;
  Session& session = testSession();
  ASSERT_TRUE(util::openDictionaryQuietly(session, dictionary, &error)) << error;
  // Every mode is scored from the same phrase state at load, so the single-mode runs and the
  // multi-mode run start from the same state.
  const PhraseState start = util::phraseStartOfLoad(session);
  // The modes are deliberately not in numeric order: together[m] must follow the order given, not
  // the mode number.
  const std::vector<int32_t> modes{2, 0, 1};
  std::vector<std::vector<util::ScoredMessage>> alone;
  int opensOfOneMode = 0;
  for (int32_t mode : modes) {
    // A fresh FaultEnv counts calls for each mode. Only the last mode's count survives the loop,
    // and it is the number the all-modes run must equal.
    testsupport::FaultEnv env;
    testsupport::ScopedEnv scoped(&env);
    alone.push_back(util::scoreFiles(session, folder, names, mode, start));
    opensOfOneMode = env.calls(testsupport::Call::OpenForRead);
  }
  std::vector<std::vector<util::ScoredMessage>> together;
  int opensOfAllModes = 0;
  {
    testsupport::FaultEnv env;
    testsupport::ScopedEnv scoped(&env);
    together = util::scoreFilesInModes(session, folder, names, modes, start);
    opensOfAllModes = env.calls(testsupport::Call::OpenForRead);
  }
  // Closes and resets the process-wide dictionary so no later test finds this one still loaded.
  util::closeDictionaryQuietly(session);
  testsupport::resetProcessDictionary();

  // Guards the equality below, which would hold trivially if nothing counted opens.
  EXPECT_GT(opensOfOneMode, 0);
  // Equal counts mean the multi-mode pass reads each message file no more often than one mode
  // does, rather than once per mode.
  EXPECT_EQ(opensOfAllModes, opensOfOneMode);
  ASSERT_EQ(together.size(), modes.size());
  for (size_t m = 0; m < modes.size(); ++m) {
    ASSERT_EQ(together[m].size(), names.size());
    for (size_t i = 0; i < names.size(); ++i) {
      SCOPED_TRACE("mode " + std::to_string(modes[m]) + " " + names[i]);
      EXPECT_EQ(together[m][i].path, alone[m][i].path);
      EXPECT_EQ(together[m][i].decile, alone[m][i].decile);
      EXPECT_EQ(together[m][i].sp, alone[m][i].sp);
      EXPECT_EQ(together[m][i].wc, alone[m][i].wc);
      EXPECT_EQ(together[m][i].wf, alone[m][i].wf);
    }
  }
}

// A folder is one verification run: the same SPs as the evaluation's
// scoring of it, the phrase state carried, and -v's decile counts.
TEST_F(ClassifyTest, FolderIsScoredAsVerificationScoresIt) {
  const std::string folder = samples() + "/verify";
  for (const char* name : {"dictionary.txt", "dictionary.xml"}) {
    const std::string dictionary = trained(name);
    for (int mode = 0; mode <= 2; ++mode) {
      SCOPED_TRACE(std::string(name) + " mode " + std::to_string(mode));
      setMode(mode);
      // The folder as the operand is scored as one run, and its lines are compared with a direct
      // scoreFiles call over the same listing.
      const UtilityRun run = runUtilityInProcess({"classify", dictionary, folder});
      ASSERT_EQ(0, run.status) << run.err;
      const std::vector<std::string> lines = linesOf(run.out);

      std::vector<std::string> names;
      std::string error;
      ASSERT_TRUE(util::listMessageFiles(testsupport::env(), folder, &names, &error)) << error;
      // The XML component lives in COM's apartment, as in the tools.
      winservices::coInitializeEx(nullptr, winservices::kCoInitMultithreaded);
      ASSERT_TRUE(util::openDictionaryQuietly(testSession(), dictionary, &error)) << error;
      const std::vector<util::ScoredMessage> expected = util::scoreFiles(
          testSession(), folder, names, mode, util::phraseStartOfLoad(testSession()));
      util::closeDictionaryQuietly(testSession());
      winservices::coUninitialize();
      testsupport::resetProcessDictionary();
      ASSERT_EQ(expected.size(), lines.size());
      int deciles[10] = {};
      for (size_t i = 0; i < lines.size(); ++i) {
        const std::vector<std::string> fields = fieldsOf(lines[i]);
        char sp[32];
        // %f prints six decimals, the text classify is expected to print: an SP of 97.5 becomes
        // "97.500000".
        std::snprintf(sp, sizeof sp, "%f", expected[i].sp);
        EXPECT_EQ(expected[i].path, fields[0]);
        EXPECT_EQ(sp, fields[1]) << lines[i];
        // The decile is the SP divided by 10, truncated and capped at 9, so 45.2 counts in decile
        // 4 and an SP of exactly 100 (10 before the cap) counts in decile 9.
        ++deciles[std::min(9, static_cast<int>(std::stod(fields[1]) / 10))];
      }
      // -v prints one "Percentile: D% N" line per decile, and each count classify's lines give
      // must appear there exactly.
      const std::string verified = runCommandInProcess({"-v", dictionary, folder});
      for (int d = 0; d < 10; ++d) {
        EXPECT_NE(std::string::npos,
                  verified.find("Percentile: " + std::to_string(d * 10) + "% " +
                                std::to_string(deciles[d]) + "\n"))
            << "decile " << d << "\n" << verified;
      }
    }
  }
}

// What the exit status says, with and without --exit-class: a delivery
// pipe must never read a failure as ham.
TEST_F(ClassifyTest, ExitStatusTellsTheClassAndEveryFailure) {
  const std::string dictionary = trained("dictionary.txt");
  const std::string spam = samples() + "/score-me.eml";
  const std::string ham = samples() + "/ham/ham-001.eml";
  testsupport::writeFile(dir_.file("not-a-dictionary.txt"), "just some words\n");
  // With failure set, standard error must hold a reason and standard output must be empty.
  // Otherwise the reverse holds.
  struct Case {
    const char* what;
    std::vector<std::string> args;
    int status;
    bool failure;  // the reason on standard error, and no class printed
  };
  // With --exit-class, 0 means spam, 1 means ham and 3 means any failure, including two messages
  // or a folder, which one status cannot class. Without it, 0 means classed, 1 means a missing
  // file and 2 means a usage error. A threshold of 0 makes ham's SP count as spam.
  const std::vector<Case> cases = {
      {"spam", {"--exit-class", dictionary, spam}, 0, false},
      {"ham", {"--exit-class", dictionary, ham}, 1, false},
      {"ham at a threshold of 0 is spam",
       {"--exit-class", "--threshold", "0", dictionary, ham}, 0, false},
      {"the same threshold given with '='", {"--exit-class", "--threshold=0", dictionary, ham}, 0,
       false},
      {"missing dictionary", {"--exit-class", dir_.file("none.txt"), spam}, 3, true},
      {"a folder as the dictionary", {"--exit-class", dir_.path(), spam}, 3, true},
      {"not a dictionary", {"--exit-class", dir_.file("not-a-dictionary.txt"), spam}, 3, true},
      {"missing message", {"--exit-class", dictionary, dir_.file("none.eml")}, 3, true},
      {"two messages", {"--exit-class", dictionary, spam, ham}, 3, true},
      {"a folder of messages", {"--exit-class", dictionary, samples() + "/ham"}, 3, true},
      {"unknown option", {"--exit-class", "--bogus", dictionary, spam}, 3, true},
      {"unknown option before it", {dictionary, spam, "--bogus", "--exit-class"}, 3, true},
      {"bad mode", {"--exit-class", "--mode", "3", dictionary, spam}, 3, true},
      {"bad threshold", {"--exit-class", "--threshold", "101", dictionary, spam}, 3, true},
      {"no dictionary", {"--exit-class"}, 3, true},
      {"without it, spam", {dictionary, spam}, 0, false},
      {"without it, ham", {dictionary, ham}, 0, false},
      {"without it, missing dictionary", {dir_.file("none.txt"), spam}, 1, true},
      {"without it, missing message", {dictionary, dir_.file("none.eml")}, 1, true},
      {"without it, unknown option", {"--bogus", dictionary, spam}, 2, true},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args{"classify"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const UtilityRun run = runUtilityInProcess(args);
    EXPECT_EQ(c.status, run.status) << c.what << "\n" << run.err;
    if (c.failure) {
      // A failure may print no class line, so a pipe reading standard output never mistakes a
      // failure for a verdict.
      EXPECT_NE("", run.err) << c.what;
      EXPECT_EQ("", run.out) << c.what;
    } else {
      EXPECT_EQ("", run.err) << c.what;
      EXPECT_NE("", run.out) << c.what;
    }
  }
}

// A message that cannot be scored is reported, and the others still are.
TEST_F(ClassifyTest, UnreadableMessagesFailWithoutHidingTheOthers) {
  const std::string dictionary = trained("dictionary.txt");
  const std::string spam = samples() + "/score-me.eml";
  const UtilityRun run = runUtilityInProcess(
      {"classify", dictionary, dir_.file("none.eml"), spam, dir_.file("missing-folder/x")});
  // Status 1 because two operands failed, even though the spam message in the middle was scored.
  EXPECT_EQ(1, run.status);
  // Only the one message that could be scored has a line, and the failures add nothing to standard
  // output.
  EXPECT_EQ(spam + "\t" + spOfScoring(dictionary, spam) + "\tspam\n", run.out);
  EXPECT_NE(std::string::npos, run.err.find("none.eml: no such file")) << run.err;
  EXPECT_NE(std::string::npos, run.err.find("missing-folder/x")) << run.err;
}

// ---- The selective read of a text dictionary

// Each dictionary as the whole load and the selective load leave it, for
// the probe tokens: the load's result, the file refused or not, the totals
// and each probe's row.
std::string loadedState(const base::LoadResult& result, const std::vector<std::string>& probes) {
  // Renders the process-wide tokenDictionary after a load as one string. Whole and selective loads
  // then compare with a single equality, and a mismatch shows the differing line. Each probe shows
  // "spam/ham" or "-" when findTokenEntry finds no row, for example "abc: 1/2".
  std::string state = "result " + result.status.toString() + ", unreadable " +
                      std::to_string(tokenDictionary.unreadableFile) + ", totals " +
                      std::to_string(tokenDictionary.spamMessageTotal) + "/" +
                      std::to_string(tokenDictionary.hamMessageTotal);
  for (const std::string& probe : probes) {
    const int32_t row = findTokenEntry(&tokenDictionary.indexRoot, probe.c_str());
    state += "\n" + probe + ": ";
    state += row < 0 ? std::string("-")
                     : std::to_string(tokenDictionary.entries[row].spamCount) + "/" +
                           std::to_string(tokenDictionary.entries[row].hamCount);
  }
  return state;
}

bool wantedProbe(const char* token, size_t length, void* context) {
  // Selection callback: the token comes with a length, so the string built from both keeps
  // embedded NULs. A token "ab\0cd" is then wanted only when that exact five-byte probe is in the
  // set passed as context.
  return static_cast<std::set<std::string>*>(context)->count(std::string(token, length)) != 0;
}

// Rows prefix0 to prefix(count-1), with counts i % 7 and i % 5. fillerRows(2, "f", "\n") gives
// "f0\t0\t0\nf1\t1\t1\n", and row 17 gets 3 and 2.
std::string fillerRows(int count, const std::string& prefix, const std::string& lineEnd) {
  std::string rows;
  for (int i = 0; i < count; ++i) {
    rows += prefix + std::to_string(i) + "\t" + std::to_string(i % 7) + "\t" +
            std::to_string(i % 5) + lineEnd;
  }
  return rows;
}

TEST(ClassifySelectiveLoad, GivesTheRowsOfTheWholeLoad) {
  // "spill" plus 1018 x's is 1023 bytes, so "hidden\t4\t5" starts right after the first 1023 bytes
  // of the line. exactLine is 4 + 1019 = 1023 bytes before its LF.
  const std::string longLine = "spill" + std::string(1018, 'x') + "hidden\t4\t5\n";
  const std::string exactLine = "edge" + std::string(1019, 'y') + "\n";
  // A short token whose counts run past the reader's line: the rest of the
  // line is a row of its own.
  const std::string longCounts = "tok\t1\t2" + std::string(1023 - 7, ' ') + "hid\t3\t4\n";
  // A CR LF whose CR ends the read buffer of 32768 bytes, and the same
  // rows on lines of LF alone.
  std::string straddle = "Token\t3\t4\r\n";
  while (straddle.size() < 32768 - 12) straddle += "pad" + std::to_string(straddle.size()) + "\t1\t1\r\n";
  // The run of p's is sized from the length reached, so the CR LF after the p row sits at bytes
  // 32767 and 32768, counting from one. Each pad row is named after the size so far: the first is
  // pad11 and the next is pad22, so the probe pad20 names no row and both loads must report it
  // missing.
  straddle += std::string(32768 - 1 - straddle.size() - 5, 'p') + "\t2\t2\r\nafter\t6\t7\r\n";
  // More than 8000 rows, so reading crosses the 32768-byte buffer many times. row17 appears twice,
  // first as 3/2 from the filler and later as 99/99, and both loads must keep the same one of the
  // two.
  const std::string big = "Token\t10\t20\n" + fillerRows(5000, "row", "\n") +
                          "wanted\t1\t2\nrow17\t99\t99\n" + fillerRows(3000, "more", "\n") +
                          "late\t3\t3\n";
  std::string bigCrLf;
  // The same rows with every LF turned into CR LF, so the buffer boundaries fall at different
  // points of the rows.
  for (char c : big) bigCrLf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  struct Case {
    const char* what;
    std::string content;
    std::vector<std::string> probes;
  };
  // Each case states only its input and probes. The expected rows are whatever the whole load
  // gives, which the selective load must match, malformed and absent rows included.
  const std::vector<Case> cases = {
      {"duplicates: the first row wins",
       "Token\t5\t7\nabc\t1\t2\nabcd\t0\t1\nabc\t3\t4\nabcd\t9\t9\n", {"abc", "abcd"}},
      {"token lengths at the limit",
       "Token\t1\t1\n" + std::string(63, 'a') + "\t1\t2\n" + std::string(64, 'b') + "\t3\t4\n" +
           std::string(30, 'c') + "\t5\t6\n" + std::string(31, 'd') + "\t7\t8\n",
       {std::string(63, 'a'), std::string(64, 'b'), std::string(63, 'b'), std::string(30, 'c'),
        std::string(31, 'd')}},
      {"malformed rows",
       "Token\t2\t3\nlonely\n\t1\t2\nword\tx\ty\none\t5\nfour\t1\t2\t3\n  pad\t 7\t-8\n"
       "sign\t+4\t9z\n",
       {"lonely", "word", "one", "four", "  pad", "sign", ""}},
      {"CR LF line ends",
       "Token\t1\t2\r\nabc\t1\t2\r\nmid\rcr\t3\t4\r\nlonely\r\nlast\t5\t6",
       {"abc", "mid\rcr", "mid", "lonely", "lonely\r", "last"}},
      {"CR LF across the read buffer", straddle, {"after", "pad20"}},
      {"empty file", "", {"abc"}},
      {"header only", "Token\t8\t9", {"Token"}},
      {"header with its totals unread", "Token\t\t\nabc\t1\t1\n", {"abc"}},
      {"NUL bytes", bytes("Token\t1\t1\nab\0cd\t1\t2\nnul\t1\0 9\t3\nok\t2\t2\n"),
       {"ab", "ab\0cd", "nul", "ok"}},
      {"a line longer than the reader's line",
       "Token\t1\t1\n" + longLine + exactLine + longCounts + "tail\t1\t1\n",
       {"hidden", "spill" + std::string(58, 'x'), "tail", "edge" + std::string(59, 'y'), "tok",
        "hid"}},
      {"rows past the read buffer", big, {"wanted", "row17", "row4999", "more2999", "late", "nope"}},
      {"the same with CR LF", bigCrLf, {"wanted", "row17", "row4999", "more2999", "late"}},
      {"a header longer than the reader's line",
       "Token\t1\t1" + std::string(1023 - 9, ' ') + "rest\t2\t3\nabc\t1\t2\n", {"rest", "abc"}},
      {"no header line", "abc def\nabc\t1\t2\n", {"abc"}},
      {"UTF-16", bytes("\xff\xfeT\0o\0k\0"), {"abc"}},
      {"lines ending in CR alone", "Token\t1\t1\rabc\t1\t2\r", {"abc"}},
  };
  ScopedTempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = dir.file("dictionary.txt");
    testsupport::writeFile(path, c.content);
    // Both loaders read from the path stored in the global dictionary. snprintf keeps it within
    // the field and NUL-terminated.
    std::snprintf(tokenDictionary.dictionaryPath, sizeof tokenDictionary.dictionaryPath, "%s",
                  path.c_str());
    std::string whole;
    std::string selective;
    bool exact = false;
    {
      base::SilentReporter silent;
      // Frees and resets before the whole load, then frees again so the selective load starts from
      // an empty table rather than on top of the rows just loaded.
      freeDictionaryMemory(tokenDictionary);
      resetDictionary(tokenDictionary);
      whole = loadedState(loadTextDictionary(tokenDictionary, nullptr, silent), c.probes);
      freeDictionaryMemory(tokenDictionary);
      std::set<std::string> wanted(c.probes.begin(), c.probes.end());
      selective = loadedState(loadSelectedTextRows(tokenDictionary,
                                                   TextRowSelection{wantedProbe, &wanted},
                                                   &exact, silent),
                              c.probes);
      freeDictionaryMemory(tokenDictionary);
    }
    testsupport::resetProcessDictionary();
    // None of these files fills the table, so the selective load must report itself exact in every
    // case.
    EXPECT_TRUE(exact);
    EXPECT_EQ(whole, selective);
  }
}

// More rows than the table: which ones the load leaves out depends on every
// token of the file, so the selective load gives way to the whole load,
// and classify scores as -s does, the rows left out unknown.
TEST_F(ClassifyTest, AFullTableIsLoadedWhole) {
  const std::string message = dir_.file("message.eml");
  testsupport::writeFile(message, "Subject: early late\r\n\r\nearly late early late again\r\n");
  // The file holds early, then f0 to f(distinct-2), then five repeats of f0 to f4, which take no
  // new row, then late. With distinct equal to kDictionaryRows, early and the f rows fill the
  // table before late. With two fewer, late still gets a row.
  for (const int distinct : {kDictionaryRows, kDictionaryRows - 2}) {
    SCOPED_TRACE(distinct);
    // early has a row; late comes after the table is full or, with
    // duplicates making up the count, just before.
    const std::string dictionary = dir_.file("full.txt");
    testsupport::writeFile(dictionary, "Token\t10\t10\nearly\t9\t1\n" +
                                           fillerRows(distinct - 1, "f", "\n") +
                                           fillerRows(5, "f", "\n") + "late\t8\t1\n");
    const std::string sp = spOfScoring(dictionary, message);
    const UtilityRun run = runUtilityInProcess({"classify", dictionary, message});
    ASSERT_EQ(0, run.status) << run.err;
    // Whichever load classify falls back to, its SP must equal the one -s prints for the same
    // file.
    EXPECT_EQ(sp, fieldsOf(linesOf(run.out).at(0)).at(1));
  }
  std::string error;
  // kDictionaryRows + 1 distinct tokens (f0 to f(kDictionaryRows)), one more than the table holds.
  testsupport::writeFile(dir_.file("full.txt"), "Token\t10\t10\n" +
                                                    fillerRows(kDictionaryRows + 1, "f", "\n"));
  std::snprintf(tokenDictionary.dictionaryPath, sizeof tokenDictionary.dictionaryPath, "%s",
                dir_.file("full.txt").c_str());
  std::set<std::string> wanted{"f1"};
  // Starts true so the test can see the load set it to false.
  bool exact = true;
  {
    base::SilentReporter silent;
    freeDictionaryMemory(tokenDictionary);
    loadSelectedTextRows(tokenDictionary, TextRowSelection{wantedProbe, &wanted}, &exact, silent);
  }
  testsupport::resetProcessDictionary();
  EXPECT_FALSE(exact);
}

#ifndef _WIN32
// Names that no Windows file system takes: a quote and a control character.
TEST_F(ClassifyTest, JsonNamesEveryMessageSafely) {
  const std::string dictionary = trained("dictionary.txt");
  // The name holds a double quote, a backslash and the control byte 0x01, all of which JSON must
  // escape.
  const std::string odd = dir_.file("quote\"back\\slash\x01.eml");
  testsupport::writeFile(odd, testsupport::readBytes(samples() + "/score-me.eml"));
  const std::string ham = samples() + "/ham/ham-002.eml";
  const UtilityRun run =
      runUtilityInProcess({"classify", "--json", "--mode", "1", dictionary, odd, ham});
  ASSERT_EQ(0, run.status) << run.err;
  const testsupport::Json json = testsupport::parseJson(run.out);
  ASSERT_EQ(2u, json.items.size());
  // The JSON carries the full name, escaped and parsed back, with no byte replaced.
  EXPECT_EQ(odd, json[0]["message"].text);
  EXPECT_EQ("spam", json[0]["class"].text);
  EXPECT_EQ(ham, json[1]["message"].text);
  EXPECT_EQ("ham", json[1]["class"].text);
  // Sets the mode -s reads to 1, so its SP matches the one classify gave with --mode 1.
  setMode(1);
  EXPECT_EQ(std::stod(spOfScoring(dictionary, ham)), json[1]["sp"].number);
  EXPECT_EQ(1, json[1]["mode"].integer());
  // The text form shows the control character as '?' too: no line of the
  // output can be forged by a name.
  const UtilityRun text = runUtilityInProcess({"classify", dictionary, odd});
  // find returning 0 means the first line starts with the name, its 0x01 shown as '?', followed by
  // a tab.
  EXPECT_EQ(0u, text.out.find(dir_.file("quote\"back\\slash?.eml") + "\t")) << text.out;
}

// ---- Standard input and the delivery pipe

TEST_F(ClassifyTest, StandardInputIsScoredAsTheSameMessageInAFile) {
  const std::vector<std::string> messages = {samples() + "/score-me.eml",
                                             samples() + "/verify/verify-002.eml"};
  for (const char* name : {"dictionary.txt", "dictionary.xml"}) {
    const std::string dictionary = trained(name);
    for (int mode = 0; mode <= 2; ++mode) {
      setMode(mode);
      for (const std::string& message : messages) {
        SCOPED_TRACE(std::string(name) + " mode " + std::to_string(mode) + " " + message);
        const std::string bytes = testsupport::readBytes(message);
        const std::string sp = spOfScoring(dictionary, message);
        // Both no message operand and "-" read the message from standard input, and the line names
        // it "-".
        for (const std::vector<std::string>& args :
             {std::vector<std::string>{"classify", dictionary},
              std::vector<std::string>{"classify", dictionary, "-"}}) {
          const UtilityRun run = runWithInput(args, bytes);
          EXPECT_EQ(0, run.status) << run.err;
          EXPECT_EQ("-\t" + sp + "\t" + (std::stod(sp) >= 90 ? "spam" : "ham") + "\n", run.out);
        }
        const UtilityRun explained = runWithInput({"explain", dictionary, "-"}, bytes);
        EXPECT_EQ(0, explained.status) << explained.err;
        EXPECT_NE(std::string::npos, explained.out.find("<SP>" + sp + "</SP>")) << explained.out;
        EXPECT_NE(std::string::npos, explained.out.find("Message:     -\n"));
      }
    }
  }
  // "-" given twice is a usage error (status 2), since standard input can be read only once.
  const UtilityRun twice = runWithInput({"classify", dir_.file("dictionary.txt"), "-", "-"}, "x");
  EXPECT_EQ(2, twice.status);
}

// The message comes out byte for byte behind one added line, which ends as
// the message's first line does.
TEST_F(ClassifyTest, PassthroughAddsOneLineAndKeepsEveryByte) {
  const std::string dictionary = trained("dictionary.txt");
  setMode(0);
  // lf drops every CR from the sample, and crlf then puts one before each LF, so the two cases
  // differ only in their line ends.
  const std::string spamBody = testsupport::readBytes(samples() + "/score-me.eml");
  std::string lf;
  for (char c : spamBody) {
    if (c != '\r') lf += c;
  }
  std::string crlf;
  for (char c : lf) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  struct Case {
    const char* what;
    std::string message;
    std::string lineEnd;
  };
  const std::vector<Case> cases = {
      {"LF", lf, "\n"},
      {"CR LF", crlf, "\r\n"},
      {"binary bytes", bytes("Subject: x\r\n\r\n\0\xff\x1a\r lone CR\r\n\0"), "\r\n"},
      {"no line end at all", "Subject: prize", "\n"},
      {"empty", "", "\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = dir_.file("message.eml");
    testsupport::writeFile(path, c.message);
    const std::string sp = spOfScoring(dictionary, path);
    const std::string cls = std::stod(sp) >= 90 ? "spam" : "ham";
    // The added line ends as the message's first line does: "\r\n" for the CR LF and binary cases,
    // and "\n" for LF, for a message with no line end, and for an empty one.
    const std::string header = "X-Cvspam-Status: " + cls + ", sp=" + sp + ", mode=0" + c.lineEnd;
    // Without --exit-class, passthrough from standard input exits 0 whatever the class.
    const UtilityRun piped = runWithInput({"classify", "--passthrough", dictionary}, c.message);
    EXPECT_EQ(0, piped.status) << piped.err;
    EXPECT_EQ(header + c.message, piped.out);
    const UtilityRun fromFile =
        runWithInput({"classify", "--passthrough", "--exit-class", dictionary, path}, "");
    EXPECT_EQ(cls == "spam" ? 0 : 1, fromFile.status) << fromFile.err;
    EXPECT_EQ(header + c.message, fromFile.out);
  }
  // Without a dictionary the mail still goes on, unmarked, and the status
  // says the classing failed.
  const UtilityRun failed = runWithInput(
      {"classify", "--passthrough", "--exit-class", dir_.file("none.txt")}, crlf);
  // Status 3 says the classing failed, while standard output is the message itself with no added
  // line.
  EXPECT_EQ(3, failed.status);
  EXPECT_EQ(crlf, failed.out);
  EXPECT_NE(std::string::npos, failed.err.find("none.txt: no such file")) << failed.err;
}
#endif

}  // namespace
