#include "message/tokenizers.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/platform.h"

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#endif

namespace {

// The scan looks at text positions 0 to kLastPosition at most.
constexpr int kLastPosition = kScannedTextLength - 1;
// The work buffer: up to 31 token characters, a joining blank, the NUL.
constexpr int kWorkBufferSize = 33;
// Room after the work buffer for whole 32-byte copies from any position in
// it: a run's characters are copied 32 at a time, whatever the run's length,
// and those past it are overwritten or never read.
constexpr int kCopyWidth = 32;
constexpr int kWorkBufferRoom = kWorkBufferSize + kCopyWidth;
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

// The separators among the 64 bytes at text, one bit each, the first byte
// the lowest bit. With SSE2 the bytes are compared with those makeSeparators
// marks, the tab among them when the set holds it; otherwise the set is read.
uint64_t separatorBits(const unsigned char* text, const SeparatorSet& separators,
                       bool tabSeparates) {
#if defined(__SSE2__) || defined(_M_X64)
  (void)separators;
  const __m128i nul = _mm_setzero_si128();
  const __m128i newline = _mm_set1_epi8('\n');
  const __m128i carriageReturn = _mm_set1_epi8('\r');
  const __m128i blank = _mm_set1_epi8(' ');
  const __m128i less = _mm_set1_epi8('<');
  const __m128i greater = _mm_set1_epi8('>');
  const __m128i tab = _mm_set1_epi8(tabSeparates ? '\t' : '\0');
  uint64_t bits = 0;
  for (int chunk = 0; chunk < 4; ++chunk) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + 16 * chunk));
    __m128i found = _mm_or_si128(_mm_cmpeq_epi8(bytes, nul), _mm_cmpeq_epi8(bytes, newline));
    found = _mm_or_si128(found, _mm_cmpeq_epi8(bytes, carriageReturn));
    found = _mm_or_si128(found, _mm_cmpeq_epi8(bytes, blank));
    found = _mm_or_si128(found, _mm_cmpeq_epi8(bytes, less));
    found = _mm_or_si128(found, _mm_cmpeq_epi8(bytes, greater));
    found = _mm_or_si128(found, _mm_cmpeq_epi8(bytes, tab));
    bits |= static_cast<uint64_t>(static_cast<uint16_t>(_mm_movemask_epi8(found))) << (16 * chunk);
  }
  return bits;
#else
  (void)tabSeparates;
  uint64_t bits = 0;
  for (int k = 0; k < 64; ++k) bits |= static_cast<uint64_t>(separators.separator[text[k]]) << k;
  return bits;
#endif
}

int lowestBit(uint64_t bits) {
#if defined(__GNUC__) || defined(__clang__)
  return __builtin_ctzll(bits);
#else
  int at = 0;
  while ((bits & 1) == 0) {
    bits >>= 1;
    ++at;
  }
  return at;
#endif
}

// The token scan. Runs of token characters are joined into phrases of up to
// phraseWordLimit runs with single blanks; phraseWordCount, the runs in the
// current phrase, carries over from one message to the next. Each token
// formed goes to countMessageToken, which refuses those over 30 characters,
// and is counted in *emitted when emitted is not null. buffer holds
// kWorkBufferRoom bytes.
//
// Every separator ends a run, an empty one between two separators among
// them. The separators are found 64 bytes at a time, as bits, and the runs
// taken from one to the next. The scan ends at the first NUL, or at
// position kLastPosition: a separator there ends its run and the scan; a
// run that reaches it without one ends the scan without forming a token.
// The blocks read stay inside the text buffer.
void scanTokens(MessageTokens& message, PhraseState& phrase, const SeparatorSet& separators,
                char* buffer, int32_t* emitted) {
  static_assert(kLastPosition < kMessageTextSize, "the scan stays in the text buffer");
  static_assert((kLastPosition / 64 + 1) * 64 <= kMessageTextSize,
                "the block of the last position is inside the text buffer");
  static_assert(kLastPosition + kCopyWidth <= kMessageTextSize,
                "a copy from any run start is inside the text buffer");
  const unsigned char* text = reinterpret_cast<const unsigned char*>(message.text);
  const bool tabSeparates = separators.separator[static_cast<unsigned char>('\t')];
  int p = 0;
  int runStart = 0;
  for (int block = 0; block <= kLastPosition; block += 64) {
    uint64_t bits = separatorBits(text + block, separators, tabSeparates);
    while (bits != 0) {
      const int i = block + lowestBit(bits);
      bits &= bits - 1;
      if (i > kLastPosition) return;
      // The run from runStart to i. Characters past the 31st of a run are
      // dropped; the run goes on.
      if (p < kLongestRun) {
        const int taken = std::min(i - runStart, kLongestRun - p);
        std::memcpy(buffer + p, text + runStart, kCopyWidth);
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
      if (text[i] == '\0' || i == kLastPosition) return;
      runStart = i + 1;
    }
  }
}

// The scan over the phrase state, in a work buffer of its own. A buffer
// that cannot be had forms no tokens: false.
bool scanWithWorkBuffer(platform::Env& env, MessageTokens& message, PhraseState& phrase,
                        const SeparatorSet& separators, int32_t* emitted) {
  char* buffer = static_cast<char*>(env.allocate(kWorkBufferRoom));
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
