#include "dictionary/pruning.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "procedures/command_procedures.h"
#include "dictionary/storage.h"
#include "host/filter_settings.h"
#include "tests/test_support.h"

namespace {

using testsupport::ScoringFixture;

class PruningTest : public ScoringFixture {
 protected:
  // Purges rows of the given counts against the given totals and returns
  // the live flag of each row, with what was printed.
  std::vector<int32_t> purge(const std::vector<std::pair<int32_t, int32_t>>& rows,
                             int32_t hamTotal, int32_t spamTotal, std::string* printed) {
    int n = 0;
    for (const auto& row : rows) {
      addRow(("token" + std::to_string(n++)).c_str(), row.first, row.second);
    }
    tokenDictionary.hamMessageTotal = hamTotal;
    tokenDictionary.spamMessageTotal = spamTotal;
    testing::internal::CaptureStdout();
    EXPECT_EQ(purgeDictionary(tokenDictionary, filterSettings, testsupport::console()), 1);
    *printed = testing::internal::GetCapturedStdout();
    std::vector<int32_t> live;
    for (int32_t i = 0; i < tokenDictionary.entryCount; ++i) {
      live.push_back(tokenDictionary.entries[i].live);
    }
    return live;
  }
};

TEST_F(PruningTest, PurgeMarksRareAndInsignificantRows) {
  const struct {
    const char* name;
    int32_t minimumTokenCount;
    double purgeSignificance;
    std::vector<std::pair<int32_t, int32_t>> rows;  // ham, spam
    int32_t hamTotal;
    int32_t spamTotal;
    std::vector<int32_t> live;
    const char* printed;
  } cases[] = {
      {"a single occurrence is rare", 2, 0.0005, {{1, 0}, {2, 0}, {0, 2}}, 100, 100, {0, 1, 1},
       "Purged 1 items (Total Sum < 2)\nPurged 0 items (Significance < 0.000500)\n"},
      {"equal frequencies are insignificant, a difference of 0.1 is not", 2, 0.0005,
       {{5, 5}, {10, 0}}, 100, 100, {0, 1},
       "Purged 0 items (Total Sum < 2)\nPurged 1 items (Significance < 0.000500)\n"},
      {"each test marks its own row", 2, 0.0005, {{1, 1}, {0, 1}}, 100, 100, {0, 0},
       "Purged 1 items (Total Sum < 2)\nPurged 1 items (Significance < 0.000500)\n"},
      {"a row failing both tests is counted in both lines", 3, 0.5, {{1, 1}}, 10, 10, {0},
       "Purged 1 items (Total Sum < 3)\nPurged 1 items (Significance < 0.500000)\n"},
      {"a minimum of 0 or less purges nothing as rare", 0, 0.0005, {{0, 0}, {1, 0}}, 10, 10,
       {0, 1}, "Purged 0 items (Total Sum < 0)\nPurged 1 items (Significance < 0.000500)\n"},
      {"a difference equal to the significance keeps the row", 1, 0.5, {{1, 0}}, 2, 1, {1},
       "Purged 0 items (Total Sum < 1)\nPurged 0 items (Significance < 0.500000)\n"},
      {"a message total of 0 purges nothing as insignificant", 1, 0.0005, {{1, 1}, {3, 3}}, 0, 0,
       {1, 1}, "Purged 0 items (Total Sum < 1)\nPurged 0 items (Significance < 0.000500)\n"},
      // Counts at the ends of the 32-bit range (read from a file): their sum
      // is held to the range, so the largest rows are not taken for rare
      // ones and the most negative are.
      {"sums beyond the 32-bit range", 2, 0.0005,
       {{INT32_MAX, 1}, {1, INT32_MAX}, {INT32_MAX, INT32_MAX}, {INT32_MIN, -1}}, 100, 100,
       {1, 1, 0, 0}, "Purged 1 items (Total Sum < 2)\nPurged 1 items (Significance < 0.000500)\n"},
      {"an empty dictionary", 2, 0.0005, {}, 0, 0, {},
       "Purged 0 items (Total Sum < 2)\nPurged 0 items (Significance < 0.000500)\n"},
  };
  for (const auto& c : cases) {
    testsupport::resetProcessDictionary();
    filterSettings.minimumTokenCount = c.minimumTokenCount;
    filterSettings.purgeSignificance = c.purgeSignificance;
    std::string printed;
    EXPECT_EQ(purge(c.rows, c.hamTotal, c.spamTotal, &printed), c.live) << c.name;
    EXPECT_EQ(printed, c.printed) << c.name;
  }
}

TEST_F(PruningTest, PurgeChangesNoCountAndNoRowStaysOrComesBack) {
  std::string printed;
  purge({{1, 0}, {4, 4}}, 10, 10, &printed);
  tokenDictionary.entries[1].live = 0;  // purged before
  testing::internal::CaptureStdout();
  purgeDictionary(tokenDictionary, filterSettings, testsupport::console());
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(tokenDictionary.entryCount, 2);
  EXPECT_EQ(tokenDictionary.entries[0].hamCount, 1);
  EXPECT_EQ(tokenDictionary.entries[1].spamCount, 4);
  EXPECT_EQ(tokenDictionary.entries[1].live, 0);
  // Purged rows are still found until the dictionary is saved and loaded.
  TokenCounts counts{"token0", 0, 0};
  EXPECT_EQ(lookupTokenCounts(tokenDictionary, counts), 1);
}

TEST_F(PruningTest, CleanseReloadsOnlyTheLiveRowsAtMostThreeTimes) {
  testsupport::ScopedTempDir dir;
  testsupport::ScopedHostDir host;
  const std::string path = dir.file("words.txt");
  std::snprintf(tokenDictionary.dictionaryPath, sizeof tokenDictionary.dictionaryPath, "%s",
                path.c_str());
  filterSettings.minimumTokenCount = 2;
  filterSettings.purgeSignificance = 0.0005;
  filterSettings.trainingMode = 0;
  addRow("rare", 1, 0);
  addRow("kept", 5, 0);
  tokenDictionary.hamMessageTotal = 3;
  tokenDictionary.spamMessageTotal = 2;
  tokenDictionary.cleanseCount = 0;

  testing::internal::CaptureStdout();
  EXPECT_EQ(cleanseDictionary(tokenDictionary, filterSettings, testsupport::console()), 1);
  const std::string printed = testing::internal::GetCapturedStdout();
  EXPECT_EQ(printed.rfind("Clensing Dictionary\nPurged 1 items (Total Sum < 2)\n", 0), 0u)
      << printed;
  EXPECT_EQ(tokenDictionary.cleanseCount, 1);
  EXPECT_EQ(tokenDictionary.entryCount, 1);
  EXPECT_STREQ(tokenDictionary.entries[0].tokenText, "kept");
  EXPECT_EQ(tokenDictionary.hamMessageTotal, 3);
  EXPECT_EQ(tokenDictionary.spamMessageTotal, 2);
  // The purged dictionary went through a private file, which is gone: only
  // a command's own save writes the dictionary's path.
  EXPECT_FALSE(testsupport::fileExists(path));
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));

  // The limit of a training run: a fourth cleanse does nothing at all.
  tokenDictionary.cleanseCount = kCleanseLimit;
  testing::internal::CaptureStdout();
  EXPECT_EQ(cleanseDictionary(tokenDictionary, filterSettings, testsupport::console()), 1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(tokenDictionary.entryCount, 1);
}

