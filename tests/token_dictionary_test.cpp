#include "dictionary/token_dictionary.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "message/message_tokens.h"
#include "platform/env.h"
#include "scoring/corpus_training.h"
#include "tests/fault_env.h"
#include "tests/test_support.h"

namespace {

class TokenDictionaryTest : public testing::Test {
 protected:
  void SetUp() override { testsupport::resetProcessDictionary(); }
  void TearDown() override { testsupport::resetProcessDictionary(); }

  TokenDictionary& d = tokenDictionary;

  void load(const char* token, int32_t ham, int32_t spam) {
    testsupport::addDictionaryRow(token, ham, spam);
  }

  int train(const char* token, int32_t count) {
    DictionaryEntry e{const_cast<char*>(token), 0, 0, 1};
    (d.trainAsHam ? e.hamCount : e.spamCount) = count;
    return addTokenOccurrence(d, e);
  }
};

TEST_F(TokenDictionaryTest, SeededRootHoldsZWithoutRow) {
  EXPECT_STREQ(d.indexRoot.key, "Z");
  EXPECT_EQ(findTokenEntry(&d.indexRoot, "Z"), -1);
  load("Z", 1, 2);
  EXPECT_EQ(findTokenEntry(&d.indexRoot, "Z"), 0);
  EXPECT_EQ(d.entryCount, 1);
}

TEST_F(TokenDictionaryTest, MemoryThatCannotBeHadIsRefusedAndChangesNothing) {
  using testsupport::Call;
  // The index's first slots, a new key's copy, and the larger slots of a
  // growing index: each failure is returned and leaves the index as it was.
  const struct {
    const char* name;
    int keysBefore;  // keys added before the failing allocation
  } cases[] = {{"the seed's slots", -1}, {"a key block", 0}, {"the doubled slots", 511}};
  for (const auto& c : cases) {
    testsupport::resetProcessDictionary();
    TokenIndexNode& root = tokenDictionary.indexRoot;
    for (int i = 0; i < c.keysBefore; ++i) ASSERT_EQ(train(("key" + std::to_string(i)).c_str(), 1), kAdded);
    if (c.keysBefore < 0) freeTokenIndex(&root, testsupport::env());
    testsupport::FaultEnv noMemory;
    noMemory.failEvery(Call::Allocate);
    bool refused = false;
    {
      testsupport::ScopedEnv scoped(&noMemory);
      if (c.keysBefore < 0) refused = !seedIndexRoot(&root, tokenDictionary.entries, noMemory);
      // Enough new keys to need a new key block or more slots.
      for (int i = 0; i < 3000; ++i) {
        if (train(("new" + std::to_string(i) + std::string(40, 'x')).c_str(), 1) != kAdded) {
          refused = true;
          break;
        }
      }
    }
    EXPECT_TRUE(refused) << c.name;
    EXPECT_GT(noMemory.faultsFired(), 0) << c.name;
    for (int i = 0; i < c.keysBefore; ++i) {
      EXPECT_EQ(findTokenEntry(&root, ("key" + std::to_string(i)).c_str()), i) << c.name;
    }
    EXPECT_EQ(findTokenEntry(&root, "new2999xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx"), -1)
        << c.name;
  }
  testsupport::resetProcessDictionary();
}

TEST_F(TokenDictionaryTest, FirstLoadedRowOfATokenWins) {
  load("offer", 1, 57);
  load("offer", 9, 9);
  EXPECT_EQ(d.entryCount, 1);
  TokenCounts counts{"offer", -1, -1};
  EXPECT_EQ(lookupTokenCounts(d, counts), 1);
  EXPECT_EQ(counts.hamCount, 1);
  EXPECT_EQ(counts.spamCount, 57);
}

TEST_F(TokenDictionaryTest, LookupOfUnknownTokenZeroesCounts) {
  load("known", 3, 4);
  TokenCounts counts{"unknown", 7, 8};
  EXPECT_EQ(lookupTokenCounts(d, counts), 0);
  EXPECT_EQ(counts.hamCount, 0);
  EXPECT_EQ(counts.spamCount, 0);
}

TEST_F(TokenDictionaryTest, TrainingAddsToTheClassOfTheMessage) {
  d.trainAsHam = 1;
  EXPECT_EQ(train("money", 3), 1);
  EXPECT_EQ(d.entries[0].hamCount, 3);
  EXPECT_EQ(d.entries[0].spamCount, 0);
  EXPECT_EQ(train("money", 3), 1);
  EXPECT_EQ(d.entries[0].hamCount, 6);
  d.trainAsHam = 0;
  EXPECT_EQ(train("money", 2), 1);
  EXPECT_EQ(d.entries[0].spamCount, 2);
  EXPECT_EQ(d.entries[0].live, 1);
  EXPECT_EQ(d.entryCount, 1);
}

TEST_F(TokenDictionaryTest, TrainingCountsStopAtTheLimit) {
  // A count near the 32-bit limit (read from a dictionary file) stays at
  // the limit instead of wrapping to a negative number.
  const struct {
    int32_t asHam;
    int32_t loaded;
    int32_t occurrences;
    int32_t expected;
  } cases[] = {
      {0, INT32_MAX - 3, 2, INT32_MAX - 1}, {0, INT32_MAX - 1, 1, INT32_MAX},
      {0, INT32_MAX - 1, 5, INT32_MAX},     {0, INT32_MAX, 1, INT32_MAX},
      {1, INT32_MAX - 1, 400, INT32_MAX},   {1, INT32_MAX, INT32_MAX, INT32_MAX},
  };
  for (const auto& c : cases) {
    testsupport::resetProcessDictionary();
    load("offer", c.asHam ? c.loaded : 7, c.asHam ? 7 : c.loaded);
    d.trainAsHam = c.asHam;
    EXPECT_EQ(train("offer", c.occurrences), 1);
    const DictionaryEntry& row = d.entries[0];
    EXPECT_EQ(c.asHam ? row.hamCount : row.spamCount, c.expected)
        << c.loaded << " + " << c.occurrences;
    EXPECT_EQ(c.asHam ? row.spamCount : row.hamCount, 7);
  }
}

// Every row is found at its own number, and nothing else is found.
void expectEveryRowFound(const TokenDictionary& d, const char* what) {
  for (int32_t row = 0; row < d.entryCount; ++row) {
    ASSERT_EQ(findTokenEntry(&d.indexRoot, d.entries[row].tokenText), row)
        << what << " " << d.entries[row].tokenText;
  }
  EXPECT_EQ(findTokenEntry(&d.indexRoot, "absent"), -1) << what;
  EXPECT_EQ(findTokenEntry(&d.indexRoot, ""), -1) << what;
}

TEST_F(TokenDictionaryTest, FullTableOfSortedAndReverseInputIsFoundWhole) {
  // A sorted dictionary file fills the table as well as any other.
  char token[16];
  for (int i = 0; i < 100000; ++i) {
    std::snprintf(token, sizeof token, "k%06d", i);
    load(token, 1, 1);
  }
  for (int i = 100000; i > 0; --i) {
    std::snprintf(token, sizeof token, "A%06d", i);
    load(token, 1, 1);
  }
  EXPECT_EQ(d.entryCount, 200000);
  expectEveryRowFound(d, "sorted and reversed");
  EXPECT_EQ(findTokenEntry(&d.indexRoot, "Z"), -1);
}

TEST_F(TokenDictionaryTest, EveryKeyIsFoundForEveryInsertionOrder) {
  std::vector<std::string> tokens;
  char token[32];
  for (int i = 0; i < 20000; ++i) {
    std::snprintf(token, sizeof token, "%c%05dtok", "AZaz\xe9"[i % 5], i);
    tokens.push_back(token);
  }
  std::vector<std::string> sorted = tokens;
  std::sort(sorted.begin(), sorted.end());
  std::vector<std::string> reversed(sorted.rbegin(), sorted.rend());
  std::vector<std::string> shuffled = tokens;
  std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(11));
  const struct {
    const char* what;
    const std::vector<std::string>* order;
  } cases[] = {{"sorted", &sorted}, {"reversed", &reversed}, {"shuffled", &shuffled}};
  for (const auto& c : cases) {
    testsupport::resetProcessDictionary();
    for (const std::string& t : *c.order) load(t.c_str(), 1, 2);
    EXPECT_EQ(findTokenEntry(&d.indexRoot, "Z"), -1) << c.what;
    load("Z", 1, 2);  // the seed's key gets its row
    ASSERT_EQ(d.entryCount, 20001) << c.what;
    EXPECT_EQ(findTokenEntry(&d.indexRoot, "Z"), 20000) << c.what;
    expectEveryRowFound(d, c.what);
    EXPECT_EQ(findTokenEntry(&d.indexRoot, "A00000to"), -1);    // a prefix of a key
    EXPECT_EQ(findTokenEntry(&d.indexRoot, "A00000toks"), -1);  // a key and more
  }
}

