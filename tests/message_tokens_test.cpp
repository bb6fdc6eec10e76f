#include "message/message_tokens.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "platform/env.h"
#include "tests/fault_env.h"
#include "tests/test_support.h"

namespace {

std::unique_ptr<MessageTokens> emptyRecord(uint32_t countAsHam) {
  auto message = std::make_unique<MessageTokens>();
  message->tokenCount = 0;
  message->countAsHam = countAsHam;
  return message;
}

struct LengthCase {
  size_t length;
  bool recorded;
};

TEST(MessageTokensTest, RecordsTokensOfThreeToThirtyCharacters) {
  const LengthCase cases[] = {{2, false}, {3, true}, {4, true}, {30, true}, {31, false}};
  for (const LengthCase& c : cases) {
    auto message = emptyRecord(1);
    countMessageToken(*message, std::string(c.length, 'x').c_str());
    EXPECT_EQ(message->tokenCount, c.recorded ? 1 : 0) << "length " << c.length;
    freeMessageTokens(*message);
  }
}

TEST(MessageTokensTest, RepeatsCountIntoTheMessageClass) {
  for (uint32_t asHam : {1u, 0u}) {
    auto message = emptyRecord(asHam);
    for (int i = 0; i < 5; ++i) countMessageToken(*message, "offer");
    ASSERT_EQ(message->tokenCount, 1);
    EXPECT_STREQ(message->tokens[0].tokenText, "offer");
    EXPECT_EQ(message->tokens[0].hamCount, asHam ? 5 : 0);
    EXPECT_EQ(message->tokens[0].spamCount, asHam ? 0 : 5);
    EXPECT_EQ(message->tokens[0].live, 1);
    freeMessageTokens(*message);
  }
}

TEST(MessageTokensTest, LetterCaseMakesDistinctTokens) {
  auto message = emptyRecord(0);
  countMessageToken(*message, "Money");
  countMessageToken(*message, "money");
  countMessageToken(*message, "Money");
  ASSERT_EQ(message->tokenCount, 2);
  EXPECT_EQ(message->tokens[0].spamCount, 2);
  EXPECT_EQ(message->tokens[1].spamCount, 1);
  freeMessageTokens(*message);
}

TEST(MessageTokensTest, FullListDropsNewTokensButCountsKnownOnes) {
  auto message = emptyRecord(1);
  char token[16];
  for (int i = 0; i < kMessageTokenSlots; ++i) {
    std::snprintf(token, sizeof token, "tok%04d", i);
    countMessageToken(*message, token);
  }
  ASSERT_EQ(message->tokenCount, kMessageTokenSlots);
  countMessageToken(*message, "brandnew");
  EXPECT_EQ(message->tokenCount, kMessageTokenSlots);
  for (int i = 0; i < kMessageTokenSlots; ++i) {
    EXPECT_STRNE(message->tokens[i].tokenText, "brandnew");
  }
  countMessageToken(*message, "tok0000");
  EXPECT_EQ(message->tokens[0].hamCount, 2);
  freeMessageTokens(*message);
}

TEST(MessageTokensTest, TokenTextsAreTheRecordsOwnAndNeedNoMemory) {
  // Memory that cannot be had changes nothing: the list takes no memory for
  // its texts, and an entry's text is a copy in the record itself.
  auto message = emptyRecord(1);
  testing::internal::CaptureStdout();
  testsupport::FaultEnv noMemory;
  noMemory.failEvery(testsupport::Call::Allocate);
  char token[] = "first";
  {
    testsupport::ScopedEnv scoped(&noMemory);
    countMessageToken(*message, token);
    countMessageToken(*message, "second");
  }
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(noMemory.calls(testsupport::Call::Allocate), 0);
  ASSERT_EQ(message->tokenCount, 2);
  std::strcpy(token, "xxxxx");
  EXPECT_STREQ(message->tokens[0].tokenText, "first");
  EXPECT_STREQ(message->tokens[1].tokenText, "second");
  const char* record = reinterpret_cast<const char*>(message.get());
  for (int i = 0; i < 2; ++i) {
    const char* text = message->tokens[i].tokenText;
    EXPECT_TRUE(text >= record && text < record + sizeof(MessageTokens)) << i;
  }
  freeMessageTokens(*message);
}

TEST(MessageTokensTest, FreeReleasesTextsAndKeepsTheCount) {
  auto message = emptyRecord(1);
  EXPECT_EQ(freeMessageTokens(*message), 1);  // empty list: nothing to do
  countMessageToken(*message, "alpha");
  countMessageToken(*message, "bravo");
  EXPECT_EQ(freeMessageTokens(*message), 1);
  EXPECT_EQ(message->tokenCount, 2);
  EXPECT_EQ(message->tokens[0].tokenText, nullptr);
  // A second release of the same list frees nothing twice.
  EXPECT_EQ(freeMessageTokens(*message), 1);
}

TEST(MessageTokensTest, PathMustFitTheRecord) {
  auto message = emptyRecord(1);
  const std::string longest(kMessagePathSize - 1, 'p');
  EXPECT_TRUE(setMessagePath(*message, longest.c_str()));
  EXPECT_EQ(std::string(message->path), longest);

  const std::string tooLong(kMessagePathSize, 'p');
  EXPECT_FALSE(setMessagePath(*message, tooLong.c_str()));
  EXPECT_STREQ(message->path, "");
}

// ---------------------------------------------------------------------------
// The token list's table must give exactly the list a search of every entry
// gives, whatever the record held before and however often it is reused.

struct ExpectedEntry {
  std::string text;
  int32_t count;
};

// What the list must hold after tokens: first-appearance order, the 3 to 30
// character rule, the 400-entry cap with known tokens still counted.
std::vector<ExpectedEntry> expectedList(const std::vector<std::string>& tokens) {
  std::vector<ExpectedEntry> list;
  for (const std::string& token : tokens) {
    if (token.size() < 3 || token.size() > 30) continue;
    bool found = false;
    for (ExpectedEntry& entry : list) {
      if (entry.text == token) {
        ++entry.count;
        found = true;
        break;
      }
    }
    if (!found && list.size() < static_cast<size_t>(kMessageTokenSlots)) list.push_back({token, 1});
  }
  return list;
}

void expectList(const MessageTokens& message, const std::vector<ExpectedEntry>& expected,
                const char* what) {
  ASSERT_EQ(message.tokenCount, static_cast<int32_t>(expected.size())) << what;
  for (size_t i = 0; i < expected.size(); ++i) {
    const DictionaryEntry& entry = message.tokens[i];
    ASSERT_STREQ(entry.tokenText, expected[i].text.c_str()) << what << " entry " << i;
    const int32_t counted = message.countAsHam != 0 ? entry.hamCount : entry.spamCount;
    const int32_t other = message.countAsHam != 0 ? entry.spamCount : entry.hamCount;
    EXPECT_EQ(counted, expected[i].count) << what << " " << entry.tokenText;
    EXPECT_EQ(other, 0) << what << " " << entry.tokenText;
    EXPECT_EQ(entry.live, 1);
  }
}

// A message of count tokens drawn from a vocabulary of the given size, so
// that tokens repeat; some are too short or too long to be recorded.
std::vector<std::string> randomMessage(std::mt19937& random, int count, int vocabulary) {
  std::vector<std::string> tokens;
  std::uniform_int_distribution<int> pick(0, vocabulary - 1);
  std::uniform_int_distribution<int> shape(0, 19);
  for (int i = 0; i < count; ++i) {
    const int word = pick(random);
    switch (shape(random)) {
      case 0:
        tokens.push_back("ab");
        break;
      case 1:
        tokens.push_back(std::string(31, 'q'));
        break;
      case 2:
        tokens.push_back("Word" + std::to_string(word));  // letter case matters
        break;
      default:
        tokens.push_back("word" + std::to_string(word));
    }
  }
  return tokens;
}

TEST(MessageTokenTableTest, ReusedRecordGivesTheListOfALinearSearch) {
  // The record starts out filled with bytes that look like table slots,
  // counts and entries, as a record on the stack may; and a list is emptied
  // for the next message with or without a release first.
  struct Case {
    const char* what;
    unsigned char fill;
  } cases[] = {{"zeroed", 0x00}, {"small numbers", 0x01}, {"large numbers", 0xff}};
  for (const Case& c : cases) {
    auto message = std::make_unique<MessageTokens>();
    std::memset(message.get(), c.fill, sizeof(MessageTokens));
    std::mt19937 random(7);
    for (int round = 0; round < 60; ++round) {
      // Empty, small, and more distinct tokens than the list can take.
      const int count = round % 6 == 0 ? 0 : (round % 6 == 5 ? 900 : 40 + round * 5);
      const int vocabulary = round % 6 == 5 ? 600 : 120;
      const std::vector<std::string> tokens = randomMessage(random, count, vocabulary);
      message->tokenCount = 0;
      message->countAsHam = static_cast<uint32_t>(round % 2);
      for (const std::string& token : tokens) countMessageToken(*message, token.c_str());
      std::string what = std::string(c.what) + " round " + std::to_string(round);
      expectList(*message, expectedList(tokens), what.c_str());
      if (round % 4 != 3) freeMessageTokens(*message);
    }
  }
}

TEST(MessageTokenTableTest, TableLeftFromAnEarlierMessageIsNeverRead) {
  // Every slot of the table holds the first token of the message before,
  // more than any table keeps: a list emptied by the caller is indexed
  // afresh, and no probe goes looking for a free slot among them.
  auto message = std::make_unique<MessageTokens>();
  message->tokenCount = 0;
  message->countAsHam = 1;
  countMessageToken(*message, "first");
  const TokenTableSlot stale{static_cast<uint32_t>(tokenHash("first")), 0};
  for (TokenTableSlot& slot : message->tokenTableSlots) slot = stale;
  freeMessageTokens(*message);

  message->tokenCount = 0;
  std::vector<std::string> tokens;
  char token[16];
  for (int i = 0; i < 50; ++i) {
    if (i % 7 == 3) {
      std::snprintf(token, sizeof token, "first");
    } else {
      std::snprintf(token, sizeof token, "tok%03d", i % 20);
    }
    tokens.push_back(token);
    countMessageToken(*message, token);
  }
  expectList(*message, expectedList(tokens), "every slot naming the earlier first token");
  freeMessageTokens(*message);
}

TEST(MessageTokenTableTest, EntriesAddedByHandAreFoundAfterwards) {
  // A caller that fills entries itself: the table is built over them.
  auto message = std::make_unique<MessageTokens>();
  message->tokenCount = 0;
  message->countAsHam = 0;
  countMessageToken(*message, "alpha");
  char bravo[] = "bravo";
  message->tokens[1] = DictionaryEntry{bravo, 0, 4, 1};
  message->tokenCount = 2;
  countMessageToken(*message, "bravo");
  countMessageToken(*message, "alpha");
  countMessageToken(*message, "charlie");
  ASSERT_EQ(message->tokenCount, 3);
  EXPECT_EQ(message->tokens[0].spamCount, 2);
  EXPECT_EQ(message->tokens[1].spamCount, 5);
  EXPECT_STREQ(message->tokens[2].tokenText, "charlie");
  freeMessageTokens(*message);
}

TEST(MessageTokenTableTest, EachEntryHandsOverTheHashOfItsOwnText) {
  // The dictionary finds an entry's token with the hash the list gives for
  // it: the one kept when the entry was counted, or, for an entry a caller
  // filled in or changed itself, the hash of the text it now has.
  auto message = emptyRecord(1);
  countMessageToken(*message, "alpha");
  countMessageToken(*message, "bravo");
  countMessageToken(*message, "charlie");
  char replaced[] = "delta";
  message->tokens[1].tokenText = replaced;
  char added[] = "echo";
  message->tokens[3] = DictionaryEntry{added, 1, 0, 1};
  message->tokenCount = 4;
  const char* expected[] = {"alpha", "delta", "charlie", "echo"};
  for (int32_t i = 0; i < 4; ++i) {
    EXPECT_EQ(messageTokenHash(*message, i), tokenHash(expected[i])) << expected[i];
  }
}

}  // namespace