TEST_F(PruningTest, CleansePutsTheRowsTheLoadLeftOutToTheSameTests) {
  // A file of more rows than the table holds: ten rare rows and enough
  // significant ones fill it, and four more rows are left out. The purge
  // counts those four with the rest; the significant one among them is
  // saved, and once the rare rows have made room it is loaded.
  testsupport::ScopedTempDir dir;
  testsupport::ScopedHostDir host;
  const std::string path = dir.file("words.txt");
  std::string text = "Token\t100\t100\n";
  for (int i = 0; i < 10; ++i) text += "rare" + std::to_string(i) + "\t1\t0\n";
  std::string kept = "Token\t100\t100\n";
  for (int i = 0; i < kDictionaryRows - 10; ++i) kept += "keep" + std::to_string(i) + "\t50\t0\n";
  text += kept.substr(kept.find('\n') + 1);
  text += "big\t90\t0\nonce\t1\t0\neven\t5\t5\nzero\t0\t0\n";
  kept += "big\t90\t0\n";
  testsupport::writeFile(path, text);
  filterSettings.minimumTokenCount = 2;
  filterSettings.purgeSignificance = 0.0005;
  filterSettings.trainingMode = 0;
  // Opened as in a new process, whose dictionary holds no index yet.
  freeDictionaryMemory(tokenDictionary);
  testing::internal::CaptureStdout();
  openDictionary(testSession(), path.c_str(), testsupport::console());
  tokenDictionary.cleanseCount = 0;
  cleanseDictionary(tokenDictionary, filterSettings, testsupport::console());
  // The cleanse leaves the dictionary's own file to the command's save.
  saveDictionary(tokenDictionary, testsupport::console());
  const std::string printed = testing::internal::GetCapturedStdout();
  // once and zero are rare, even and zero insignificant.
  EXPECT_NE(printed.find("Clensing Dictionary\nPurged 12 items (Total Sum < 2)\n"
                         "Purged 2 items (Significance < 0.000500)\n"),
            std::string::npos)
      << printed.substr(0, 600);
  // Compared whole, without the line-by-line difference of so large a text.
  const std::string saved = testsupport::readFile(path);
  EXPECT_TRUE(saved == kept) << saved.size() << " bytes saved, " << kept.size() << " expected";
  EXPECT_EQ(tokenDictionary.entryCount, kDictionaryRows - 9);
  EXPECT_EQ(tokenDictionary.rowsLeftOut, 0);
  TokenCounts counts{"big", 0, 0};
  EXPECT_EQ(lookupTokenCounts(tokenDictionary, counts), 1);
  EXPECT_EQ(counts.spamCount, 90);
}

}  // namespace
