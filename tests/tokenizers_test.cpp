#include "message/tokenizers.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "platform/env.h"
#include "scoring/bayesian_combiner.h"
#include "tests/test_support.h"

namespace {

// Runs the tokenizers on a text from a given phrase state.
class TokenizerTest : public testing::Test {
 protected:
  void SetUp() override {
    message_ = std::make_unique<MessageTokens>();
    message_->tokenCount = 0;
    message_->countAsHam = 0;
  }
  void TearDown() override {
    freeMessageTokens(*message_);
  }

  void setText(const std::string& text) {
    ASSERT_LT(text.size(), static_cast<size_t>(kMessageTextLimit));
    std::memcpy(message_->text, text.c_str(), text.size() + 1);
    message_->textLength = static_cast<int32_t>(text.size());
  }

  void setPhrase(int32_t limit, int32_t count) {
    phrase_.wordLimit = limit;
    phrase_.wordCount = count;
  }

  // Training tokens of text, as token -> spam count (the list is emptied
  // first, as training does).
  std::map<std::string, int> train(const std::string& text) {
    freeMessageTokens(*message_);
    message_->tokenCount = 0;
    message_->countAsHam = 0;
    setText(text);
    tokenizeForTraining(testsupport::env(), *message_, phrase_);
    std::map<std::string, int> tokens;
    for (int i = 0; i < message_->tokenCount; ++i) {
      EXPECT_EQ(message_->tokens[i].hamCount, 0);
      tokens[message_->tokens[i].tokenText] = message_->tokens[i].spamCount;
    }
    return tokens;
  }

  std::map<std::string, int> score(const std::string& text, ScoreResult& result) {
    freeMessageTokens(*message_);
    setText(text);
    result = ScoreResult{};
    tokenizeForScoring(testsupport::env(), *message_, phrase_, &result.emittedTokens);
    std::map<std::string, int> tokens;
    for (int i = 0; i < message_->tokenCount; ++i) {
      EXPECT_EQ(message_->tokens[i].spamCount, 0);
      tokens[message_->tokens[i].tokenText] = message_->tokens[i].hamCount;
    }
    return tokens;
  }

  std::unique_ptr<MessageTokens> message_;
  PhraseState phrase_{0, 0};

