// The tab-separated text dictionary file.
#pragma once

#include "dictionary/token_dictionary.h"

// Writes the header and every live row to target, or to dictionaryPath
// when target is null; a failure is reported with dictionaryPath. Returns 1.
int saveTextDictionary(TokenDictionary& dictionary, const char* target = nullptr);

// Reads source, or dictionaryPath when source is null, into a freshly reset
// dictionary. 1 when read, 0 when the file cannot be opened.
int loadTextDictionary(TokenDictionary& dictionary, const char* source = nullptr);