TEST_F(TokenDictionaryTest, TrainingFindsKnownTokensAfterAReleaseAndReload) {
  d.trainAsHam = 0;
  char token[32];
  for (int pass = 0; pass < 2; ++pass) {
    for (int i = 0; i < 5000; ++i) {
      std::snprintf(token, sizeof token, "w%d", (i * 7919) % 3000);
      DictionaryEntry e{token, 0, 1, 1};
      addTokenOccurrence(d, e);
    }
    ASSERT_EQ(d.entryCount, 3000);
    expectEveryRowFound(d, pass == 0 ? "first run" : "after reseeding");
    // Released and seeded again, as a cleanse reloads the dictionary.
    testsupport::resetProcessDictionary();
  }
}

TEST_F(TokenDictionaryTest, AHashFromTheTokenListFindsTheSameRow) {
  // A message's token list hands its hashes over with its entries; a row
  // added that way is found by its text alone, and the other way round.
  d.trainAsHam = 1;
  char money[] = "money";
  const DictionaryEntry first{money, 2, 0, 1};
  EXPECT_EQ(addTokenOccurrence(d, first, tokenHash(money)), 1);
  EXPECT_EQ(findTokenEntry(&d.indexRoot, "money"), 0);
  EXPECT_EQ(train("offer", 1), 1);
  EXPECT_EQ(findTokenEntry(&d.indexRoot, "offer", tokenHash("offer")), 1);
  EXPECT_EQ(addTokenOccurrence(d, first, tokenHash(money)), 1);
  EXPECT_EQ(d.entries[0].hamCount, 4);
  EXPECT_EQ(d.entryCount, 2);
}

