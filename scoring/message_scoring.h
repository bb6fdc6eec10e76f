// Scores one message file against the loaded dictionary into a one-line
// result record.
#pragma once

#include <cstdint>

#include "dictionary/token_dictionary.h"
#include "platform/platform.h"

// The handle of the scoring lock. Nothing assigns it, so it stays null and
// the lock neither waits nor releases.
extern platform::MutexHandle scoringMutexHandle;

constexpr int kResultRecordSize = 1024;

struct ScoreTrace;
struct ScoreResult;
struct MessageTokens;

// Reads the message file at path into message and cuts it into its scoring
// tokens, as scoreMessage does before it scores them: the dictionary's
// phrase state moves on the same way. False when the path does not fit or
// the file cannot be opened; the phrase state is then untouched. The caller
// frees the token list (freeMessageTokens).
bool readScoringTokens(TokenDictionary& dictionary, const char* path, MessageTokens& message,
                       ScoreResult& result);

// Writes "<RESULT>FAIL</RESULT>" or the scored record into out. Returns 1.
// With a trace, the combiner records there how it reached the score (the
// trace is left untouched when the message is not read or no dictionary is
// loaded); trace->tokenCount is set to -1 before the message is read.
int32_t scoreMessage(TokenDictionary& dictionary, const char* path, char* out, int outSize,
                     ScoreTrace* trace = nullptr);
