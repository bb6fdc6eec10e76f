// Scores one message file against the loaded dictionary.
#pragma once

#include <cstdint>
#include <string>

#include "dictionary/token_dictionary.h"
#include "host/filter_settings.h"
#include "platform/platform.h"
#include "winservices/mutex.h"

// The handle of the scoring lock. Nothing assigns it, so it stays null and
// the lock neither waits nor releases.
extern winservices::MutexHandle scoringMutexHandle;

constexpr int kResultRecordSize = 1024;

struct ScoreTrace;
struct ScoreResult;
struct MessageTokens;

// Reads the message file at path into message and cuts it into its scoring
// tokens, as scoreMessage does before it scores them: the dictionary's
// phrase state moves on the same way. False when the path does not fit or
// the file cannot be opened; the phrase state is then untouched. The caller
// frees the token list (freeMessageTokens). result must be fresh
// (freshScoreResult); its emitted-token count is kept. *outOfMemory, when
// given, is true when the scan could not run for want of memory: the
// message then has no tokens. settings says whether HTML parts lose their
// tags.
bool readScoringTokens(TokenDictionary& dictionary, const FilterSettings& settings,
                       const char* path, MessageTokens& message, ScoreResult& result,
                       bool* outOfMemory = nullptr);

// The score of one message: the figures of its result record, and how the
// combiner got there.
struct MessageScore {
  bool read = false;         // false: the message could not be read (a FAIL record)
  bool combined = false;     // a dictionary was loaded and the combiner ran
  bool outOfMemory = false;  // the scan had no memory and formed no token
  int32_t calculationMode = 0;  // the mode the combiner ran in
  double probability = 0;       // the combined spam probability, 0 to 1
  long wc = 0;                  // WC: tokens the scoring tokenizer formed
  long wf = 0;                  // WF: occurrences of the tokens the dictionary knows
  float sv = 0;                 // SV: spam frequency of the last token with both counts
  float cv = 0;                 // CV: its ham frequency
  float sp = 0;                 // SP: the spam percentage, 0 to 100

  // SP as the record writes it (six decimals), read back.
  double printedSp() const;
  // The decile (0 to 9) of the record's SP, or -1 for a message not read
  // or an SP that is not a percentage. SP 100 belongs to the top decile.
  int decile() const;
};

// Reads and scores the message at path in the calculation mode given (the
// settings' own mode is not looked at; they say how the message is read). With
// dictionaryLoaded false the combiner does not run and the score is that of
// a message without a known token. With a trace, the combiner records there how it reached the
// score (the trace is left untouched when the message is not read or no dictionary is loaded);
// trace->tokenCount is set to -1 before the message is read.
MessageScore scoreMessage(TokenDictionary& dictionary, const FilterSettings& settings,
                          const char* path, bool dictionaryLoaded, int32_t calculationMode,
                          ScoreTrace* trace = nullptr);

// The combining half of scoreMessage: the score of a message that
// readScoringTokens has read into message, leaving tokenized (with its
// emitted-token count) and outOfMemory, in the calculation mode given. The
// tokens do not depend on the mode, so one reading serves every mode; the
// message and tokenized are only read. With dictionaryLoaded false the
// combiner does not run. A trace as for scoreMessage.
MessageScore combineScore(const TokenDictionary& dictionary, const MessageTokens& message,
                          const ScoreResult& tokenized, bool outOfMemory, bool dictionaryLoaded,
                          int32_t calculationMode, ScoreTrace* trace = nullptr);

// Writes the score's one-line result record into out:
// "<RESULT><WC>..</WC><WF>..</WF><SV>..</SV><CV>..</CV><SP>..</SP></RESULT>",
// or "<RESULT>FAIL</RESULT>" for a message not read or a record that does
// not fit; empty when not even that fits.
void formatResultRecord(const MessageScore& score, char* out, int outSize);

// The mode line of a combined score as the tool shows it, without its line
// end: "R: 0.734000" in mode 0, " F: ..." in mode 1, " W: ..." in any other.
std::string scoreModeLine(int32_t calculationMode, double probability);
