// The XML dictionary format: saving, loading and the documents people make
// by hand.
#include "dictionary/xml/xml_dictionary.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "dictionary/pruning.h"
#include "dictionary/xml/xml_document.h"
#include "platform/platform.h"
#include "tests/fault_env.h"
#include "tests/test_support.h"
#include "winservices/com.h"

namespace {

// The token and the two counts that the tests compare after a load; row order matters in the
// comparisons.
struct Row {
  std::string token;
  int32_t ham;
  int32_t spam;
};

class XmlDictionaryTest : public ::testing::Test {
 protected:
  // xmlVersion is reset so that the next document creation reads the version setting again instead
  // of keeping one from an earlier test. COM is initialised multithreaded before any XML work and
  // uninitialised in TearDown, after the dictionary is reset.
  void SetUp() override {
    xmlVersion = 0;
    winservices::coInitializeEx(nullptr, winservices::kCoInitMultithreaded);
    testsupport::resetProcessDictionary();
    path = dir.file("dict.xml");
  }
  void TearDown() override {
    testsupport::resetProcessDictionary();
    winservices::coUninitialize();
    xmlVersion = 0;
  }

  // Adds the row through addLoadedEntry, which must return 1, and then sets live on the newest row
  // at entryCount - 1. A live value of 0 makes the save skip the row.
  void addRow(const std::string& token, int32_t ham, int32_t spam, int32_t live = 1) {
    LoadedEntry loaded{};
    std::snprintf(loaded.tokenText, sizeof loaded.tokenText, "%s", token.c_str());
    loaded.tokenLength = static_cast<int32_t>(token.size());
    loaded.hamCount = ham;
    loaded.spamCount = spam;
    ASSERT_EQ(addLoadedEntry(tokenDictionary, loaded), 1);
    tokenDictionary.entries[tokenDictionary.entryCount - 1].live = live;
  }

  // The save writes to whatever dictionaryPath holds, so the path is copied in first. Console
  // reports go to stdout, which is captured and handed back. The result is 1 only when the status
  // is ok.
  int save(std::string* output) {
    std::snprintf(tokenDictionary.dictionaryPath, kDictionaryPathSize, "%s", path.c_str());
    testing::internal::CaptureStdout();
    const base::SaveResult result = saveXmlDictionary(tokenDictionary, nullptr, testsupport::console());
    *output = testing::internal::GetCapturedStdout();
    return result.status.ok() ? 1 : 0;
  }

  // Loads path into the emptied dictionary, as the storage layer does.
  int load(std::string* output) {
    testsupport::resetProcessDictionary();
    std::snprintf(tokenDictionary.dictionaryPath, kDictionaryPathSize, "%s", path.c_str());
    // These are set to values a load must overwrite. After a load the first test sees a word limit
    // of 1 and a word count of 0, and a failed load also leaves the limit at 1.
    tokenDictionary.phrase.wordLimit = 7;
    tokenDictionary.phrase.wordCount = 5;
    testing::internal::CaptureStdout();
    const base::LoadResult result = loadXmlDictionary(tokenDictionary, nullptr, testsupport::console());
    *output = testing::internal::GetCapturedStdout();
    // Whatever the outcome, the loader must not leave its document or its entry list attached to
    // the dictionary.
    EXPECT_EQ(tokenDictionary.xmlDocument, nullptr);
    EXPECT_EQ(tokenDictionary.xmlEntryList, nullptr);
    // 1 when the document was read and its entries walked.
    return result.entriesRead ? 1 : 0;
  }

  std::vector<Row> rows() {
    std::vector<Row> out;
    for (int32_t i = 0; i < tokenDictionary.entryCount; ++i) {
      const DictionaryEntry& e = tokenDictionary.entries[i];
      out.push_back(Row{e.tokenText, e.hamCount, e.spamCount});
    }
    return out;
  }

  // The expected console text for a load, for example loadOutput(2, 1) is "Loading
  // Dictionary..\n..\nLoading Dictionary Completed. (1)\n". The dot count and the entry count
  // differ when entries are read but not kept, as with a duplicate.
  static std::string loadOutput(int dots, int32_t count) {
    return "Loading Dictionary..\n" + std::string(static_cast<size_t>(dots), '.') +
           "\nLoading Dictionary Completed. (" + std::to_string(count) + ")\n";
  }

