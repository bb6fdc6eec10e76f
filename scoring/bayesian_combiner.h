// Turns the tokens of one message into a combined spam probability.
#pragma once

#include <cstdint>

#include "dictionary/token_dictionary.h"
#include "message/message_tokens.h"

struct ScoreResult {
  double spamProduct;    // 0.0: no factor taken yet
  double hamProduct;
  double probability;    // combined spam probability, 0.0 to 1.0
  double spamFrequency;  // of the last token with both counts positive
  double hamFrequency;
  int32_t emittedTokens;     // tokens the scoring tokenizer formed
  int32_t foundOccurrences;  // occurrences of the tokens the dictionary knows
};

// The result a message starts from before it is read: no factor, no token,
// and the probability of a message none of whose tokens is known.
ScoreResult freshScoreResult();

struct TokenProbability {
  double probability;
  int32_t occurrences;
};

struct TokenProbabilityList {
  TokenProbability entries[kMessageTokenSlots];
  int32_t count;
};

// Which rule gave a token its probability.
enum class TokenRule {
  Unknown,   // not in the dictionary: 0.4
  HamOnly,   // no spam count: 0.01
  SpamOnly,  // a spam count and no ham count: 0.99
  Ratio,     // both counts: spam frequency / (spam + ham frequency)
};

// The probability of a token with these dictionary counts, and the rule that
// gave it. For the frequency ratio, the two frequencies are stored through
// hamFrequency and spamFrequency when they are given.
double tokenSpamProbability(const TokenDictionary& dictionary, int32_t hamCount,
                            int32_t spamCount, TokenRule* rule, double* hamFrequency = nullptr,
                            double* spamFrequency = nullptr);

// The biggest number of factors any calculation mode multiplies in.
constexpr int kMostFactors = 16;

// What one scoring did, step by step, for a caller that shows why a
// message scored as it did: each token with its counts and probability, and
// each factor the combiner took, in the order it took them.
struct ScoreTrace {
  struct Token {
    char text[kMessageTokenTextSize];
    int32_t occurrences;
    bool found;
    int32_t hamCount;
    int32_t spamCount;
    TokenRule rule;
    double probability;
  };
  struct Factor {
    int32_t token;  // the token's number in the list
    int32_t pass;   // 1 or 2
    bool narrowed;  // the old ham product passed through single precision
    double spamProduct;  // the products after this factor
    double hamProduct;
  };
  int32_t mode;
  int32_t tokenCount;
  Token tokens[kMessageTokenSlots];
  int32_t factorCount;
  Factor factors[kMostFactors];
  ScoreResult result;  // the result once combined
};

// Per-token probabilities and the combiner of the calculation mode given
// (0, 1, and 2 or any other); only reads the dictionary and the settings.
// With a trace, each step is also recorded there. Returns 1.
int32_t scoreTokens(const TokenDictionary& dictionary, const MessageTokens& tokens,
                    ScoreResult& result, int32_t calculationMode, ScoreTrace* trace = nullptr);

int32_t combineByProbability(TokenProbabilityList& list, ScoreResult& result,
                             ScoreTrace* trace = nullptr);
int32_t combineByOccurrences(TokenProbabilityList& list, ScoreResult& result,
                             ScoreTrace* trace = nullptr);
int32_t combineByWeight(TokenProbabilityList& list, ScoreResult& result,
                        ScoreTrace* trace = nullptr);
