// cvspamutil's commands from the command line: what each prints, its exit
// status, and that a failure says why and changes nothing.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "tests/fault_env.h"
#include "tests/test_support.h"

namespace {

using testsupport::Call;
using testsupport::readBytes;
using testsupport::runUtilityInProcess;
using testsupport::UtilityRun;

// 10 spam and 20 ham messages. "the" is equally frequent in both classes
// (insignificant), "once" is seen once (rare), "ab" is too short for the
// XML format and "pair" has counts adding up to 2.
const char kDictionary[] =
    "Token\t10\t20\n"
    "viagra\t9\t0\n"
    "meeting\t0\t12\n"
    "the\t10\t20\n"
    "offer\t6\t2\n"
    "ab\t5\t5\n"
    "once\t1\t0\n"
    "pair\t1\t1\n";

class UtilCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dictionary_ = dir_.file("words.txt");
    testsupport::writeFile(dictionary_, kDictionary);
  }

  // Replaces "DICT" with the dictionary's path and "DIR/name" with name inside the temporary
  // folder. A bare "DIR" does not start with "DIR/" and is passed on as it stands.
  UtilityRun run(std::vector<std::string> args) {
    for (std::string& arg : args) {
      if (arg == "DICT") arg = dictionary_;
      if (arg.rfind("DIR/", 0) == 0) arg = dir_.file(arg.substr(4));
    }
    return runUtilityInProcess(args);
  }

  testsupport::ScopedTempDir dir_;
  testsupport::ScopedHostDir host_;
  std::string dictionary_;
};

// One command line, the status it must end with, texts standard output must contain, and a text
// standard error must contain ("" means it must be empty).
struct CommandCase {
  const char* name;
  std::vector<std::string> args;
  int status;
  std::vector<std::string> out;  // texts standard output holds
  std::string err;               // a text standard error holds ("" : it is empty)
};

