// Scores one message file into its typed score and result record.
#include "scoring/message_scoring.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "SERVICES/Library/xMutexLock.h"
#include "message/message_reader.h"
#include "message/message_tokens.h"
#include "message/tokenizers.h"
#include "scoring/bayesian_combiner.h"
#include "winservices/mutex.h"

// The lock handle that combineScore passes to xMutexLock around each run of the combiner.
winservices::MutexHandle scoringMutexHandle = nullptr;

namespace {

constexpr const char* kFailureRecord = "<RESULT>FAIL</RESULT>";
constexpr int kDecileCount = 10;

// True when a text of length fits out whole.
bool fits(int length, int outSize) { return length >= 0 && length < outSize; }

// Writes the FAIL record, or leaves out empty when even that does not fit. For example, with
// outSize 10 snprintf reports 21 characters, so out[0] is cleared rather than leaving a cut
// record.
void writeFailureRecord(char* out, int outSize) {
  if (outSize <= 0) return;
  if (!fits(std::snprintf(out, static_cast<size_t>(outSize), "%s", kFailureRecord), outSize)) {
    out[0] = '\0';
  }
}

}  // namespace

// Rounds sp through the same "%f" text the record uses, so the decile agrees with the printed SP.
// For example, a float just under 30 that prints as 30.000000 is read back as 30.
double MessageScore::printedSp() const {
  char text[64];
  std::snprintf(text, sizeof text, "%f", static_cast<double>(sp));
  return std::strtod(text, nullptr);
}

int MessageScore::decile() const {
  if (!read) return -1;
  const double value = printedSp();
  if (!std::isfinite(value) || value < 0.0 || value > 100.0) return -1;
  // Truncation puts SP 59.9 in bucket 5. Only SP exactly 100 reaches bucket 10, which is folded
  // into 9.
  int bucket = static_cast<int>(value / 10.0);
  if (bucket == kDecileCount) bucket = kDecileCount - 1;
  return bucket;
}

bool readScoringTokens(TokenDictionary& dictionary, const FilterSettings& settings,
                       const char* path, MessageTokens& message, ScoreResult& result,
                       bool* outOfMemory) {
  // Cleared before any early return, so a message that fails to read reports no tokens.
  message.tokenCount = 0;
  // A path that does not fit the record is never cut short and read: the
  // message is reported as one that cannot be opened.
  if (!setMessagePath(message, path)) return false;
  // A zero from readMessageFile means the file could not be read. Only a processHtml of exactly 1
  // strips HTML tags.
  if (readMessageFile(*dictionary.env, message, settings.processHtml == 1,
                      ReadExtent::ScannedText) == 0)
    return false;
  const bool scanned =
      tokenizeForScoring(*dictionary.env, message, dictionary.phrase, &result.emittedTokens);
  // A scan that reports failure is taken as out of memory, but the message still counts as read.
  if (outOfMemory != nullptr) *outOfMemory = !scanned;
  return true;
}

MessageScore combineScore(const TokenDictionary& dictionary, const MessageTokens& message,
                          const ScoreResult& tokenized, bool outOfMemory, bool dictionaryLoaded,
                          int32_t calculationMode, ScoreTrace* trace) {
  MessageScore score;
  score.read = true;
  score.outOfMemory = outOfMemory;
  // The combiner adds to the result: each combination starts from the
  // tokenizer's.
  ScoreResult result = tokenized;
  {
    // The lock covers only the combiner. The figures below are copied from the local result after
    // it is released.
    xMutexLock lock(scoringMutexHandle, -1);
    if (dictionaryLoaded) {
      scoreTokens(dictionary, message, result, calculationMode, trace);
      score.combined = true;
      score.calculationMode = calculationMode;
    }
  }
  score.probability = result.probability;
  score.wc = static_cast<long>(result.emittedTokens);
  score.wf = static_cast<long>(result.foundOccurrences);
  score.sv = static_cast<float>(result.spamFrequency);
  score.cv = static_cast<float>(result.hamFrequency);
  // SP is the probability scaled to a percentage: 0.6 becomes 60.
  score.sp = static_cast<float>(result.probability * 100.0);
  return score;
}

MessageScore scoreMessage(TokenDictionary& dictionary, const FilterSettings& settings,
                          const char* path, bool dictionaryLoaded, int32_t calculationMode,
                          ScoreTrace* trace) {
  // Marked before reading, so a message that cannot be read leaves -1 in the trace.
  if (trace != nullptr) trace->tokenCount = -1;

  MessageTokens message;
  ScoreResult tokenized = freshScoreResult();
  bool outOfMemory = false;
  if (!readScoringTokens(dictionary, settings, path, message, tokenized, &outOfMemory)) {
    // The default score has read false, which formatResultRecord turns into the FAIL record.
    return MessageScore{};
  }
  const MessageScore score = combineScore(dictionary, message, tokenized, outOfMemory,
                                          dictionaryLoaded, calculationMode, trace);
  // The tokens are freed only after combining, since combineScore reads them.
  freeMessageTokens(message);
  return score;
}

void formatResultRecord(const MessageScore& score, char* out, int outSize) {
  if (outSize <= 0) return;
  if (!score.read) {
    writeFailureRecord(out, outSize);
    return;
  }
  // snprintf returns the full length the record needs, even when out is smaller.
  const int length =
      std::snprintf(out, static_cast<size_t>(outSize),
                    "<RESULT><WC>%ld</WC><WF>%ld</WF><SV>%f</SV><CV>%f</CV><SP>%f</SP></RESULT>",
                    score.wc, score.wf, static_cast<double>(score.sv),
                    static_cast<double>(score.cv), static_cast<double>(score.sp));
  // A buffer too small for the whole record gets the failure form rather
  // than a record cut short.
  if (!fits(length, outSize)) writeFailureRecord(out, outSize);
}

std::string scoreModeLine(int32_t calculationMode, double probability) {
  // Mode 0 has no leading space. Mode 1 and every other value, such as 5 or -1, get " F: " or " W:
  // " with a leading space.
  const char* label = calculationMode == 0 ? "R: " : calculationMode == 1 ? " F: " : " W: ";
  char line[64];
  std::snprintf(line, sizeof line, "%s%f", label, probability);
  return line;
}
