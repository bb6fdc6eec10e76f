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
// reported with dictionaryPath, and the old file stays as it was. Nothing is
// written when the rows left out cannot be read again.
base::SaveResult saveTextDictionary(TokenDictionary& dictionary, const char* target,
                                    base::Reporter& reporter);

// Reads source, or dictionaryPath when source is null, into a freshly reset
// dictionary. OK when read (an empty file is an empty dictionary); NotFound
// when there is no such file; another failure, which unreadableFile marks
// too, when the file cannot be opened or read to its end or is plainly not
// a text dictionary (no header line, UTF-16 text, NUL bytes, lines that end
// in CR alone). A header is any word, a TAB, and a field that opens, after
// blanks and a sign, with a digit.
base::LoadResult loadTextDictionary(TokenDictionary& dictionary, const char* source,
                                    base::Reporter& reporter);

// visitRowsLeftOut for a text dictionary; it reports nothing.
bool visitTextRowsLeftOut(const TokenDictionary& dictionary, LoadedRowVisitor visit,
                          void* context, base::Reporter& reporter);
