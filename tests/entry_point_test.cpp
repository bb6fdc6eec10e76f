// The command line as an administrator meets it: the built tool run in a
// temporary host folder, its whole output compared.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/test_support.h"

namespace {

using testsupport::banner;
using testsupport::maskTimes;
using testsupport::runTool;

// Printed after the banner for an empty or unrecognised command line; tests compare whole output,
// so the trailing space after each argument list and the tab-indented descriptions must match
// exactly.
const std::string kUsage =
    "Usage: cvspamcmd [options] [dictionary, paths]\n\n"
    "    -c dictionary spampath hampath \n\tCreate Dictionary\n"
    "    -v dictionary messagepath \n\tVerify messages in the folder against the nominated "
    "Dictionary\n"
    "    -s dictionary message \n\tScore a single message against the nominated Dictionary\n"
    "    -m dictionary spampath hampath \n\tMerge Spam and NoSpam folders into nominated "
    "Dictionary\n"
    "    -r \n\tNotifies spam Filter to reload all dictionaries\n"
    "    -w \n\tNotifies MTA to save out current dictionary being trained\n"
    "    -p dictionary \n\tPrunes the Dictionary to allow insertion of more words\n"
    "\n";

// Each test gets two fresh folders: host is where the tool keeps its settings file registry.reg,
// and work holds dictionaries and message paths so they never mix with host's files.
class CliTest : public testing::Test {
 protected:
  // Runs the built tool with these arguments and this test's host folder, returning everything it
  // printed.
  std::string run(const std::vector<std::string>& args) { return runTool(args, host.path()); }
  testsupport::ScopedTempDir host;
  testsupport::ScopedTempDir work;
};

TEST_F(CliTest, NoArgumentsShowsBannerAndUsage) {
  EXPECT_EQ(run({}), banner() + kUsage);
  // Showing usage writes no setting, so no settings file appears in the host folder.
  EXPECT_FALSE(testsupport::fileExists(host.file("registry.reg")));
}

TEST_F(CliTest, UnrecognisedCommandLinesShowUsage) {
  // Cases cover wrong letter case, longer option words, a bare "-" and an empty word, and wrong
  // argument counts: -s with one argument, -r or -w with an extra one, -c with two, -v with three,
  // and -m or -p with none.
  const std::vector<std::vector<std::string>> cases = {
      {"-S", "d", "m"}, {"-P", "d"},      {"-prune", "d"}, {"-"},          {"-s1", "d", "m"},
      {"-s", "d"},      {"-r", "extra"},  {"-w", "x"},     {"-c", "d", "s"}, {"-v", "d", "f", "x"},
      {"-m"},           {"-p"},           {""}};
  for (const auto& args : cases) {
    EXPECT_EQ(run(args), banner() + kUsage) << args[0] << " with " << args.size() << " arguments";
  }
  EXPECT_FALSE(testsupport::fileExists(host.file("registry.reg")));
}

TEST_F(CliTest, NotificationsWriteTheirValueIntoANewHostFolder) {
  // Neither folder level exists yet, so the notification must create both before writing its
  // value.
  const std::string fresh = host.file("new/host");
  EXPECT_EQ(runTool({"-r"}, fresh), banner() + "Notifying clients to reload\n");
  uint32_t value = 0;
  ASSERT_TRUE(testsupport::readFilterSetting(fresh, "Bayesian-Reload", &value));
  EXPECT_EQ(value, 1u);
  // -r sets only Bayesian-Reload; Bayesian-Save stays absent until -w is run.
  EXPECT_FALSE(testsupport::readFilterSetting(fresh, "Bayesian-Save", &value));
  EXPECT_EQ(runTool({"-w"}, fresh), banner() + "Notifying MTA to save out current dictionary\n");
  ASSERT_TRUE(testsupport::readFilterSetting(fresh, "Bayesian-Save", &value));
  EXPECT_EQ(value, 1u);
#ifndef _WIN32
  const std::string registry = testsupport::readFile(fresh + "/registry.reg");
  // rfind with position 0 only matches at the start, so this checks that the file opens with the
  // regedit header line.
  EXPECT_EQ(registry.rfind("Windows Registry Editor Version 5.00", 0), 0u) << registry;
#endif
}

TEST_F(CliTest, NotificationKeepsEverythingElseInTheRegistry) {
#ifdef _WIN32
  GTEST_SKIP() << "the registry file of the host folder is the POSIX platform's";
#endif
  // The unrelated key's string holds escaped quotes and a backslash; after both notifications it
  // and both existing filter values must still appear verbatim.
  testsupport::writeFile(host.file("registry.reg"),
                         testsupport::filterKeyRegistry({"\"Bayesian Training Mode\"=dword:00000000",
                                                         "\"Bayesian-Save\"=dword:00000001"}) +
                             "\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Elsewhere]\n\"Name\"=\"a \\\"quoted\\\" \\\\ text\"\n");
  run({"-w"});
  run({"-r"});
  const std::string registry = testsupport::readFile(host.file("registry.reg"));
  for (const char* kept : {"\"Bayesian Training Mode\"=dword:00000000",
                           "\"Bayesian-Save\"=dword:00000001", "\"Bayesian-Reload\"=dword:00000001",
                           "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Elsewhere]",
                           "\"Name\"=\"a \\\"quoted\\\" \\\\ text\""}) {
    EXPECT_NE(registry.find(kept), std::string::npos) << kept << "\n" << registry;
  }
}

TEST_F(CliTest, NotificationWithoutRightsPrintsOnlyItsLine) {
#ifdef _WIN32
  GTEST_SKIP() << "a host folder that cannot be made is the POSIX platform's";
#endif
  // A host folder below a plain file can never be created, whoever runs.
  testsupport::writeFile(host.file("plain"), "x");
  const std::string blocked = host.file("plain/host");
  // The notice line is still printed although the value cannot be stored, and no folder is left
  // behind.
  EXPECT_EQ(runTool({"-r"}, blocked), banner() + "Notifying clients to reload\n");
  EXPECT_FALSE(testsupport::fileExists(blocked));
}

TEST_F(CliTest, ScoreOpensAndClosesTheDictionaryAroundAFailedMessage) {
  const std::string dictionary = work.file("words.txt");
  // The first line is a header, so only money counts, giving "Dictionary Size: 1 tokens".
  testsupport::writeFile(dictionary, "Token\t3\t4\nmoney\t5\t0\n");
  const std::string missing = work.file("missing.eml");
  // maskTimes replaces the load time with X. The missing message scores FAIL, and with no training
  // mode set there is no save step and the file stays byte for byte.
  EXPECT_EQ(maskTimes(run({"-s", dictionary, missing})),
            banner() + "Testing " + missing + " against dictionary " + dictionary +
                "\nLoading Dictionary...\n\nDictionary Load Status:\nTime Taken: X milliseconds\n"
                "Dictionary Size: 1 tokens\n\nDictionary Loaded.\nResult=<RESULT>FAIL</RESULT>\n"
                "Releasing Dictionary...\nDictionary Released.\n");
  EXPECT_EQ(testsupport::readFile(dictionary), "Token\t3\t4\nmoney\t5\t0\n");
}

TEST_F(CliTest, TrainingModeOneRewritesTheDictionaryOnClose) {
  testsupport::setFilterSetting(host.path(), "Bayesian Training Mode", 1);
  const std::string dictionary = work.file("words.txt");
  testsupport::writeFile(dictionary, "Header\t3\t4\r\nmoney\t5\t0\r\n");
  const std::string output = maskTimes(run({"-s", dictionary, work.file("missing.eml")}));
  EXPECT_NE(output.find("Result=<RESULT>FAIL</RESULT>\nSaving Dictionary...\nDictionary Saved.\n"
                        "Releasing Dictionary...\nDictionary Released.\n"),
            std::string::npos)
      << output;
  // A save rewrites the header as "Token" and the CRLF endings as LF, whatever the loaded file
  // had.
  EXPECT_EQ(testsupport::readFile(dictionary), "Token\t3\t4\nmoney\t5\t0\n");
}

TEST_F(CliTest, RemoteDictionaryOnlyOpensAndClosesItsSession) {
  testsupport::setFilterSetting(host.path(), "Bayesian Training Mode", 1);
  const std::string missing = work.file("missing.eml");
  // An http path loads no file: the save step only closes the remote session before the release.
  EXPECT_EQ(run({"-s", "http://server/words", missing}),
            banner() + "Testing " + missing +
                " against dictionary http://server/words\nLoading Dictionary...\n"
                "Initiating Shared Dictionary Service with Remote Corvistane Content Analysis "
                "Service\nOpened Session Corvistane Content Analysis Service\nDictionary Loaded.\n"
                "Result=<RESULT>FAIL</RESULT>\nSaving Dictionary...\n"
                "Closing Session Corvistane Content Analysis Service\n"
                "Closed Session Corvistane Content Analysis Service\nDictionary Saved.\n"
                "Releasing Dictionary...\nDictionary Released.\n");
}

TEST_F(CliTest, OverlongDictionaryPathIsRefused) {
  const std::string longPath = work.path() + "/" + std::string(1100, 'd');
  // The "Prune" line is printed before the length check refuses the path of more than 1023
  // characters.
  EXPECT_EQ(run({"-p", longPath}),
            banner() + "Prune " + longPath + " \nDictionary path too long (more than 1023 "
                "characters), nothing done: " + longPath + "\n");
  const std::string output = run({"-c", longPath, work.path(), work.path()});
  EXPECT_NE(output.find("Dictionary path too long"), std::string::npos);
  // -c refuses before printing any line about creation.
  EXPECT_EQ(output.find("Creation"), std::string::npos);
}

}  // namespace
