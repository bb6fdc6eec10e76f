// The tab-separated text dictionary file.
#pragma once

#include "dictionary/token_dictionary.h"

// Writes the header and every live row to dictionaryPath. Returns 1.
int saveTextDictionary(TokenDictionary& dictionary);

// Reads dictionaryPath into a freshly reset dictionary. 1 when read (an
// empty file is an empty dictionary); 0 when there is no such file, or when
// the file cannot be opened or read to its end or is plainly not a text
// dictionary (no header line, UTF-16 text, NUL bytes, lines that end in CR
// alone), which the line printed names and unreadableFile marks.
int loadTextDictionary(TokenDictionary& dictionary);
