// Both tokenizers over a message text, with phrase limits of one to four
// words: the first byte picks the limit, the rest is the text.
#include <cstring>
#include <memory>

#include "dictionary/token_dictionary.h"
#include "fuzz/fuzz_support.h"
#include "message/message_tokens.h"
#include "message/tokenizers.h"
#include "scoring/bayesian_combiner.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzzsupport::silenceOutput();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // An empty input has no first byte to pick the phrase limit, so it is passed over.
  if (size == 0) return 0;
  // One message serves the whole run, and its token count is set back to 0 before each tokenizer
  // runs.
  static auto message = std::make_unique<MessageTokens>();
  // At most kMessageTextLimit - 1 bytes are copied, which leaves room for the terminator; a
  // 10-byte input gives 9 bytes of text.
  const size_t length = std::min(size - 1, static_cast<size_t>(kMessageTextLimit - 1));
  std::memcpy(message->text, data + 1, length);
  message->text[length] = '\0';
  // The length counts only up to the first NUL, so an input with a NUL inside gives a shorter text
  // than was copied.
  message->textLength = static_cast<int32_t>(std::strlen(message->text));
  // The limit is 1 plus data[0] % 4, so from 1 to 4: byte 0x86 (134) gives 134 % 4 = 2, a limit of
  // 3, and its high bit also makes the message count as ham.
  PhraseState phrase{1 + data[0] % 4, 0};

  message->tokenCount = 0;
  message->countAsHam = data[0] & 0x80 ? 1 : 0;
  tokenizeForTraining(*platform::Env::Default(), *message, phrase);
  if (message->tokenCount < 0 || message->tokenCount > kMessageTokenSlots) {
    fuzzsupport::propertyBroken("token count");
  }
  for (int32_t i = 0; i < message->tokenCount; ++i) {
    const size_t tokenLength = std::strlen(message->tokens[i].tokenText);
    if (tokenLength < 3 || tokenLength > 30) fuzzsupport::propertyBroken("token length");
  }
  freeMessageTokens(*message);

  ScoreResult result{};
  // The scoring tokenizer reports emitted tokens apart from the kept count, and may emit more than
  // it keeps, never fewer.
  tokenizeForScoring(*platform::Env::Default(), *message, phrase, &result.emittedTokens);
  if (message->tokenCount < 0 || message->tokenCount > kMessageTokenSlots ||
      result.emittedTokens < message->tokenCount) {
    fuzzsupport::propertyBroken("scoring token count");
  }
  freeMessageTokens(*message);
  message->tokenCount = 0;
  return 0;
}
