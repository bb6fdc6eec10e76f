// The formats a dictionary can be kept in, each behind the same few
// operations, and the rule that picks one from a dictionary's path.
//
// A format is one file that defines its row (kTextFormat in
// text_dictionary.cpp, for one), and one line in the table of format.cpp,
// at the place where its path test is to be tried.
#pragma once

#include <cstdint>

#include "base/reporter.h"
#include "dictionary/token_dictionary.h"
#include "platform/platform.h"

// Called with each row that a load left out for want of room; false stops
// the walk.
using LoadedRowVisitor = bool (*)(const LoadedEntry& row, void* context);

struct DictionaryFormat {
  // "text", "xml", "remote": how the format is named to the user.
  const char* name;
  // True when a path is one of this format's. The formats are tried in the
  // order of the table; the last one takes every path.
  bool (*selects)(const char* path);
  // False when the dictionary is kept by a service elsewhere: there is no
  // file here to read, write, lock or keep side files beside.
  bool hasLocalFile;
  // Reads file, or dictionaryPath when file is null, into a dictionary that
  // loadDictionary has just reset, and reports the result's loadFinished.
  base::LoadResult (*load)(TokenDictionary& dictionary, const char* file,
                           base::Reporter& reporter);
  // Writes the dictionary to file, or to dictionaryPath when file is null.
  base::SaveResult (*save)(TokenDictionary& dictionary, const char* file,
                           base::Reporter& reporter);
  // visitRowsLeftOut for this format.
  bool (*visitRowsLeftOut)(const TokenDictionary& dictionary, LoadedRowVisitor visit,
                           void* context, base::Reporter& reporter);
  // Why this format cannot hold a row (a save in it leaves the row out, or
  // a load of it does not give the row back as it was), or null when it can.
  const char* (*refusal)(const DictionaryEntry& row);
};

// The format that the dictionary at path is kept in: ".XML" anywhere in the
// path (any case) is XML; else "HTTP://" anywhere (any case) is remote; else
// text.
const DictionaryFormat& dictionaryFormatOf(const char* path);

// True when a dictionary's file could not be opened because there is no
// such file or folder (the last-error code of the failed open): the
// ordinary start of a dictionary that a merge creates. Any other failure
// means a file that is there but cannot be read.
inline bool isMissingFileError(uint32_t error) {
  return error == platform::kErrorFileNotFound || error == platform::kErrorPathNotFound;
}
