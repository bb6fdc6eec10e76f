// The tab-separated text dictionary file.
#pragma once

#include "dictionary/format.h"
#include "dictionary/token_dictionary.h"

// The row of the format table for this file; it takes every path that no
// format before it takes.
extern const DictionaryFormat kTextFormat;

// Writes the header and every live row to target, or to dictionaryPath
// when target is null, then the rows that the load left out for want of
// room, read again from the file they were loaded from (only those that
// pass the purge's tests, once a purge has put them to them). A failure is
// reported with dictionaryPath. Returns 1 when the file was written whole,
// 0 when not. Nothing is written when the rows left out cannot be read again.
int saveTextDictionary(TokenDictionary& dictionary, const char* target = nullptr);

// Reads source, or dictionaryPath when source is null, into a freshly reset
// dictionary. 1 when read (an empty file is an empty dictionary); 0 when
// there is no such file, or when the file cannot be opened or read to its
// end or is plainly not a text dictionary (no header line, UTF-16 text, NUL
// bytes, lines that end in CR alone), which unreadableFile marks and
// lastLoadFailure names. A header is any word, a TAB, and a field that
// opens, after blanks and a sign, with a digit.
int loadTextDictionary(TokenDictionary& dictionary, const char* source = nullptr);

// visitRowsLeftOut for a text dictionary.
bool visitTextRowsLeftOut(const TokenDictionary& dictionary, LoadedRowVisitor visit,
                          void* context);
