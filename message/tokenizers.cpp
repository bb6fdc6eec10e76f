#include "message/tokenizers.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/platform.h"

namespace {

// The scan looks at text positions 0 to kLastPosition at most.
constexpr int kLastPosition = kScannedTextLength - 1;
// The work buffer: up to 31 token characters, a joining blank, the NUL.
constexpr int kWorkBufferSize = 33;
constexpr int kLongestRun = 31;
constexpr int kShortestToken = 4;

// Which bytes end a run. NUL is always one, so a run that ends the text is
// taken too.
struct SeparatorSet {
  bool separator[256];
};

constexpr SeparatorSet makeSeparators(bool tabSeparates) {
  SeparatorSet set{};
  set.separator[static_cast<unsigned char>('\0')] = true;
  set.separator[static_cast<unsigned char>('\n')] = true;
  set.separator[static_cast<unsigned char>('\r')] = true;
  set.separator[static_cast<unsigned char>(' ')] = true;
  set.separator[static_cast<unsigned char>('<')] = true;
  set.separator[static_cast<unsigned char>('>')] = true;
  set.separator[static_cast<unsigned char>('\t')] = tabSeparates;
  return set;
}

constexpr SeparatorSet kTrainingSeparators = makeSeparators(true);
constexpr SeparatorSet kScoringSeparators = makeSeparators(false);

// The token scan. Runs of token characters are joined into phrases of up to
// phraseWordLimit runs with single blanks; phraseWordCount, the runs in the
// current phrase, carries over from one message to the next. Each token
// formed goes to countMessageToken, which refuses those over 30 characters,
// and is counted in *emitted when emitted is not null. buffer holds
// kWorkBufferSize bytes.
//
// checkLimit: whether the scan must watch for the last position. When a NUL
// ends the text at or before it, no run can get there, and the loop over a
// run's characters does without the test.
template <bool checkLimit>
void scanText(MessageTokens& message, PhraseState& phrase, const SeparatorSet& separators,
              char* buffer, int32_t* emitted) {
  const unsigned char* text = reinterpret_cast<const unsigned char*>(message.text);
  int p = 0;
  for (int i = 0;; ++i) {
    // A run of token characters. Characters past the 31st of a run are
    // dropped; the run goes on. A run that reaches the last position ends
    // the scan without forming a token.
    const int runStart = i;
    while (!separators.separator[text[i]]) {
      if (checkLimit && i >= kLastPosition) return;
      ++i;
    }
    const unsigned char c = text[i];
    if (p < kLongestRun) {
      const int taken = std::min(i - runStart, kLongestRun - p);
      std::memcpy(buffer + p, text + runStart, static_cast<std::size_t>(taken));
      p += taken;
    }
    if (p < kShortestToken) {
      p = 0;
    } else if (phrase.wordCount < phrase.wordLimit) {
      // The phrase goes on with the next run. A phrase that has filled the
      // buffer (31 characters and a blank) takes no more, but still counts
      // its runs, so that it ends where a longer buffer would have ended
      // it; it is then refused as too long and the scan goes on.
      if (p < kWorkBufferSize - 1) buffer[p++] = ' ';
      ++phrase.wordCount;
    } else {
      buffer[p] = '\0';
      countMessageToken(message, buffer, static_cast<std::size_t>(p));
      if (emitted != nullptr) ++*emitted;
      phrase.wordCount = 1;
      p = 0;
    }
    if (c == '\0' || (checkLimit && i >= kLastPosition)) break;
  }
}

void scanTokens(MessageTokens& message, PhraseState& phrase, const SeparatorSet& separators,
                char* buffer, int32_t* emitted) {
  static_assert(kLastPosition < kMessageTextSize, "the scan stays in the text buffer");
  if (std::memchr(message.text, '\0', kLastPosition + 1) != nullptr) {
    scanText<false>(message, phrase, separators, buffer, emitted);
  } else {
    scanText<true>(message, phrase, separators, buffer, emitted);
  }
}

// The scan over the phrase state, in a work buffer of its own. A buffer
// that cannot be had forms no tokens: false.
bool scanWithWorkBuffer(platform::Env& env, MessageTokens& message, PhraseState& phrase,
                        const SeparatorSet& separators, int32_t* emitted) {
  char* buffer = static_cast<char*>(env.allocate(kWorkBufferSize));
  if (buffer == nullptr) return false;
  scanTokens(message, phrase, separators, buffer, emitted);
  env.release(buffer);
  return true;
}

}  // namespace

bool tokenizeForTraining(platform::Env& env, MessageTokens& message, PhraseState& phrase) {
  return scanWithWorkBuffer(env, message, phrase, kTrainingSeparators, nullptr);
}

bool tokenizeForScoring(platform::Env& env, MessageTokens& message, PhraseState& phrase,
                        int32_t* emittedTokens) {
  message.tokenCount = 0;
  message.countAsHam = 1;
  return scanWithWorkBuffer(env, message, phrase, kScoringSeparators, emittedTokens);
}