TEST_F(UtilCommandsTest, StatusOutputAndErrors) {
  testsupport::writeFile(dir_.file("plain.txt"), "just some text\nno header\n");
  testsupport::writeFile(dir_.file("message.eml"), "Subject: viagra offer\n\nviagra viagra\n");
  // Status 0 means success, 2 means the command line is wrong and 1 means a named file could not
  // be used. For lookup, offer's 0.8571428571428572 equals its spam share 6/10 over 6/10 + 2/20,
  // and "the" gets 0.5 from equal shares of 1. In stats, the counts add up to 2 for pair (bucket
  // "2"), 9 and 8 for viagra and offer ("3-9"), and 12, 30 and 10 for meeting, the and ab
  // ("10-99").
  const std::vector<CommandCase> cases = {
      {"version", {"--version"}, 0, {"cvspamutil 3.5"}, ""},
      {"help lists every command", {"--help"}, 0,
       {"explain", "stats", "lookup", "convert", "settings"}, ""},
      {"help of one command", {"help", "convert"}, 0, {"Usage: cvspamutil convert", "--force"},
       ""},
      {"--help after a command", {"stats", "--help"}, 0, {"Usage: cvspamutil stats"}, ""},
      {"no command", {}, 2, {}, "Usage: cvspamutil"},
      {"unknown command", {"frobnicate"}, 2, {}, "no command 'frobnicate'"},
      {"unknown option", {"stats", "--fast", "DICT"}, 2, {}, "unknown option '--fast'"},
      {"missing operand", {"explain", "DICT"}, 2, {}, "missing arguments: DICT MESSAGE"},
      {"too many operands", {"stats", "DICT", "DICT"}, 2, {}, "too many arguments"},
      {"option without its value", {"explain", "DICT", "DIR/message.eml", "--mode"}, 2, {},
       "--mode needs a value"},
      // An option never takes another option as its value: "--csv --json"
      // must not write a file named "--json".
      {"an option where a value belongs", {"evaluate", "--csv", "--json", "DICT", "DIR", "DIR"}, 2,
       {}, "option --csv needs a value (give --csv=VALUE for one that begins with '-')"},
      {"a flag where a value belongs", {"stats", "--top", "--json", "DICT"}, 2, {},
       "option --top needs a value"},
      {"mode out of range", {"explain", "--mode", "3", "DICT", "DIR/message.eml"}, 2, {},
       "--mode takes 0, 1 or 2"},
      {"missing dictionary", {"stats", "DIR/none.txt"}, 1, {}, "none.txt: no such file"},
      {"not a dictionary", {"lookup", "DIR/plain.txt", "x"}, 1, {},
       "plain.txt is not a text dictionary (no header line)"},
      {"missing message", {"explain", "DICT", "DIR/none.eml"}, 1, {}, "none.eml: no such file"},
      {"lookup", {"lookup", "DICT", "viagra", "meeting", "the", "nothing"}, 0,
       {"\"viagra\"\tspam 9\tham 0\tp=0.990000 (spam only)",
        "\"meeting\"\tspam 0\tham 12\tp=0.010000 (ham only)",
        "\"the\"\tspam 10\tham 20\tp=0.500000 (ratio)", "\"nothing\"\tunknown\tp=0.400000"},
       ""},
      {"lookup as JSON", {"lookup", "--json", "DICT", "offer"}, 0,
       {"\"text\": \"offer\"", "\"found\": true", "\"probability\": 0.8571428571428572",
        "\"rule\": \"ratio\""},
       ""},
      {"stats", {"stats", "DICT", "--top", "2"}, 0,
       {"Messages:       10 spam, 20 ham", "Rows:           7", "  2                       1",
        "  3-9                     2", "  10-99                   3",
        "\"viagra\"", "\"meeting\"",
        "           1 rows seen fewer than 2 times",
        "           1 rows whose spam and ham shares differ by less than 0.000500",
        "           2 rows in all, leaving 5"},
       ""},
      {"stats as JSON", {"stats", "--json", "DICT"}, 0,
       {"\"rows\": 7", "\"rare\": 1", "\"insignificant\": 1", "\"removed\": 2"}, ""},
      {"explain", {"explain", "DICT", "DIR/message.eml"}, 0,
       {"\"viagra\"", "spam only", "Result=<RESULT><WC>"}, ""},
  };
  for (const CommandCase& c : cases) {
    SCOPED_TRACE(c.name);
    const UtilityRun result = run(c.args);
    EXPECT_EQ(c.status, result.status) << result.err;
    for (const std::string& text : c.out) {
      EXPECT_NE(std::string::npos, result.out.find(text)) << text << "\n" << result.out;
    }
    if (c.err.empty()) {
      EXPECT_EQ("", result.err);
    } else {
      EXPECT_NE(std::string::npos, result.err.find(c.err)) << result.err;
    }
    // A command that fails on a file prints nothing on standard output.
    if (c.status == 1) {
      EXPECT_EQ("", result.out);
    }
  }
  // No command wrote anything.
  EXPECT_EQ(kDictionary, readBytes(dictionary_));
  EXPECT_EQ((std::vector<std::string>{"message.eml", "plain.txt", "words.txt"}),
            testsupport::namesIn(dir_.path()));
}

// A dictionary path that names a folder is refused in the same words by
// every command that takes a dictionary.
TEST_F(UtilCommandsTest, AFolderForADictionaryReadsTheSameInEveryCommand) {
  // A folder with a dictionary's extension, holding a file, so a command that wrongly opened or
  // replaced it would leave a trace.
  std::filesystem::create_directory(dir_.file("folder.txt"));
  testsupport::writeFile(dir_.file("folder.txt/inside.eml"), "Subject: hi\n\nviagra\n");
  testsupport::writeFile(dir_.file("message.eml"), "Subject: hi\n\nviagra\n");
  const std::string said = dir_.file("folder.txt") + ": a folder, not a dictionary file";
  const std::vector<std::vector<std::string>> commands = {
      {"stats", "DIR/folder.txt"},
      {"lookup", "DIR/folder.txt", "viagra"},
      {"explain", "DIR/folder.txt", "DIR/message.eml"},
      {"train", "--merge", "DIR/folder.txt", "DIR/spam", "DIR/ham"},
      {"train", "--create", "DIR/folder.txt", "DIR/spam", "DIR/ham"},
      {"convert", "DIR/folder.txt", "DIR/out.xml"},
      {"convert", "DICT", "DIR/folder.txt", "--force"},
      {"restore", "DIR/folder.txt"},
  };
  // Every command must give status 1, the same sentence on standard error, and nothing on standard
  // output.
  for (const std::vector<std::string>& args : commands) {
    SCOPED_TRACE(args[0] + " " + args[1]);
    const UtilityRun result = run(args);
    EXPECT_EQ(1, result.status);
    EXPECT_NE(std::string::npos, result.err.find(said)) << result.err;
    EXPECT_EQ("", result.out);
  }
  // No command created out.xml, spam or ham, and the folder still holds just its one file.
  EXPECT_EQ((std::vector<std::string>{"folder.txt", "message.eml", "words.txt"}),
            testsupport::namesIn(dir_.path()));
  EXPECT_EQ((std::vector<std::string>{"inside.eml"}), testsupport::namesIn(dir_.file("folder.txt")));
}