  // The registry writes in some tests go to this host directory.
  testsupport::ScopedHostDir host;
  testsupport::ScopedTempDir dir;
  std::string path;
};

// These let gtest compare vectors of rows and print a mismatch as token:ham:spam.
bool operator==(const Row& a, const Row& b) {
  return a.token == b.token && a.ham == b.ham && a.spam == b.spam;
}

void PrintTo(const Row& row, std::ostream* os) {
  *os << row.token << ":" << row.ham << ":" << row.spam;
}

TEST_F(XmlDictionaryTest, SavesTheElementTreeAndReadsItBack) {
  // The totals are saved as the W and B attributes of ENTRIES, and each entry as an E element with
  // W as ham, B as spam and the token as text.
  tokenDictionary.hamMessageTotal = 800;
  tokenDictionary.spamMessageTotal = 1200;
  addRow("offer", 1, 57);
  addRow("meeting", 41, 3);
  addRow("ab", 9, 9);            // two bytes: not in this format
  addRow("purged", 9, 9, 0);     // not live
  addRow("once", 1, 1);          // written, too rare to read back
  addRow("zero", 0, 3);
  addRow("two", 2, 1);
  addRow("\xe9t\xe9\x80\x81", 3, 4);  // bytes above 0x7F, one the code page leaves undefined
  addRow("a<&>\"'z", 2, 2);
  addRow("thirty-bytes-long-token-000030", 5, 5);
  std::string output;
  EXPECT_EQ(save(&output), 1);
  EXPECT_EQ(output, "");
  // Only the first 97 characters are compared: the two wrappers with the totals and the first two
  // entries in the order they were added, up to the third E element.
  EXPECT_EQ(testsupport::readFile(path).substr(0, 97),
            "<ELEMENTS><ENTRIES W=\"800\" B=\"1200\"><E W=\"1\" B=\"57\">offer</E>"
            "<E W=\"41\" B=\"3\">meeting</E><E W=\"1\" ");

  EXPECT_EQ(load(&output), 1);
  // Seven dots and seven rows. The file holds "once", but its counts are too low for it to be read
  // back.
  EXPECT_EQ(output, loadOutput(7, 7));
  EXPECT_EQ(tokenDictionary.hamMessageTotal, 800);
  EXPECT_EQ(tokenDictionary.spamMessageTotal, 1200);
  EXPECT_EQ(tokenDictionary.phrase.wordLimit, 1);
  EXPECT_EQ(tokenDictionary.phrase.wordCount, 0);
  // Markup characters in a token survive the round trip, so the save must escape them in the
  // element text.
  EXPECT_EQ(rows(), (std::vector<Row>{{"offer", 1, 57},
                                      {"meeting", 41, 3},
                                      {"zero", 0, 3},
                                      {"two", 2, 1},
                                      {"\xe9t\xe9\x80\x81", 3, 4},
                                      {"a<&>\"'z", 2, 2},
                                      {"thirty-bytes-long-token-000030", 5, 5}}));
}

TEST_F(XmlDictionaryTest, RowsXmlCannotHoldAreLeftOutSoTheFileLoadsBack) {
  tokenDictionary.hamMessageTotal = 1;
  // This covers every control byte from 1 to 0x1F inside a token, including tab, line feed and
  // carriage return. Zero is skipped because it would end the C string. All of these rows are left
  // out of the save, and only "kept" comes back.
  for (int c = 1; c < 0x20; ++c) addRow(std::string("ab") + static_cast<char>(c) + "z", 3, 3);
  addRow("kept", 3, 3);
  std::string output;
  EXPECT_EQ(save(&output), 1);
  EXPECT_EQ(output, "");
  EXPECT_EQ(load(&output), 1);
  EXPECT_EQ(output, loadOutput(1, 1));
  EXPECT_EQ(rows(), (std::vector<Row>{{"kept", 3, 3}}));
}

TEST_F(XmlDictionaryTest, EmptyDictionaryKeepsItsTotals) {
  tokenDictionary.hamMessageTotal = 4;
  // A negative total is written and read back as it is. An empty dictionary gives a self-closing
  // ENTRIES element.
  tokenDictionary.spamMessageTotal = -2;
  std::string output;
  EXPECT_EQ(save(&output), 1);
  EXPECT_EQ(testsupport::readFile(path), "<ELEMENTS><ENTRIES W=\"4\" B=\"-2\"/></ELEMENTS>");
  EXPECT_EQ(load(&output), 1);
  EXPECT_EQ(output, loadOutput(0, 0));
  EXPECT_EQ(tokenDictionary.hamMessageTotal, 4);
  EXPECT_EQ(tokenDictionary.spamMessageTotal, -2);
}

// A document written by hand together with the console text, totals and rows a load must produce
// from it.
struct HandMade {
  const char* name;
  std::string content;
  std::string extraOutput;  // between the first line and the dots
  int dots;
  int32_t ham;
  int32_t spam;
  std::vector<Row> rows;
  std::string afterOutput;  // after the completion line
};

TEST_F(XmlDictionaryTest, HandMadeDocuments) {
  const std::string thirtyOne(31, 'x');
  const std::string thirty(30, 'y');
  // The cases show the load's rules. The first of two duplicate tokens wins. ELEMENTS, ENTRIES and
  // E are found at any depth, and the text around a token is trimmed. Totals come from the first
  // ENTRIES, and entries from all of them. Attributes that are not numbers read as 0, except that
  // a leading space and trailing junk are tolerated (" 12x" gives 12). A count above the int32
  // range is capped at 2147483647. Tokens of 2 or 31 bytes are dropped, and only the over-long one
  // is counted in the report.
  const HandMade cases[] = {
      {"duplicates: the first wins, a dot each",
       "<ELEMENTS><ENTRIES W='5' B='6'><E W='3' B='0'>dup</E><E W='9' B='9'>dup</E></ENTRIES></ELEMENTS>",
       "", 2, 5, 6, {{"dup", 3, 0}}, ""},
      {"wrapped root and nested entries",
       "<?xml version='1.0' encoding='UTF-8'?>\n<ROOT>\n <X><ELEMENTS>\n  <ENTRIES W='1' B='2'>\n"
       "   <G><E W='3' B='3'>\n deep \n</E></G>\n  </ENTRIES>\n</ELEMENTS></X></ROOT>\n",
       "", 1, 1, 2, {{"deep", 3, 3}}, ""},
      {"several ENTRIES: totals from the first, entries from all",
       "<ELEMENTS><ENTRIES W='1' B='2'><E W='3' B='0'>one</E></ENTRIES>"
       "<ENTRIES W='8' B='9'><E W='0' B='3'>two</E></ENTRIES></ELEMENTS>",
       "", 2, 1, 2, {{"one", 3, 0}, {"two", 0, 3}}, ""},
      {"attributes that are not numbers read as 0",
       "<ELEMENTS><ENTRIES W='abc' B=' 12x'><E W='x' B='3'>yes</E><E W='1' B='two'>no</E>"
       "<E W='+2' B='-1'>nope</E><E W='99999999999' B='0'>big</E></ENTRIES></ELEMENTS>",
       "", 2, 0, 12, {{"yes", 0, 3}, {"big", 2147483647, 0}}, ""},
      {"short, long and empty tokens",
       "<ELEMENTS><ENTRIES W='1' B='1'><E W='3' B='3'>ab</E><E W='3' B='3'></E><E W='3' B='3'>" +
           thirtyOne + "</E><E W='3' B='3'>" + thirty + "</E></ENTRIES></ELEMENTS>",
       "", 1, 1, 1, {{thirty, 3, 3}},
       "Entries with a token longer than 30 bytes left out: 1\n"},
      {"no ENTRIES element",
       "<ELEMENTS><E W='3' B='3'>tok</E></ELEMENTS>",
       "Dictionary has no ENTRIES element: message totals taken as 0\n", 0, 0, 0, {}, ""},
      {"missing attributes",
       "<ELEMENTS><ENTRIES W='7'><E W='3'>noB</E><E B='3'>noW</E><E W='0' B='3'>ok!</E></ENTRIES>"
       "</ELEMENTS>",
       "Dictionary ENTRIES element has no B attribute: spam message total taken as 0\n", 1, 7, 0,
       {{"ok!", 0, 3}}, "Entries without a W or B attribute left out: 2\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::writeFile(path, c.content);
    std::string output;
    EXPECT_EQ(load(&output), 1);
    // The completion line counts the rows that were kept, so the expected text is built from
    // c.rows.size().
    EXPECT_EQ(output, "Loading Dictionary..\n" + c.extraOutput + std::string(c.dots, '.') +
                          "\nLoading Dictionary Completed. (" + std::to_string(c.rows.size()) + ")\n" +
                          c.afterOutput);
    EXPECT_EQ(tokenDictionary.hamMessageTotal, c.ham);
    EXPECT_EQ(tokenDictionary.spamMessageTotal, c.spam);
    EXPECT_EQ(rows(), c.rows);
  }
}

TEST_F(XmlDictionaryTest, LoadStopsAtTheTableLimit) {
  testsupport::writeFile(path,
                         "<ELEMENTS><ENTRIES W='1' B='1'><E W='3' B='0'>last</E><E W='3' B='0'>over1</E>"
                         "<E W='3' B='0'>over2</E></ENTRIES></ELEMENTS>");
  testsupport::resetProcessDictionary();
  // The table is filled to one row short of kDictionaryRows, so only "last" fits. The two entries
  // after it are counted in the "Dictionary full" line.
  for (int32_t i = 0; i < kDictionaryRows - 1; ++i) {
    LoadedEntry loaded{};
    loaded.tokenLength = std::snprintf(loaded.tokenText, sizeof loaded.tokenText, "t%06d", i);
    loaded.hamCount = 3;
    addLoadedEntry(tokenDictionary, loaded);
  }
  std::snprintf(tokenDictionary.dictionaryPath, kDictionaryPathSize, "%s", path.c_str());
  testing::internal::CaptureStdout();
  EXPECT_TRUE(loadXmlDictionary(tokenDictionary, nullptr, testsupport::console()).status.ok());
  std::string output = testing::internal::GetCapturedStdout();
  // The completion count is the whole table, so kDictionaryRows is 200000 in this build.
  EXPECT_EQ(output,
            "Loading Dictionary..\n.\nLoading Dictionary Completed. (200000)\n"
            "Dictionary full: 2 entries left out\n");
  EXPECT_EQ(tokenDictionary.entryCount, kDictionaryRows);
  EXPECT_STREQ(tokenDictionary.entries[kDictionaryRows - 1].tokenText, "last");
}

TEST_F(XmlDictionaryTest, ASaveKeepsTheEntriesTheLoadLeftOutThatPassThePurge) {
  // Entries a full table left out are read again from the file and written
  // after the rows in memory: those the load would take, and once a purge
  // has put them to its tests, only those that pass.
  testsupport::writeFile(path,
                         "<ELEMENTS><ENTRIES W='100' B='100'><E W='3' B='0'>last</E>"
                         "<E W='0' B='50'>over1</E><E W='1' B='1'>rare</E><E W='5' B='5'>even</E>"
                         "<E W='9' B='9'>last</E><E W='4' B='0'>over2</E></ENTRIES></ELEMENTS>");
  testsupport::resetProcessDictionary();
  for (int32_t i = 0; i < kDictionaryRows - 1; ++i) {
    LoadedEntry loaded{};
    loaded.tokenLength = std::snprintf(loaded.tokenText, sizeof loaded.tokenText, "t%06d", i);
    loaded.hamCount = 3;
    addLoadedEntry(tokenDictionary, loaded);
  }
  std::snprintf(tokenDictionary.dictionaryPath, kDictionaryPathSize, "%s", path.c_str());
  testing::internal::CaptureStdout();
  // Same setup as the previous test; here only the entry count after the load matters, so the
  // console text is thrown away.
  loadXmlDictionary(tokenDictionary, nullptr, testsupport::console());
  testing::internal::GetCapturedStdout();
  ASSERT_EQ(tokenDictionary.entryCount, kDictionaryRows);

  const std::string inMemory = "<E W=\"3\" B=\"0\">last</E>";
  const std::string end = "</ENTRIES></ELEMENTS>";
  std::string output;
  EXPECT_EQ(save(&output), 1);
  EXPECT_EQ(output, "");
  // The end of the saved document.
  auto tail = [this](size_t length) {
    const std::string saved = testsupport::readXmlFile(path);
    // std::min keeps substr in range when the saved file is shorter than the text it is compared
    // with.
    return saved.substr(saved.size() - std::min(length, saved.size()));
  };
  // Left-out entries follow the in-memory rows. "rare" (1+1) is not kept, since the load would not
  // take it. The second "last" is not kept either, since that token is already in memory. over1,
  // even and over2 remain.
  std::string expected = inMemory + "<E W=\"0\" B=\"50\">over1</E><E W=\"5\" B=\"5\">even</E>"
                                    "<E W=\"4\" B=\"0\">over2</E>" + end;
  EXPECT_EQ(tail(expected.size()), expected);

  // filterSettings is a global, so it is copied here and restored after the second save.
  const FilterSettings settings = filterSettings;
  filterSettings.minimumTokenCount = 2;
  filterSettings.purgeSignificance = 0.0005;
  testing::internal::CaptureStdout();
  purgeDictionary(tokenDictionary, filterSettings, testsupport::console());
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "Purged 0 items (Total Sum < 2)\nPurged 1 items (Significance < 0.000500)\n");
  EXPECT_EQ(save(&output), 1);
  filterSettings = settings;
  // After the purge, "even" (5 ham, 5 spam) is no longer written among the left-out entries, while
  // over1 and over2 still are.
  expected = inMemory + "<E W=\"0\" B=\"50\">over1</E><E W=\"4\" B=\"0\">over2</E>" + end;
  EXPECT_EQ(tail(expected.size()), expected);
}

TEST_F(XmlDictionaryTest, MissingOrMalformedFileLeavesTheDictionaryEmpty) {
  std::string output;
  EXPECT_EQ(load(&output), 0);
  // A missing file makes the load print an error report and return 0, with nothing loaded.
  EXPECT_EQ(output.rfind("Loading Dictionary..\nError:\nCode = 0x800c0005\n", 0), 0u) << output;
  EXPECT_EQ(tokenDictionary.entryCount, 0);

  // The document is cut off before its closing tags. The load must reject it as a whole rather
  // than keep the one entry it could read.
  testsupport::writeFile(path, "<ELEMENTS><ENTRIES W='1' B='1'><E W='3' B='3'>tok</E>");
  EXPECT_EQ(load(&output), 0);
  EXPECT_EQ(output.find("Loading Completed"), std::string::npos);
  EXPECT_EQ(tokenDictionary.entryCount, 0);
  // The word limit is still reset even though the load failed.
  EXPECT_EQ(tokenDictionary.phrase.wordLimit, 1);
}

TEST_F(XmlDictionaryTest, ADocumentThatIsNotADictionaryIsMarkedForTheSaves) {
  // A file that is there but does not load as a dictionary is marked, so
  // that no save puts an empty document in its place. A file that is not
  // there is the start of a new dictionary.
  const std::string whole =
      "<ELEMENTS><ENTRIES W='5' B='6'><E W='3' B='3'>tok</E></ENTRIES></ELEMENTS>";
  // Each case sets whether unreadableFile must be 1 after the load.
  const struct {
    const char* name;
    std::string content;  // empty: no file
    int32_t marked;
  } cases[] = {
      {"a stray byte after the document", whole + "x", 1},
      {"cut short", whole.substr(0, whole.size() - 12), 1},
      {"names in a namespace",
       "<d:ELEMENTS xmlns:d='urn:words'><d:ENTRIES W='5' B='6'><d:E W='3' B='3'>tok</d:E>"
       "</d:ENTRIES></d:ELEMENTS>",
       1},
      {"no ENTRIES element", "<ELEMENTS><E W='3' B='3'>tok</E></ELEMENTS>", 1},
      {"a dictionary", whole, 0},
      {"no file", "", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The file is removed first so that the "no file" case really has no file, whatever the case
    // before left behind.
    std::remove(path.c_str());
    if (!c.content.empty()) testsupport::writeFile(path, c.content);
    std::string output;
    load(&output);
    EXPECT_EQ(tokenDictionary.unreadableFile, c.marked) << output;
  }
}

TEST_F(XmlDictionaryTest, ANamespacePrefixNeverDeclaredIsNoDictionary) {
  // Not well-formed to a component that knows namespaces, and without an
  // ENTRIES element in no namespace to one that does not.
  testsupport::writeFile(
      path, "<d:ELEMENTS><d:ENTRIES W='5' B='6'><d:E W='3' B='3'>tok</d:E></d:ENTRIES></d:ELEMENTS>");
  std::string output;
  load(&output);
  EXPECT_EQ(tokenDictionary.entryCount, 0);
  EXPECT_EQ(tokenDictionary.unreadableFile, 1) << output;
}

TEST_F(XmlDictionaryTest, WithoutTheComponentNothingIsWrittenOrRead) {
  // Version 6 makes document creation fail, so both save and load run without an XML document.
  host.writeRegistry(
      "Windows Registry Editor Version 5.00\n\n"
      "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Wow6432Node\\Corvistane\\Corvistane\\Providers\\Store]\n"
      "\"XML Version\"=\"6\"\n");
  addRow("token", 3, 3);
  std::string output;
  // The save prints two lines and returns 0, and it must create no file.
  EXPECT_EQ(save(&output), 0);
  EXPECT_EQ(output, "Unable to load MSXML Library\nXML Lib error or COM not Init\n");
  EXPECT_FALSE(testsupport::fileExists(path));

  testsupport::writeFile(path, "<ELEMENTS><ENTRIES W='1' B='1'/></ELEMENTS>");
  EXPECT_EQ(load(&output), 0);
  // With no document, the load reports the invalid-pointer code, and the totals stay at 0.
  EXPECT_EQ(output,
            "Loading Dictionary..\nUnable to load MSXML Library\nError:\nCode = 80004003\n"
            "Code meaning = Invalid pointer\nSource = \nError Description = \n");
  EXPECT_EQ(tokenDictionary.hamMessageTotal, 0);
  // Nothing was read of the file: its saves fail for want of the component.
  EXPECT_EQ(tokenDictionary.unreadableFile, 0);
}

TEST_F(XmlDictionaryTest, FailedSaveIsReportedAndNotSuccess) {
  // The folder does not exist, so the save cannot create the file; the report's code starts with
  // 8007 and no file appears.
  path = dir.file("missing-folder/dict.xml");
  addRow("token", 3, 3);
  std::string output;
  EXPECT_EQ(save(&output), 0);
  EXPECT_EQ(output.rfind("Error:\nCode = 8007", 0), 0u) << output;
  EXPECT_FALSE(testsupport::fileExists(path));
}

TEST_F(XmlDictionaryTest, SaveReplacesAnExistingFileWhole) {
  // The old file is longer than the new document, so comparing the whole file shows that no old
  // bytes are left at the end.
  testsupport::writeFile(path, std::string(5000, 'x'));
  tokenDictionary.hamMessageTotal = 1;
  std::string output;
  EXPECT_EQ(save(&output), 1);
  EXPECT_EQ(testsupport::readFile(path), "<ELEMENTS><ENTRIES W=\"1\" B=\"0\"/></ELEMENTS>");
}

TEST_F(XmlDictionaryTest, FailedWriteIsReportedAndKeepsTheOldFile) {
  const std::string old = "<ELEMENTS><ENTRIES W=\"9\" B=\"9\"><E W=\"3\" B=\"3\">old</E></ENTRIES></ELEMENTS>";
  tokenDictionary.hamMessageTotal = 1;
  addRow("token", 3, 3);
  using testsupport::Call;
  struct Case {
    const char* name;
    std::function<void(testsupport::FaultEnv&)> rule;
    const char* report;
  };
  // The save goes through the environment's OpenForReplace, Append and Commit calls. Each case
  // makes one of them fail, or stops after the first Append, and each must leave the old file byte
  // for byte.
  const Case cases[] = {
      {"open", [](testsupport::FaultEnv& e) { e.failEvery(Call::OpenForReplace); },
       "Error:\nCode = 80070005\n"},
      {"append", [](testsupport::FaultEnv& e) { e.failEvery(Call::Append); },
       "Error:\nCode = 80004005\n"},
      {"commit", [](testsupport::FaultEnv& e) { e.failEvery(Call::Commit); },
       "Error:\nCode = 80004005\n"},
      {"crash after the append", [](testsupport::FaultEnv& e) { e.crashAfter(Call::Append, 1); },
       "Error:\nCode = 80004005\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::writeFile(path, old);
    testsupport::FaultEnv env;
    c.rule(env);
    // The environment with its rule is in effect only inside this scope, so the next case starts
    // with none.
    testsupport::ScopedEnv scoped(&env);
    std::string output;
    EXPECT_EQ(save(&output), 0);
    EXPECT_EQ(output.rfind(c.report, 0), 0u) << output;
    EXPECT_EQ(testsupport::readBytes(path), old);
  }
  testsupport::FaultEnv env;
  testsupport::ScopedEnv scoped(&env);
  std::string output;
  EXPECT_EQ(save(&output), 1);
  EXPECT_EQ(testsupport::readFile(path),
            "<ELEMENTS><ENTRIES W=\"1\" B=\"0\"><E W=\"3\" B=\"3\">token</E></ENTRIES></ELEMENTS>");
  // With no rules the save succeeds and commits exactly once.
  EXPECT_EQ(env.calls(Call::Commit), 1);
}

}  // namespace
