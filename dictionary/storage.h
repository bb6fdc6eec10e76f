// Chooses a dictionary's storage from its path and runs its lifecycle:
// load, save, release.
#pragma once

#include <string>

#include "dictionary/token_dictionary.h"

enum class StorageKind { Xml, Remote, Text };

// ".XML" anywhere in the path (any case): Xml; else "HTTP://": Remote; else
// Text.
StorageKind storageKindOf(const char* path);

int loadDictionary(TokenDictionary& dictionary);
int saveDictionary(TokenDictionary& dictionary);
int releaseDictionary(TokenDictionary& dictionary);

// While one is alive, loads and saves read and write file in place of the
// dictionary's path. The format is still the one the dictionary's path
// selects, and every line printed still names the dictionary's path. The
// cleanse keeps the copy it saves and loads back in a private file this
// way, so that nothing but a command's own final save ever replaces the
// dictionary.
class ScopedStorageFile {
 public:
  explicit ScopedStorageFile(const char* file);
  ~ScopedStorageFile();
  ScopedStorageFile(const ScopedStorageFile&) = delete;
  ScopedStorageFile& operator=(const ScopedStorageFile&) = delete;

 private:
  const char* previous_;
};

// The path of a hidden file that the tool keeps beside the dictionary at
// path: the same folder, and the dictionary's name with "." before it and
// suffix after it (".words.txt.lock" beside "words.txt"). Where that name
// would be longer than a folder entry's name may be, the dictionary's name
// is cut short and followed by "~" and a hash of the whole of it, so that
// every dictionary still has a file of its own.
std::string hiddenSiblingPath(const char* path, const char* suffix);

// The remote dictionary service is not part of this tool: these only start
// and stop Windows Sockets around their messages. Both return 0.
int openRemoteDictionary();
int closeRemoteDictionary();