// A mode given with --mode is the one explain scores in, and the report
// says which.
TEST_F(UtilCommandsTest, ExplainTakesTheModeGiven) {
  testsupport::writeFile(dir_.file("message.eml"), "Subject: hi\n\nviagra offer meeting the\n");
  for (const char* mode : {"0", "1", "2"}) {
    // The JSON report must name the mode passed, not the mode from the settings.
    const UtilityRun result = run({"explain", "--json", "--mode", mode, "DICT", "DIR/message.eml"});
    ASSERT_EQ(0, result.status) << result.err;
    EXPECT_NE(std::string::npos, result.out.find(std::string("\"mode\": ") + mode));
  }
}

TEST_F(UtilCommandsTest, ConvertBothWaysReportsWhatXmlCannotHold) {
  const std::string xml = dir_.file("words.xml");
  // Of the 7 text rows, ab is dropped for its 2 bytes, and once (1 + 0) and pair (1 + 1) for
  // counts adding up to 2 or less, so 4 rows are read back from the XML.
  UtilityRun result = run({"convert", "DICT", "DIR/words.xml"});
  ASSERT_EQ(0, result.status) << result.err;
  // "ab" is too short, "once" and "pair" add up to 2 or less.
  EXPECT_NE(std::string::npos, result.out.find("(text, 7 rows) to "));
  EXPECT_NE(std::string::npos, result.out.find("(xml, 4 rows read back)"));
  EXPECT_NE(std::string::npos, result.out.find("1 tokens of 2 bytes or less, such as \"ab\""));
  EXPECT_NE(std::string::npos, result.out.find("2 counts adding up to 2 or less"));

  // An existing target is kept unless --force is given.
  const std::string before = readBytes(xml);
  result = run({"convert", "DICT", "DIR/words.xml"});
  EXPECT_EQ(1, result.status);
  EXPECT_NE(std::string::npos, result.err.find("exists; give --force to replace it"));
  EXPECT_EQ(before, readBytes(xml));

  // And back: the rows the XML file holds, with the totals.
  result = run({"convert", "DIR/words.xml", "DIR/back.txt"});
  ASSERT_EQ(0, result.status) << result.err;
  EXPECT_NE(std::string::npos, result.out.find("Every row is held by the text format."));
  // The text written back keeps the totals line and the four rows in the source's order.
  EXPECT_EQ(
      "Token\t10\t20\nviagra\t9\t0\nmeeting\t0\t12\nthe\t10\t20\noffer\t6\t2\n",
      testsupport::readFile(dir_.file("back.txt")));

  result = run({"convert", "--force", "DIR/back.txt", "DIR/words.xml"});
  EXPECT_EQ(0, result.status) << result.err;
  // The same path as source and target, without --force, ends with status 1.
  result = run({"convert", "DICT", "DICT"});
  EXPECT_EQ(1, result.status);
  // A save that fails is a failure, with the saver's reason.
  for (const char* target : {"DIR/none/words.xml", "DIR/none/words.txt"}) {
    result = run({"convert", "DICT", target});
    EXPECT_EQ(1, result.status) << target;
    EXPECT_NE(std::string::npos, result.err.find("none/words")) << result.err;
    EXPECT_EQ("", result.out);
  }
  EXPECT_EQ(kDictionary, readBytes(dictionary_));
}