 private:
};

using Tokens = std::map<std::string, int>;

struct ScanCase {
  const char* name;
  int32_t limit;
  int32_t count;
  std::string text;
  Tokens expected;
  int32_t countAfter;
};

TEST_F(TokenizerTest, TrainingScanFormsRunsAndPhrases) {
  const ScanCase cases[] = {
      {"single runs", 1, 1, "Cheap pills now\n", {{"Cheap", 1}, {"pills", 1}}, 1},
      {"first token after a reset is a phrase", 1, 0, "Cheap pills now\n",
       {{"Cheap pills", 1}}, 1},
      {"no phrases at all", 0, 0, "Cheap pills now\n", {{"Cheap", 1}, {"pills", 1}}, 1},
      {"three-run phrases", 3, 1, "alpha beta gamma delta epsilon zeta\n",
       {{"alpha beta gamma", 1}, {"delta epsilon zeta", 1}}, 1},
      // The last run waits at the text end for a run that never comes.
      {"short run inside a phrase is joined", 2, 1, "alpha an beta",
       {{"alpha an", 1}}, 2},
      {"two separators inside a phrase count as a run", 2, 1, "alpha  beta",
       {{"alpha ", 1}}, 2},
      {"the closing NUL counts as a run of a phrase", 2, 1, "alpha beta gamma\n",
       {{"alpha beta", 1}, {"gamma ", 1}}, 1},
      {"tab separates", 1, 1, "alpha\tbeta\n", {{"alpha", 1}, {"beta", 1}}, 1},
      {"punctuation stays", 1, 1, "Hello, world!\n", {{"Hello,", 1}, {"world!", 1}}, 1},
      {"only angle brackets split markup", 1, 1, "<font color=\"#ff0000\">WIN</font>\n",
       {{"font", 1}, {"color=\"#ff0000\"", 1}, {"/font", 1}}, 1},
      {"repeats count", 1, 1, "free free free\n", {{"free", 3}}, 1},
      {"a run of 40 letters gives nothing", 1, 1, std::string(40, 'a') + " okay\n",
       {{"okay", 1}}, 1},
      {"31 characters are refused, 30 kept", 1, 1,
       std::string(31, 'b') + " " + std::string(30, 'c'), {{std::string(30, 'c'), 1}}, 1},
      {"the text end ends the last run", 1, 1, "last word", {{"last", 1}, {"word", 1}}, 1},
      {"bytes above 0x7F are token characters", 1, 1, "caf\xc3\xa9 ok\n",
       {{"caf\xc3\xa9", 1}}, 1},
      {"empty text", 1, 1, "", {}, 1},
  };
  for (const ScanCase& c : cases) {
    setPhrase(c.limit, c.count);
    EXPECT_EQ(train(c.text), c.expected) << c.name;
    EXPECT_EQ(phrase_.wordCount, c.countAfter) << c.name;
  }
}

TEST_F(TokenizerTest, PhraseStateCarriesOverBetweenMessages) {
  setPhrase(1, 0);
  EXPECT_EQ(train("alpha\n"), (Tokens{{"alpha ", 1}}));
  EXPECT_EQ(phrase_.wordCount, 1);
  EXPECT_EQ(train("bravo charlie\n"), (Tokens{{"bravo", 1}, {"charlie", 1}}));

  // A phrase still waiting for its next run when the scan stops at
  // position 4096 is dropped; the count it reached stays.
  setPhrase(1, 0);
  EXPECT_EQ(train(std::string(4090, ' ') + "alpha beta\n"), Tokens{});
  EXPECT_EQ(phrase_.wordCount, 1);
}

TEST_F(TokenizerTest, ScanStopsAfterPosition4096) {
  setPhrase(1, 1);
  // A run whose separator stands at position 4096 is formed.
  std::string text = std::string(4090, ' ') + "endsok" + " tail\n";
  ASSERT_EQ(text[4096], ' ');
  EXPECT_EQ(train(text), (Tokens{{"endsok", 1}}));
  // A run whose last character stands at position 4096 is not: its
  // separator is never looked at.
  text = std::string(4091, ' ') + "endsok" + "\n";
  ASSERT_EQ(text[4096], 'k');
  EXPECT_EQ(train(text), Tokens{});
  // Nor when the text ends just after it: the end is past the last
  // position the scan looks at.
  text = std::string(4091, ' ') + "endsok";
  ASSERT_EQ(text.size(), 4097u);
  EXPECT_EQ(train(text), Tokens{});
  // A text that ends at the last position itself ends its run there.
  text = std::string(4090, ' ') + "endsok";
  ASSERT_EQ(text.size(), 4096u);
  EXPECT_EQ(train(text), (Tokens{{"endsok", 1}}));
}

TEST_F(TokenizerTest, OverlongPhraseIsDroppedAndScanGoesOn) {
  // A 31-character run followed by a separator while the phrase may go on
  // fills the buffer with a blank; the phrase is refused when it ends and
  // the following runs still give tokens.
  const std::string run31(31, 'r');
  setPhrase(1, 0);
  EXPECT_EQ(train(run31 + " next more tokens here\n"),
            (Tokens{{"more", 1}, {"tokens", 1}, {"here", 1}}));
  EXPECT_EQ(phrase_.wordCount, 1);

  // With three-run phrases the overflowing phrase still spans three runs.
  setPhrase(3, 1);
  EXPECT_EQ(train(run31 + " two three four five sixx\n"), (Tokens{{"four five sixx", 1}}));

  ScoreResult result{};
  setPhrase(1, 0);
  EXPECT_EQ(score(run31 + " next more\n", result), (Tokens{{"more", 1}}));
  EXPECT_EQ(result.emittedTokens, 2);  // the refused phrase, then more
}

TEST_F(TokenizerTest, ScoringCountsEveryTokenFormed) {
  ScoreResult result{};
  setPhrase(1, 1);
  EXPECT_EQ(score("free free free\n", result), (Tokens{{"free", 3}}));
  EXPECT_EQ(result.emittedTokens, 3);
  EXPECT_EQ(message_->countAsHam, 1u);

  // A tab is a token character when scoring.
  EXPECT_EQ(score("alpha\tbeta\n", result), (Tokens{{"alpha\tbeta", 1}}));

  EXPECT_EQ(score("a bb ccc\n", result), Tokens{});
  EXPECT_EQ(result.emittedTokens, 0);

  EXPECT_EQ(score(std::string(40, 'z') + "\n", result), Tokens{});
  EXPECT_EQ(result.emittedTokens, 1);
}

TEST_F(TokenizerTest, ScoringListHoldsAt400WhileEveryTokenIsCounted) {
  std::string text;
  char word[16];
  for (int i = 0; i < 450; ++i) {
    std::snprintf(word, sizeof word, "w%03d ", i);
    text += word;
  }
  ScoreResult result{};
  setPhrase(0, 0);
  score(text, result);
  EXPECT_EQ(message_->tokenCount, kMessageTokenSlots);
  EXPECT_EQ(result.emittedTokens, 450);
}

// The scan written as a plain loop over the characters, one at a time: the
// tokens the tokenizers must form, in order, whatever way they find the
// separators. A token of 3 to 30 characters is counted; at most 400
// distinct ones are kept, and those already kept go on being counted.
struct ReferenceScan {
  std::vector<std::pair<std::string, int>> list;
  int32_t countAfter = 0;
  int32_t emitted = 0;
};

ReferenceScan referenceScan(const std::string& text, bool tabSeparates, int32_t limit,
                            int32_t count) {
  const int last = kScannedTextLength - 1;
  auto at = [&](int i) { return i < static_cast<int>(text.size()) ? text[i] : '\0'; };
  auto separates = [&](char c) {
    return c == '\0' || c == '\n' || c == '\r' || c == ' ' || c == '<' || c == '>' ||
           (tabSeparates && c == '\t');
  };
  ReferenceScan out;
  std::string buffer;
  auto count_ = [&](const std::string& token) {
    ++out.emitted;
    if (token.size() < 3 || token.size() > 30) return;
    for (auto& known : out.list) {
      if (known.first == token) {
        ++known.second;
        return;
      }
    }
    if (out.list.size() < static_cast<size_t>(kMessageTokenSlots)) out.list.push_back({token, 1});
  };
  for (int i = 0;; ++i) {
    const int runStart = i;
    while (!separates(at(i))) {
      if (i >= last) {
        out.countAfter = count;
        return out;
      }
      ++i;
    }
    if (buffer.size() < 31) buffer += text.substr(runStart, std::min<size_t>(i - runStart, 31 - buffer.size()));
    if (buffer.size() < 4) {
      buffer.clear();
    } else if (count < limit) {
      if (buffer.size() < 32) buffer += ' ';
      ++count;
    } else {
      count_(buffer);
      count = 1;
      buffer.clear();
    }
    if (at(i) == '\0' || i >= last) break;
  }
  out.countAfter = count;
  return out;
}

TEST_F(TokenizerTest, ScanFormsWhatACharacterByCharacterScanForms) {
  // Random texts of separators (each kind, runs of them too) and runs short
  // and long, around the length the scan stops at and across every
  // 64-character block, some ended early by a NUL; both separator sets,
  // phrases of one to four runs, from any point of a phrase.
  std::mt19937 random(20261213);
  const std::string alphabets[] = {"ab<> \n\r\tXYZ", "abcdefghij \t", "a b"};
  for (int round = 0; round < 400; ++round) {
    const std::string& alphabet = alphabets[round % 3];
    const int length = round % 4 == 0 ? static_cast<int>(random() % 300)
                                      : 4000 + static_cast<int>(random() % 200);
    std::string text;
    for (int k = 0; k < length; ++k) {
      // Long runs now and then: a letter repeated.
      if (random() % 50 == 0) {
        text += std::string(20 + random() % 40, 'q');
      } else {
        text += alphabet[random() % alphabet.size()];
      }
    }
    if (text.size() >= static_cast<size_t>(kMessageTextLimit)) text.resize(kMessageTextLimit - 1);
    if (round % 5 == 1 && !text.empty()) text[random() % text.size()] = '\0';
    const std::string scanned = text.substr(0, text.find('\0'));
    const int32_t limit = 1 + static_cast<int32_t>(round % 4);
    const int32_t count = static_cast<int32_t>(random() % (limit + 1));
    const bool training = round % 2 == 0;
    const ReferenceScan expected = referenceScan(scanned, training, limit, count);

    freeMessageTokens(*message_);
    message_->tokenCount = 0;
    message_->countAsHam = 0;
    std::memcpy(message_->text, text.data(), text.size());
    message_->text[text.size()] = '\0';
    message_->textLength = static_cast<int32_t>(scanned.size());
    setPhrase(limit, count);
    int32_t emitted = 0;
    if (training) {
      ASSERT_TRUE(tokenizeForTraining(testsupport::env(), *message_, phrase_));
    } else {
      ASSERT_TRUE(tokenizeForScoring(testsupport::env(), *message_, phrase_, &emitted));
      EXPECT_EQ(emitted, expected.emitted) << "round " << round;
    }
    std::vector<std::pair<std::string, int>> formed;
    for (int i = 0; i < message_->tokenCount; ++i) {
      const DictionaryEntry& entry = message_->tokens[i];
      formed.push_back({entry.tokenText, training ? entry.spamCount : entry.hamCount});
    }
    EXPECT_EQ(formed, expected.list) << "round " << round;
    EXPECT_EQ(phrase_.wordCount, expected.countAfter) << "round " << round;
  }
}

// An environment in which no memory can be had.
class NoMemoryEnv : public platform::EnvWrapper {
 public:
  NoMemoryEnv() : EnvWrapper(platform::Env::Default()) {}
  void* allocate(size_t) override { return nullptr; }
};

TEST_F(TokenizerTest, WorkBufferFailureFormsNoTokens) {
  setPhrase(1, 1);
  setText("plenty of words here\n");
  ScoreResult result{};
  {
    NoMemoryEnv noMemory;
    EXPECT_FALSE(tokenizeForTraining(noMemory, *message_, phrase_));
    EXPECT_FALSE(tokenizeForScoring(noMemory, *message_, phrase_, &result.emittedTokens));
  }
  EXPECT_EQ(message_->tokenCount, 0);
  EXPECT_EQ(result.emittedTokens, 0);
}

}  // namespace
