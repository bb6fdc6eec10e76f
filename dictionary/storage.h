// Chooses a dictionary's storage from its path and runs its lifecycle:
// load, save, release.
#pragma once

#include <cstdint>

#include "dictionary/token_dictionary.h"

enum class StorageKind { Xml, Remote, Text };

// ".XML" anywhere in the path (any case): Xml; else "HTTP://": Remote; else
// Text.
StorageKind storageKindOf(const char* path);

// True when a dictionary's file could not be opened because there is no
// such file or folder (the last-error code of the failed open): the
// ordinary start of a dictionary that a merge creates. Any other failure
// means a file that is there but cannot be read.
bool isMissingFileError(uint32_t error);

int loadDictionary(TokenDictionary& dictionary);

// Called with each row that a load left out for want of room; false stops
// the walk.
using LoadedRowVisitor = bool (*)(const LoadedEntry& row, void* context);

// Reads the dictionary's file again and calls visit with every row of it
// that the latest load left out because the table was full: the rows the
// load would take whose tokens have no row in memory, in file order. True
// when the file was read to its end or visit stopped the walk; false when
// it could not be read again.
bool visitRowsLeftOut(const TokenDictionary& dictionary, LoadedRowVisitor visit, void* context);

// Writes the dictionary in the format its path selects, unless the latest
// load found a file there that it could not read as a dictionary: that file
// is left as it is, and a line says so.
int saveDictionary(TokenDictionary& dictionary);
int releaseDictionary(TokenDictionary& dictionary);

// The remote dictionary service is not part of this tool: these only start
// and stop Windows Sockets around their messages. Both return 0.
int openRemoteDictionary();
int closeRemoteDictionary();
