// The two tokenizers: the token scan over a message's text with the
// training or the scoring separator set.
#pragma once

#include "dictionary/token_dictionary.h"
#include "message/message_tokens.h"

struct ScoreResult;

// The token scan looks at text positions 0 to kScannedTextLength - 1 at
// most: once a message's text holds that many characters, nothing appended
// after them can change its tokens.
constexpr int kScannedTextLength = 4097;

// True when the text of message is long enough that reading more of the
// message cannot change its tokens.
inline bool tokensSettled(const MessageTokens& message) {
  return message.textLength >= kScannedTextLength;
}

// Cuts message.text into tokens and counts each in the token list. Reads
// phraseWordLimit and reads and writes phraseWordCount of the dictionary.
// False when the scan could not run for want of memory (a line says so):
// the message then has no tokens.
bool tokenizeForTraining(MessageTokens& message, TokenDictionary& dictionary);

// The same scan with the scoring separator set (a tab is a token
// character): clears the token list, sets countAsHam, zeroes the result's
// two products and counts every token formed in result.emittedTokens.
void tokenizeForScoring(MessageTokens& message, TokenDictionary& dictionary,
                        ScoreResult& result);
