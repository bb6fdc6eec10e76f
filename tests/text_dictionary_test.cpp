#include "dictionary/text_dictionary.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>

#include "dictionary/storage.h"
#include "tests/fault_env.h"
#include "tests/test_support.h"

namespace {

class TextDictionaryTest : public testing::Test {
 protected:
  void SetUp() override {
    testsupport::resetProcessDictionary();
    std::snprintf(d.dictionaryPath, sizeof d.dictionaryPath, "%s", path.c_str());
  }
  void TearDown() override { testsupport::resetProcessDictionary(); }

  void add(const char* token, int32_t ham, int32_t spam, int32_t live = 1) {
    testsupport::addDictionaryRow(token, ham, spam);
    d.entries[d.entryCount - 1].live = live;
  }

  // Loads the file into a reset dictionary; returns what was printed on
  // standard output and keeps what went to standard error in errors.
  std::string load() {
    testsupport::resetProcessDictionary();
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    loaded = loadTextDictionary(d, nullptr, testsupport::console());
    std::string printed = testing::internal::GetCapturedStdout();
    errors = testing::internal::GetCapturedStderr();
    return printed;
  }

  // A failed load prints its line as the format has it, and the reason
  // alone on standard error.
  void expectRefused(const std::string& printed, const std::string& reason) {
    EXPECT_EQ(printed, "\nLoading Dictionary Failed.\n");
    EXPECT_EQ(errors, reason + "\n");
    EXPECT_EQ(loaded.status.reason(), reason);
    EXPECT_FALSE(loaded.status.ok());
    EXPECT_FALSE(loaded.status.isNotFound());
    EXPECT_EQ(d.unreadableFile, 1);
  }

  int32_t hamOf(const char* token) {
    TokenCounts counts{token, 0, 0};
    lookupTokenCounts(d, counts);
    return counts.hamCount;
  }
  int32_t spamOf(const char* token) {
    TokenCounts counts{token, 0, 0};
    lookupTokenCounts(d, counts);
    return counts.spamCount;
  }

