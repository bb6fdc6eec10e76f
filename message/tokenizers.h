// The two tokenizers: the token scan over a message's text with the
// training or the scoring separator set.
#pragma once

#include <cstdint>

#include "message/message_tokens.h"
#include "platform/env.h"

// Where the token scan stands in its phrase, which carries over from one
// message to the next: the most runs a phrase joins (wordLimit) and the
// runs in the current one (wordCount). The scan reads the limit and moves
// the count on.
struct PhraseState {
  int32_t wordLimit;
  int32_t wordCount;
};

// The token scan looks at text positions 0 to kScannedTextLength - 1 at
// most: once a message's text holds that many characters, nothing appended
// after them can change its tokens.
constexpr int kScannedTextLength = 4097;

// True when the text of message is long enough that reading more of the
// message cannot change its tokens.
inline bool tokensSettled(const MessageTokens& message) {
  return message.textLength >= kScannedTextLength;
}

// Cuts message.text into tokens and counts each in the token list, going
// on from the phrase state and leaving it where the text ends. False, with
// no token formed, when memory for the scan cannot be had from env.
bool tokenizeForTraining(platform::Env& env, MessageTokens& message, PhraseState& phrase);

// The same scan with the scoring separator set (a tab is a token
// character): clears the token list, sets countAsHam, and adds every token
// formed to *emittedTokens. False as tokenizeForTraining.
bool tokenizeForScoring(platform::Env& env, MessageTokens& message, PhraseState& phrase,
                        int32_t* emittedTokens);