// A forced convert whose save fails says so and not "Converted", even when
// the target it leaves holds as many rows as the source: the save's result
// is read, not the rows read back alone.
TEST_F(UtilCommandsTest, ForcedConvertWhoseSaveFailsIsNoSuccess) {
  UtilityRun result = run({"convert", "DICT", "DIR/copy.txt"});
  ASSERT_EQ(0, result.status) << result.err;
  const std::string before = readBytes(dir_.file("copy.txt"));
  // Each of the three save steps fails in turn for copy.txt only, so the source dictionary is
  // still read normally.
  for (Call call : {Call::OpenForReplace, Call::Append, Call::Commit}) {
    SCOPED_TRACE(testsupport::callName(call));
    testsupport::FaultEnv env;
    env.failPath(call, "copy.txt");
    {
      testsupport::ScopedEnv scoped(&env);
      result = run({"convert", "--force", "DICT", "DIR/copy.txt"});
    }
    EXPECT_EQ(1, result.status);
    EXPECT_EQ(std::string::npos, result.out.find("Converted")) << result.out;
    EXPECT_NE(std::string::npos, result.err.find("Saving Dictionary Failed")) << result.err;
    // The target written by the first convert is left byte for byte as it was after each failed
    // save.
    EXPECT_EQ(before, readBytes(dir_.file("copy.txt")));
  }
}

TEST_F(UtilCommandsTest, SettingsSayWhereEachValueComesFrom) {
  const std::string filterKey =
      "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Wow6432Node\\Corvistane\\Corvistane\\Agents\\MTA\\Filters"
      "\\MTAFILTER]\r\n";
  // The first key (under Wow6432Node) is the one read. The second key's value is ignored, so
  // Process HTML keeps its default of 1. The five-byte hex value is the wrong size for a DWORD,
  // and the misspelled Trainng name is reported with the nearest name read.
  host_.writeRegistry(
      "Windows Registry Editor Version 5.00\r\n\r\n" + filterKey +
      "\"Bayesian Calculation Mode\"=dword:00000001\r\n"
      "\"Bayesian Minimum Token Count\"=hex:01,00,00,00,00\r\n"
      "\"Bayesian Purge Significance\"=\"0.01\"\r\n"
      "\"Bayesian Trainng Mode\"=dword:00000001\r\n\r\n"
      "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Corvistane\\Corvistane\\Agents\\MTA\\Filters\\MTAFILTER]"
      "\r\n\"Bayesian Process HTML\"=dword:00000000\r\n");
  const UtilityRun result = run({"settings"});
  // A five-byte value where a DWORD belongs is not what the file meant.
  EXPECT_EQ(1, result.status) << result.err;
  const std::vector<std::string> expected = {
      "Bayesian Process HTML          1          default: the value is missing",
      "Bayesian Calculation Mode      1          registry",
      "Bayesian Purge Significance    0.01       registry",
      "Bayesian Minimum Token Count   2          default: the value is of the wrong size",
      "Bayesian Training Mode         0          default: the value is missing",
      "XML Version                    3          default: the key is missing",
      "the value \"Bayesian Trainng Mode\" under the filter key is not read; the nearest name "
      "read is \"Bayesian Training Mode\"",
      "(1 values) is not read: the settings are read under",
      host_.path() + "/registry.reg",
  };
  for (const std::string& text : expected) {
    EXPECT_NE(std::string::npos, result.out.find(text)) << text << "\n" << result.out;
  }
  const UtilityRun json = run({"settings", "--json"});
  EXPECT_NE(std::string::npos, json.out.find("\"fromRegistry\": true"));
}