  TokenDictionary& d = tokenDictionary;
  std::string errors;
  base::LoadResult loaded;  // what the latest load() returned
  testsupport::ScopedTempDir dir;
  std::string path = dir.file("words.txt");
};

TEST_F(TextDictionaryTest, SavesHeaderAndLiveRowsSpamBeforeHam) {
  d.spamMessageTotal = 1200;
  d.hamMessageTotal = 800;
  add("offer", 1, 57);
  add("purged", 4, 4, 0);
  add("meeting", 41, 3);
  add("ab", 2, 2);
  saveTextDictionary(d, nullptr, testsupport::console());
  EXPECT_EQ(testsupport::readFile(path),
            "Token\t1200\t800\noffer\t57\t1\nmeeting\t3\t41\nab\t2\t2\n");
}

TEST_F(TextDictionaryTest, RoundTripKeepsTotalsAndRows) {
  d.spamMessageTotal = 5;
  d.hamMessageTotal = 7;
  add("caf\xe9-cr\xe8me", 3, 9);
  add("Money!!", 0, 12);
  saveTextDictionary(d, nullptr, testsupport::console());
  EXPECT_EQ(testsupport::maskTimes(load()),
            "\nDictionary Load Status:\nTime Taken: X milliseconds\nDictionary Size: 2 tokens\n\n");
  EXPECT_EQ(d.spamMessageTotal, 5);
  EXPECT_EQ(d.hamMessageTotal, 7);
  EXPECT_EQ(spamOf("caf\xe9-cr\xe8me"), 9);
  EXPECT_EQ(hamOf("Money!!"), 0);
  EXPECT_EQ(spamOf("Money!!"), 12);
}

TEST_F(TextDictionaryTest, EmptyDictionaryIsTheHeaderAlone) {
  saveTextDictionary(d, nullptr, testsupport::console());
  EXPECT_EQ(testsupport::readFile(path), "Token\t0\t0\n");
  EXPECT_EQ(testsupport::maskTimes(load()),
            "\nDictionary Load Status:\nTime Taken: X milliseconds\nDictionary Size: 0 tokens\n\n");
}

TEST_F(TextDictionaryTest, ZeroByteFileLoadsEmptyWithoutStatus) {
  testsupport::writeFile(path, "");
  EXPECT_EQ(load(), "\nEmpty dictionary loaded\n");
  EXPECT_EQ(d.entryCount, 0);
}

TEST_F(TextDictionaryTest, MissingFileReportsFailure) {
  EXPECT_EQ(load(), "\nLoading Dictionary Failed.\n");
  EXPECT_EQ(d.entryCount, 0);
  EXPECT_EQ(d.hamMessageTotal, 0);
}

TEST_F(TextDictionaryTest, ReadsOddLinesAsTheFormatDefines) {
  const std::string k63(63, 'a');
  const std::string k64(64, 'b');
  testsupport::writeFile(path,
                         "Anything\t5\t7\r\n"
                         "twice\t1\t2\r\n"
                         "twice\t8\t9\n"
                         "two\t57\n"         // the last present field stands in for field 3
                         "notab\n"           // no counts of its own: 0 and 0
                         "\t3\t4\n"          // empty token: skipped
                         "nums\t12abc\tx\n"  // numbers convert like atol
                         + k63 + "\t1\t1\n" + k64 + "\t1\t1\n");
  load();
  EXPECT_EQ(d.spamMessageTotal, 5);
  EXPECT_EQ(d.hamMessageTotal, 7);
  EXPECT_EQ(d.entryCount, 5);
  EXPECT_EQ(spamOf("twice"), 1);
  EXPECT_EQ(hamOf("twice"), 2);
  EXPECT_EQ(spamOf("two"), 57);
  EXPECT_EQ(hamOf("two"), 57);
  EXPECT_EQ(findTokenEntry(&d.indexRoot, "notab"), 2);
  EXPECT_EQ(spamOf("notab"), 0);
  EXPECT_EQ(hamOf("notab"), 0);
  EXPECT_EQ(spamOf("nums"), 12);
  EXPECT_EQ(hamOf("nums"), 0);
  EXPECT_GE(findTokenEntry(&d.indexRoot, k63.c_str()), 0);
  EXPECT_EQ(findTokenEntry(&d.indexRoot, k64.c_str()), -1);
}

// text in UTF-16, little-endian or big-endian, after its byte-order mark
// when mark is true.
std::string utf16(const std::string& text, bool littleEndian, bool mark) {
  std::string out = mark ? (littleEndian ? "\xFF\xFE" : "\xFE\xFF") : "";
  for (char c : text) {
    out += littleEndian ? std::string{c, '\0'} : std::string{'\0', c};
  }
  return out;
}

TEST_F(TextDictionaryTest, AFileThatIsNotATextDictionaryIsNamedAndNotTakenForAnEmptyOne) {
  // Such a file would load as an empty dictionary without a word, and the
  // next save would put one in its place. A header is any word, a TAB and a
  // spam total read as atol reads it: blanks, a sign, a digit, and whatever
  // follows unread; its lines end in LF or CR LF, whatever else they hold.
  const std::string dictionary = "Token\t5\t7\r\noffer\t57\t1\r\n";
  const std::string longTail(1100, 'x');  // past the 1023 bytes of a read
  const struct {
    const char* name;
    std::string content;
    const char* reason;  // null: the file loads, with these totals and rows
    int32_t spamTotal = 5;
    int32_t hamTotal = 7;
    int32_t rows = 1;
  } cases[] = {
      {"UTF-16 with its mark", utf16(dictionary, true, true), "UTF-16 text"},
      {"big-endian UTF-16 with its mark", utf16(dictionary, false, true), "UTF-16 text"},
      {"UTF-16 without a mark", utf16(dictionary, true, false), "NUL bytes"},
      {"a NUL byte in the header", std::string("Token\t5\0\t7\noffer\t57\t1\n", 19), "NUL bytes"},
      {"lines that end in CR alone", "Token\t5\t7\roffer\t57\t1\r", "lines end in CR alone"},
      {"CR-only lines past the read limit",
       "Token\t5\t7\r" + longTail + "\t1\t1\r", "lines end in CR alone"},
      {"a message", "Subject: offer\n\noffer\t57\t1\n", "no header line"},
      {"a message with a TAB in its first line", "Subject:\toffer\n\noffer\t57\t1\n",
       "no header line"},
      {"an empty first line", "\noffer\t57\t1\n", "no header line"},
      {"totals that are not numbers", "Token\tfive\tseven\noffer\t57\t1\n", "no header line"},
      {"a sign without digits", "Token\t- 5\t7\noffer\t57\t1\n", "no header line"},
      {"an empty spam total", "Token\t\t7\noffer\t57\t1\n", "no header line"},
      {"a header without totals", "Token\noffer\t57\t1\n", "no header line"},
      {"CR LF", dictionary, nullptr},
      {"CR CR LF", "Token\t5\t7\r\r\noffer\t57\t1\r\r\n", nullptr},
      {"a UTF-8 mark before the word", "\xEF\xBB\xBFToken\t5\t7\noffer\t57\t1\n", nullptr},
      {"signs and blanks", "Token\t +5 \t7\t\noffer\t57\t1\n", nullptr},
      {"one total for both", "Token\t7\noffer\t57\t1\n", nullptr, 7, 7},
      {"no line end", "Token\t5\t7", nullptr, 5, 7, 0},
      {"text after the digits", "\t+12\t  0031x\noffer\t57\t1\n", nullptr, 12, 31},
      {"a first line longer than a read", "Token\t5\t7" + longTail + "\noffer\t57\t1\n", nullptr},
      {"CRs inside a first line that ends in LF",
       "Token\t10\r\t10\r\r\noffer\t57\t1\nmeeting\t3\t41\n", nullptr, 10, 10, 2},
      {"a CR at the very end", "Token\t5\t7\r", nullptr, 5, 7, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::writeFile(path, c.content);
    const std::string printed = testsupport::maskTimes(load());
    if (c.reason != nullptr) {
      expectRefused(printed, path + " is not a text dictionary (" + c.reason + ")");
      EXPECT_EQ(d.entryCount, 0);
      EXPECT_EQ(d.spamMessageTotal, 0);
      EXPECT_EQ(d.hamMessageTotal, 0);
    } else {
      EXPECT_EQ(printed.rfind("\nDictionary Load Status:\n", 0), 0u) << printed;
      EXPECT_EQ(errors, "");
      EXPECT_TRUE(loaded.status.ok()) << loaded.status.toString();
      EXPECT_EQ(d.unreadableFile, 0);
      EXPECT_EQ(d.spamMessageTotal, c.spamTotal);
      EXPECT_EQ(d.hamMessageTotal, c.hamTotal);
      EXPECT_EQ(d.entryCount, c.rows);
      if (c.rows > 0) {
        EXPECT_EQ(spamOf("offer"), 57);
      }
    }
  }
}

TEST_F(TextDictionaryTest, AFileThatCannotBeOpenedOrReadIsNamed) {
  // About 60 KB of rows: the file takes more than one read.
  std::string content = "Token\t5\t7\n";
  for (int i = 0; i < 4000; ++i) content += "token" + std::to_string(i) + "\t3\t4\n";
  using testsupport::Call;
  const struct {
    const char* name;
    std::function<void(testsupport::FaultEnv&)> rule;
    std::string reason;
    bool someRows;  // rows read before the failure stay loaded
  } cases[] = {
      {"open", [](testsupport::FaultEnv& e) { e.failEvery(Call::OpenForRead); },
       "cannot open " + path, false},
      {"first read", [](testsupport::FaultEnv& e) { e.failCall(Call::Read, 1); },
       "cannot read " + path, false},
      {"second read", [](testsupport::FaultEnv& e) { e.failCall(Call::Read, 2); },
       "cannot read " + path, true},
  };
  testsupport::writeFile(path, content);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::FaultEnv env;
    c.rule(env);
    testsupport::ScopedEnv scoped(&env);
    expectRefused(load(), c.reason);
    EXPECT_EQ(env.faultsFired(), 1);
    EXPECT_EQ(d.entryCount > 0, c.someRows);
  }
  // A file that is not there, or is empty, is the start of a dictionary.
  testsupport::writeFile(path, "");
  EXPECT_EQ(load(), "\nEmpty dictionary loaded\n");
  EXPECT_EQ(d.unreadableFile, 0);
  std::remove(path.c_str());
  EXPECT_EQ(load(), "\nLoading Dictionary Failed.\n");
  EXPECT_EQ(errors, "");
  EXPECT_TRUE(loaded.status.isNotFound());
  EXPECT_EQ(d.unreadableFile, 0);
}

TEST_F(TextDictionaryTest, LongLineIsReadInPieces) {
  // 1100 characters without a TAB, then a TAB and counts: the first 1023
  // characters are one line (a token too long to keep), the rest another.
  const std::string line = std::string(1023, 'x') + "tail\t4\t5\n";
  testsupport::writeFile(path, "Token\t1\t1\n" + line);
  load();
  EXPECT_EQ(d.entryCount, 1);
  EXPECT_EQ(spamOf("tail"), 4);
  EXPECT_EQ(hamOf("tail"), 5);
}

TEST_F(TextDictionaryTest, FileLargerThanTheTableIsCutWithOneLine) {
  std::string text = "Token\t1\t1\n";
  char row[32];
  for (int i = 0; i < kDictionaryRows + 2; ++i) {
    std::snprintf(row, sizeof row, "r%07d\t1\t1\n", i);
    text += row;
  }
  testsupport::writeFile(path, text);
  const std::string printed = testsupport::maskTimes(load());
  EXPECT_EQ(printed,
            "Dictionary full: 2 entries left out\n\nDictionary Load Status:\n"
            "Time Taken: X milliseconds\nDictionary Size: 200000 tokens\n\n");
  EXPECT_EQ(d.entryCount, kDictionaryRows);
}

TEST_F(TextDictionaryTest, ASaveKeepsTheRowsTheLoadLeftOut) {
  // The rows a full table left out are read again from the file and written
  // after the rows in memory; a later row of a token already loaded is
  // passed over as the load passed it over.
  std::string text = "Token\t1\t1\n";
  char row[32];
  for (int i = 0; i < kDictionaryRows; ++i) {
    std::snprintf(row, sizeof row, "r%07d\t1\t1\n", i);
    text += row;
  }
  const std::string leftOut = "over1\t7\t0\nover2\t0\t9\n";
  testsupport::writeFile(path, text + "r0000005\t4\t4\n" + leftOut);
  load();
  ASSERT_EQ(d.entryCount, kDictionaryRows);
  testing::internal::CaptureStdout();
  saveTextDictionary(d, nullptr, testsupport::console());
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  // Compared whole, without the line-by-line difference of so large a text.
  const std::string expected = text + leftOut;
  EXPECT_TRUE(testsupport::readFile(path) == expected);

  // When the file cannot be read again, nothing is written.
  testsupport::writeFile(path, text + leftOut);
  testsupport::FaultEnv env;
  env.failEvery(testsupport::Call::OpenForRead);
  testsupport::ScopedEnv scoped(&env);
  testing::internal::CaptureStdout();
  saveTextDictionary(d, nullptr, testsupport::console());
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "Saving Dictionary Failed: cannot read " + path + " again for the entries left out\n");
  EXPECT_TRUE(testsupport::readFile(path) == expected);
}

