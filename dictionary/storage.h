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

// Writes the dictionary in the format its path selects, unless the latest
// load found a file there that it could not read as a dictionary: that file
// is left as it is, and a line says so.
int saveDictionary(TokenDictionary& dictionary);
int releaseDictionary(TokenDictionary& dictionary);

// The remote dictionary service is not part of this tool: these only start
// and stop Windows Sockets around their messages. Both return 0.
int openRemoteDictionary();
int closeRemoteDictionary();
