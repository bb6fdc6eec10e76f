// Scores every file of a folder and prints the decile report.
#pragma once

#include <cstdint>

#include "base/reporter.h"
#include "dictionary/token_dictionary.h"
#include "host/filter_settings.h"

// The number of deciles the verification report has.
constexpr int kDecileCount = 10;

// The decile (0 to 9) of a result record's SP value, or -1 when the record
// holds no SP (a file that could not be read) or one that is not a
// percentage. SP 100 belongs to the top decile.
int decileOf(const char* record);

// Scores every message file of the folder (scoreMessage, settings and
// dictionaryLoaded passed on, in the calculation mode the registry holds
// now), reporting each file's name and mode line, and then the
// deciles (Reporter::verifyFinished). The report counts the files handled;
// none when the folder cannot be listed, and then nothing is reported.
base::VerifyReport verifyFolder(TokenDictionary& dictionary, const FilterSettings& settings,
                                const char* folder, bool dictionaryLoaded,
                                base::Reporter& reporter);

// Copies the text between the first open marker and the first close marker
// after it into out. Returns the position just after the close marker, or
// null (out untouched) when either marker is missing.
const char* extractBetween(const char* text, const char* open, const char* close, char* out,
                           int outSize);
