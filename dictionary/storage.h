// Runs a dictionary's lifecycle, load, save and release, in the format its
// path selects (dictionary/format.h).
#pragma once

#include <cstdint>
#include <string>

#include "base/reporter.h"
#include "dictionary/format.h"
#include "dictionary/token_dictionary.h"

// Loads, saves and releases read and write file in place of the
// dictionary's path when file is given. The format is still the one the
// dictionary's path selects, and every line printed still names the
// dictionary's path. The cleanse keeps the copy it saves and loads back in
// a private file this way, so that nothing but a command's own final save
// ever replaces the dictionary.

// Resets the dictionary and reads it in the format its path selects. The
// loader reports its end through the reporter (Reporter::loadFinished) and
// returns the same result.
base::LoadResult loadDictionary(TokenDictionary& dictionary, base::Reporter& reporter,
                                const char* file = nullptr);

// Reads the dictionary's file again and calls visit with every row of it
// that the latest load left out because the table was full: the rows the
// load would take whose tokens have no row in memory, in file order. True
// when the file was read to its end or visit stopped the walk; false when
// it could not be read again.
bool visitRowsLeftOut(const TokenDictionary& dictionary, LoadedRowVisitor visit, void* context,
                      base::Reporter& reporter);

// Writes the dictionary in the format its path selects, unless the latest
// load found a file there that it could not read as a dictionary: that file
// is left as it is, and a line says so. The result says whether the file
// was written.
base::SaveResult saveDictionary(TokenDictionary& dictionary, base::Reporter& reporter,
                                const char* file = nullptr);
// Saves the dictionary when it is being trained (trainingMode 1, the
// setting "Training Mode"), then frees its memory. The result is the
// save's; OK when there was none.
base::SaveResult releaseDictionary(TokenDictionary& dictionary, int32_t trainingMode,
                                   base::Reporter& reporter, const char* file = nullptr);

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
// behind in a run that was killed, and says so (a warning for each). The
// caller holds the dictionary's lock.
void removeAbandonedSideFiles(platform::Env& env, const char* path, base::Reporter& reporter);
