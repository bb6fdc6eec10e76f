// The formats a dictionary can be kept in, each behind the same few
// operations, and the rule that picks one from a dictionary's path.
//
// A format is one file that defines its row (kTextFormat in
// text_dictionary.cpp, for one), and one line in the table of format.cpp,
// at the place where its path test is to be tried.
#pragma once

#include "dictionary/token_dictionary.h"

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
  // loadDictionary has just reset. What it reports is not passed on.
  int (*load)(TokenDictionary& dictionary, const char* file);
  // Writes the dictionary to file, or to dictionaryPath when file is null.
  // What it reports is not passed on.
  int (*save)(TokenDictionary& dictionary, const char* file);
  // visitRowsLeftOut for this format.
  bool (*visitRowsLeftOut)(const TokenDictionary& dictionary, LoadedRowVisitor visit,
                           void* context);
  // Why this format cannot hold a row (a save in it leaves the row out, or
  // a load of it does not give the row back as it was), or null when it can.
  const char* (*refusal)(const DictionaryEntry& row);
};

// The format that the dictionary at path is kept in: ".XML" anywhere in the
// path (any case) is XML; else "HTTP://" anywhere (any case) is remote; else
// text.
const DictionaryFormat& dictionaryFormatOf(const char* path);