TEST_F(TokenDictionaryTest, RowsShareTheIndexCopyOfTheirKey) {
  // The row's text is the index's own copy: it outlives the caller's buffer
  // and goes with the index.
  d.trainAsHam = 0;
  char buffer[] = "pills";
  EXPECT_EQ(train(buffer, 1), 1);
  std::strcpy(buffer, "xxxxx");
  EXPECT_STREQ(d.entries[0].tokenText, "pills");
  EXPECT_EQ(findTokenEntry(&d.indexRoot, "pills"), 0);
  load("offer", 1, 1);
  EXPECT_STREQ(d.entries[1].tokenText, "offer");
  freeDictionaryMemory(d);
  EXPECT_EQ(d.entries[0].tokenText, nullptr);
  EXPECT_EQ(d.entries[1].tokenText, nullptr);
  EXPECT_EQ(d.entryCount, 2);
}

TEST_F(TokenDictionaryTest, LongKeysAreKeptWhole) {
  // Keys longer than a block of key copies still get a copy of their own.
  const std::string longKey(100000, 'k');
  ASSERT_EQ(train(longKey.c_str(), 3), kAdded);
  load("short", 1, 2);
  EXPECT_EQ(findTokenEntry(&d.indexRoot, longKey.c_str()), 0);
  EXPECT_EQ(d.entries[0].tokenText, longKey);
  EXPECT_EQ(findTokenEntry(&d.indexRoot, longKey.substr(1).c_str()), -1);
  EXPECT_EQ(findTokenEntry(&d.indexRoot, "short"), 1);
}

TEST_F(TokenDictionaryTest, ReleasedIndexFindsNothingAndTakesNothing) {
  // Between a release and the next reset no row can be found, and a key
  // that comes anyway is refused with the memory message.
  load("alpha", 1, 2);
  freeDictionaryMemory(d);
  EXPECT_EQ(d.indexRoot.key, nullptr);
  EXPECT_EQ(findTokenEntry(&d.indexRoot, "alpha"), -1);
  EXPECT_EQ(findTokenEntry(&d.indexRoot, "Z"), -1);
  EXPECT_EQ(train("bravo", 1), kAddNoMemory);
  freeDictionaryMemory(d);  // a second release frees nothing more
}

TEST_F(TokenDictionaryTest, LoadStopsAtTheTableSize) {
  char token[16];
  for (int i = 0; i < kDictionaryRows; ++i) {
    std::snprintf(token, sizeof token, "t%07d", i);
    load(token, 1, 1);
  }
  LoadedEntry extra{};
  std::snprintf(extra.tokenText, sizeof extra.tokenText, "overflow");
  extra.tokenLength = 8;
  EXPECT_EQ(addLoadedEntry(d, extra), 0);
  EXPECT_EQ(d.entryCount, kDictionaryRows);
  EXPECT_EQ(findTokenEntry(&d.indexRoot, "overflow"), -1);
  // A token already present is not refused.
  std::snprintf(extra.tokenText, sizeof extra.tokenText, "t0000001");
  EXPECT_EQ(addLoadedEntry(d, extra), 1);
}

TEST_F(TokenDictionaryTest, FullTableDropsEvenKnownTokensAfterTheLastCleanse) {
  char token[16];
  for (int i = 0; i < kDictionaryRows - 1; ++i) {
    std::snprintf(token, sizeof token, "t%07d", i);
    load(token, 1, 1);
  }
  d.cleanseCount = 3;  // no cleanse left in this run
  d.trainAsHam = 0;
  // The add reports the full table and changes nothing; the trainer tells
  // it with "*", finds no cleanse left, and drops the token.
  EXPECT_EQ(train("t0000005", 4), kTableFull);
  EXPECT_EQ(train("brandnew", 4), kTableFull);
  auto message = std::make_unique<MessageTokens>();
  message->tokenCount = 0;
  message->countAsHam = 0;
  countMessageToken(*message, "t0000005");
  countMessageToken(*message, "brandnew");
  testing::internal::CaptureStdout();
  addMessageTokens(*message, d, filterSettings, testsupport::console());
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "**");
  freeMessageTokens(*message);
  EXPECT_EQ(d.entries[5].spamCount, 1);
  EXPECT_EQ(d.entryCount, kDictionaryRows - 1);
}

TEST_F(TokenDictionaryTest, ClearEmptiesEveryRow) {
  load("alpha", 1, 2);
  freeDictionaryMemory(d);
  clearDictionary(d);
  EXPECT_EQ(d.entryCount, 0);
  EXPECT_EQ(d.entries[0].tokenText, nullptr);
  EXPECT_EQ(d.entries[0].live, 0);
  EXPECT_EQ(findTokenEntry(&d.indexRoot, "alpha"), -1);
}

}  // namespace
