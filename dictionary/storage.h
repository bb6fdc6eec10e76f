// Runs a dictionary's lifecycle, load, save and release, in the format its
// path selects (dictionary/format.h).
#pragma once

#include <cstdint>
#include <string>

#include "dictionary/format.h"
#include "dictionary/token_dictionary.h"

// True when a dictionary's file could not be opened because there is no
// such file or folder (the last-error code of the failed open): the
// ordinary start of a dictionary that a merge creates. Any other failure
// means a file that is there but cannot be read.
bool isMissingFileError(uint32_t error);

int loadDictionary(TokenDictionary& dictionary);

// Why the latest load refused a file that is there: "cannot open PATH",
// "cannot read PATH", "PATH is not a text dictionary (no header line)"; ""
// when it refused none that way. The load prints only its own failure line
// on standard output, and gives this reason on standard error, a line of its
// own, unless a QuietLoadFailures is alive.
const std::string& lastLoadFailure();
void clearLoadFailure();
void reportLoadFailure(const std::string& reason);

// While one is alive, reportLoadFailure keeps the reason for
// lastLoadFailure and writes nothing: a program built on the loads gives
// the reason in its own words.
class QuietLoadFailures {
 public:
  QuietLoadFailures();
  ~QuietLoadFailures();
  QuietLoadFailures(const QuietLoadFailures&) = delete;
  QuietLoadFailures& operator=(const QuietLoadFailures&) = delete;

 private:
  bool previous_;
};

// Reads the dictionary's file again and calls visit with every row of it
// that the latest load left out because the table was full: the rows the
// load would take whose tokens have no row in memory, in file order. True
// when the file was read to its end or visit stopped the walk; false when
// it could not be read again.
bool visitRowsLeftOut(const TokenDictionary& dictionary, LoadedRowVisitor visit, void* context);

// Writes the dictionary in the format its path selects, unless the latest
// load found a file there that it could not read as a dictionary: that file
// is left as it is, and a line says so. 1 when the file was written, 0
// when it was not (the line printed says why).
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

// The files kept beside a dictionary, each a hidden sibling (above). No
// suffix is another's with more in front of it, so the side files of one
// dictionary are never those of another ("words.txt.1" and backup 1 of
// "words.txt" share none).
enum class SideFile { Lock, Cleanse, Digests, Backup, BackupDigests, Learned, BackupLearned };
// The most backups kept beside a dictionary.
constexpr int kMostBackups = 99;
// The side file of the dictionary at path; number counts the backups (1 is
// the newest) and is not used for the others.
std::string sideFilePath(const char* path, SideFile kind, int number = 0);

// Removes what saves of the dictionary at path and of its side files left
// behind in a run that was killed, and says so on standard error, a line
// for each. The caller holds the dictionary's lock.
void removeAbandonedSideFiles(const char* path);