// Each origin says what happened to the value, and the status is 1 when
// the setting in force is not what registry.reg plainly says.
TEST_F(UtilCommandsTest, SettingsSayWhatBecameOfTheRegistry) {
  const std::string filterKey =
      "Windows Registry Editor Version 5.00\r\n\r\n"
      "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Wow6432Node\\Corvistane\\Corvistane\\Agents\\MTA"
      "\\Filters\\MTAFILTER]\r\n";
  struct Case {
    const char* name;
    std::string registry;  // registry.reg's content
    int status;
    std::string line;      // a line of the report
    std::string err;       // what standard error holds ("": empty)
  };
  const std::vector<Case> cases = {
      {"values of their types", filterKey + "\"Bayesian Calculation Mode\"=dword:00000000\r\n"
                                            "\"Bayesian Purge Significance\"=\"0.01\"\r\n",
       0, "Bayesian Calculation Mode      0          registry\n", ""},
      // The DWORD reader takes the string's bytes "0" and NUL: 48, which
      // scores as mode 2.
      {"a string where a DWORD belongs", filterKey + "\"Bayesian Calculation Mode\"=\"0\"\r\n", 1,
       "Bayesian Calculation Mode      48         registry, of the wrong type: REG_SZ \"0\" where "
       "a DWORD belongs; its bytes give 48, which is used instead (scoring as mode 2)\n",
       "Bayesian Calculation Mode is of the wrong type"},
      {"a DWORD where a string belongs",
       filterKey + "\"Bayesian Purge Significance\"=dword:00000001\r\n", 1,
       "Bayesian Purge Significance    0          registry, of the wrong type: REG_DWORD 1 where a "
       "string belongs; its bytes give 0, which is used instead\n",
       "Bayesian Purge Significance is of the wrong type"},
      {"a string too long for a DWORD",
       filterKey + "\"Bayesian Minimum Token Count\"=\"1000\"\r\n", 1,
       "Bayesian Minimum Token Count   2          default: the value is of the wrong size: REG_SZ "
       "\"1000\" where a DWORD belongs\n",
       "Bayesian Minimum Token Count is of the wrong size"},
#ifndef _WIN32
      {"a damaged file", filterKey + "\"Bayesian Calculation Mode\"=dword:00000000\r\nnonsense\r\n",
       1,
       "Bayesian Calculation Mode      2          default: registry.reg is damaged (line 5: "
       "unrecognised line) and ignored\n",
       "the registry says: registry.reg is damaged (line 5: unrecognised line) and ignored"},
#endif
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    host_.writeRegistry(c.registry);
    const UtilityRun text = run({"settings"});
    EXPECT_EQ(c.status, text.status) << text.err;
    EXPECT_NE(std::string::npos, text.out.find(c.line)) << text.out;
    if (c.err.empty()) {
      EXPECT_EQ("", text.err);
    } else {
      EXPECT_NE(std::string::npos, text.err.find(c.err)) << text.err;
    }
    const UtilityRun json = run({"settings", "--json"});
    EXPECT_EQ(c.status, json.status);
    // asGiven is true exactly when the status is 0, in every case.
    EXPECT_NE(std::string::npos, json.out.find(std::string("\"asGiven\": ") +
                                               (c.status == 0 ? "true" : "false")));
  }
}

#ifndef _WIN32
// The host folder: named and missing, and a registry.reg that is no file.
TEST_F(UtilCommandsTest, SettingsSayWhenTheRegistryIsNotThere) {
  // A folder named registry.reg, so the file exists by name but cannot be read as a regular file.
  testsupport::makeDir(host_.path() + "/registry.reg");
  UtilityRun result = run({"settings"});
  EXPECT_EQ(1, result.status);
  EXPECT_NE(std::string::npos,
            result.out.find("Bayesian Training Mode         0          default: registry.reg cannot "
                            "be read (it is not a regular file)\n"))
      << result.out;

  testsupport::ScopedHostDir missing;
  ::setenv("CVSPAM_HOST_DIR", (missing.path() + "/none").c_str(), 1);
  // The host folder is taken from CVSPAM_HOST_DIR, set here to a path that does not exist.
  result = run({"settings"});
  EXPECT_EQ(1, result.status);
  EXPECT_NE(std::string::npos,
            result.out.find("Bayesian Process HTML          1          default: the host folder "
                            "does not exist\n"))
      << result.out;
  EXPECT_NE(std::string::npos, result.err.find("the host folder does not exist")) << result.err;
  // Not the filter key: the folder that would hold it is missing.
  EXPECT_EQ(std::string::npos, result.out.find("warning")) << result.out;
}
#endif

// With no registry file, every value is its default, for example mode 2, and the report names the
// filter key it looked under.
TEST_F(UtilCommandsTest, SettingsWithoutARegistryAreTheDefaults) {
  const UtilityRun result = run({"settings"});
  ASSERT_EQ(0, result.status) << result.err;
  EXPECT_NE(std::string::npos,
            result.out.find("Bayesian Calculation Mode      2          default: the key is missing"));
  EXPECT_NE(std::string::npos, result.out.find("the filter key"));
}

}  // namespace
