// Scores one message file against the loaded dictionary into a one-line
// result record.
#pragma once

#include <cstdint>

#include "dictionary/token_dictionary.h"
#include "platform/platform.h"
#include "winservices/mutex.h"

// The handle of the scoring lock. Nothing assigns it, so it stays null and
// the lock neither waits nor releases.
extern winservices::MutexHandle scoringMutexHandle;

constexpr int kResultRecordSize = 1024;

struct ScoreTrace;

// Writes "<RESULT>FAIL</RESULT>" or the scored record into out. Returns 1.
// With a trace, the combiner records there how it reached the score (the
// trace is left untouched when the message is not read or no dictionary is
// loaded); trace->tokenCount is set to -1 before the message is read.
int32_t scoreMessage(TokenDictionary& dictionary, const char* path, char* out, int outSize,
                     ScoreTrace* trace = nullptr);
