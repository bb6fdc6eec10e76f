// The search over a folder of message files that training and
// verification share: the pattern and the paths they build, and which
// entries they treat as message files.
#pragma once

#include <cstdint>
#include <vector>

#include "base/reporter.h"
#include "platform/platform.h"

// The size of the pattern and path buffers.
constexpr int kFolderPathSize = 1024;

// True when a listing entry is skipped by training and verification: a
// plain directory (attribute bits exactly the directory bit) or a name that
// begins with ".".
bool isSkippedEntry(uint32_t attributes, const char* name);

// Builds "folder<sep>name" into destination (size bytes). False, with the
// destination emptied, when it does not fit.
bool buildFolderPath(char* destination, int size, const char* folder, const char* name);

// The size of a listing entry's name with its NUL.
constexpr int kEntryNameSize = sizeof(platform::FindData::fileName);

// Copies name into shown (size bytes, cut short to fit) as the tool prints
// a name taken from a folder listing: every control character (a byte
// below 0x20, or 0x7F) shows as "?", so that no name can add lines to the
// output or act on the console. Other names are copied unchanged. Returns
// shown.
const char* printableName(const char* name, char* shown, int size);

// A folder's listing, taken at once, and how far a search has come in it.
struct FolderSearch {
  platform::FolderEntries entries;
  size_t next = 0;
  base::Status listed;  // how the listing ended: not OK when it broke off part way
};

// Opens the search over "folder<sep>*.*", listed through env, and fills *first with its opening
// entry. Null when the folder cannot be searched; a folder whose pattern
// does not fit is named once (the error line "Path too long, skipped: ")
// and not searched. Each search is ended with closeFolderSearch.
FolderSearch* openFolderSearch(platform::Env& env, const char* folder, platform::FindData* first,
                               base::Reporter& reporter);

// Opens the search as openFolderSearch does and stands it on the first
// message file verification takes: the opening entry itself unless it is
// one that is passed over. *more is false when the folder holds none. Null
// when the folder cannot be searched.
FolderSearch* openMessageSearch(platform::Env& env, const char* folder, platform::FindData* entry,
                                bool* more, base::Reporter& reporter);

// Advances the search to its next entry that is not skipped. False when
// the search yields nothing more.
bool nextMessageEntry(FolderSearch* search, platform::FindData* entry);

// Ends a search. Null is ignored.
void closeFolderSearch(FolderSearch* search);

// Entries of the folder that training treats as message files, the opening
// entry included; 0 when the folder cannot be searched. Names nothing.
int32_t countMessageFiles(platform::Env& env, const char* folder);

// The same for a search just opened over the folder, from its listing,
// wherever the search has come to. 0 for null.
int32_t countMessageFiles(const FolderSearch* search);
