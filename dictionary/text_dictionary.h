// The tab-separated text dictionary file.
#pragma once

#include <cstddef>

#include "dictionary/format.h"
#include "dictionary/token_dictionary.h"

// The row of the format table for this file; it takes every path that no
// format before it takes.
extern const DictionaryFormat kTextFormat;

// Writes the header and every live row to target, or to dictionaryPath
// when target is null, then the rows that the load left out for want of
// room, read again from the file they were loaded from (only those that
// pass the purge's tests, once a purge has put them to them). A failure is
// reported with dictionaryPath. Returns 1. Nothing is written when the rows
// left out cannot be read again.
int saveTextDictionary(TokenDictionary& dictionary, const char* target = nullptr);

// Reads source, or dictionaryPath when source is null, into a freshly reset
// dictionary. 1 when read (an empty file is an empty dictionary); 0 when
// there is no such file, or when the file cannot be opened or read to its
// end or is plainly not a text dictionary (no header line, UTF-16 text, NUL
// bytes, lines that end in CR alone), which unreadableFile marks and
// lastLoadFailure names. A header is any word, a TAB, and a field that
// opens, after blanks and a sign, with a digit.
int loadTextDictionary(TokenDictionary& dictionary, const char* source = nullptr);

// The tokens a selective load keeps: wanted(token, length, context) is
// asked of the token of each row (length characters, not NUL-terminated).
struct TextRowSelection {
  bool (*wanted)(const char* token, size_t length, void* context);
  void* context;
};

// Loads from dictionaryPath, into a freshly reset dictionary, only the rows whose
// token selection wants, each exactly as loadTextDictionary would have
// loaded it: the same header check and message totals, the same rows
// refused, the first row of a token winning; the result and the failures
// are loadTextDictionary's too. A load of the whole file fills the table
// only when the file holds more rows than the table, and which rows it then
// leaves out depends on every token of the file: on meeting such a file the
// load stops with *exact false, and only a whole load gives the rows.
// Otherwise *exact is true.
int loadSelectedTextRows(TokenDictionary& dictionary, const TextRowSelection& selection,
                         bool* exact);

// visitRowsLeftOut for a text dictionary.
bool visitTextRowsLeftOut(const TokenDictionary& dictionary, LoadedRowVisitor visit,
                          void* context);
