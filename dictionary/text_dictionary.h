// The tab-separated text dictionary file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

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

// A quick hash of a row's token (length characters), for the filter of a
// selective load. It is not keyed: a row that passes the filter is only
// looked at more closely.
inline uint64_t quickTokenHash(const char* text, size_t length) {
  uint64_t head = 0;
  uint64_t tail = 0;
  if (length >= 8) {
    std::memcpy(&head, text, 8);
    std::memcpy(&tail, text + length - 8, 8);
  } else {
    for (size_t i = 0; i < length; ++i) {
      head |= static_cast<uint64_t>(static_cast<unsigned char>(text[i])) << (8 * i);
    }
  }
  return (head * 0x9e3779b97f4a7c15ULL) ^ ((tail ^ length) * 0xc2b2ae3d27d4eb4fULL);
}

// The tokens a selective load keeps: wanted(token, length, context) is
// asked of the token of each row (length characters, not NUL-terminated).
// With a filter, a bit map indexed by quickTokenHash(token) >> filterShift,
// a row whose bit is clear is taken as not wanted without asking.
struct TextRowSelection {
  bool (*wanted)(const char* token, size_t length, void* context);
  void* context;
  const uint64_t* filter = nullptr;
  int filterShift = 64;
};

// Loads from dictionaryPath, into the dictionary freed and reset, only the
// rows whose token selection wants, each exactly as loadTextDictionary
// would have loaded it: the same header check and message totals, the same rows
// refused, the first row of a token winning; the result and the failures
// are loadTextDictionary's too. A load of the whole file fills the table
// only when the file holds more rows than the table, and which rows it then
// leaves out depends on every token of the file: on meeting such a file the
// load stops with *exact false, and only a whole load gives the rows.
// Otherwise *exact is true.
base::LoadResult loadSelectedTextRows(TokenDictionary& dictionary,
                                      const TextRowSelection& selection, bool* exact,
                                      base::Reporter& reporter);

// visitRowsLeftOut for a text dictionary; it reports nothing.
bool visitTextRowsLeftOut(const TokenDictionary& dictionary, LoadedRowVisitor visit,
                          void* context, base::Reporter& reporter);