TEST_F(TextDictionaryTest, UnwritableFolderLeavesNoFileAndSaysSo) {
  std::snprintf(d.dictionaryPath, sizeof d.dictionaryPath, "%s/missing/words.txt",
                dir.path().c_str());
  testing::internal::CaptureStdout();
  saveTextDictionary(d, nullptr, testsupport::console());
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "Saving Dictionary Failed: cannot write " + std::string(d.dictionaryPath) + "\n");
}

TEST_F(TextDictionaryTest, FailedSaveKeepsTheOldFileByteForByteAndSaysSo) {
  // About 60 KB of rows: more than one append reaches the file.
  d.spamMessageTotal = 12;
  d.hamMessageTotal = 34;
  std::string saved = "Token\t12\t34\n";
  char token[16];
  for (int i = 0; i < 3000; ++i) {
    std::snprintf(token, sizeof token, "token%05d", i);
    add(token, i % 7, i % 11);
    saved += std::string(token) + "\t" + std::to_string(i % 11) + "\t" + std::to_string(i % 7) + "\n";
  }
  const std::string old = "Token\t1\t1\r\nold\t5\t5\r\n";
  const std::string failed = "Saving Dictionary Failed: cannot write " + path + "\n";
  using testsupport::Call;
  struct Case {
    const char* name;
    std::function<void(testsupport::FaultEnv&)> rule;
  };
  const Case cases[] = {
      {"open", [](testsupport::FaultEnv& e) { e.failEvery(Call::OpenForReplace); }},
      {"first append", [](testsupport::FaultEnv& e) { e.failCall(Call::Append, 1); }},
      {"last append", [](testsupport::FaultEnv& e) { e.failCall(Call::Append, 2); }},
      {"commit", [](testsupport::FaultEnv& e) { e.failEvery(Call::Commit); }},
      {"crash after the first append", [](testsupport::FaultEnv& e) { e.crashAfter(Call::Append, 1); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::writeFile(path, old);
    testsupport::FaultEnv env;
    c.rule(env);
    testsupport::ScopedEnv scoped(&env);
    testing::internal::CaptureStdout();
    EXPECT_FALSE(saveTextDictionary(d, nullptr, testsupport::console()).status.ok());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), failed);
    EXPECT_EQ(testsupport::readBytes(path), old);
    EXPECT_TRUE(env.faultsFired() == 1 || env.crashed());
  }
  // The same save without a fault writes the whole new file in two appends.
  testsupport::FaultEnv env;
  testsupport::ScopedEnv scoped(&env);
  testing::internal::CaptureStdout();
  saveTextDictionary(d, nullptr, testsupport::console());
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(testsupport::readFile(path), saved);
  EXPECT_EQ(env.calls(Call::Append), 2);
}

}  // namespace
