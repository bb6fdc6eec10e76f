// Opening a dictionary for the subcommands: the same load as cvspamcmd's,
// with its progress lines kept out of the command's output, and a failure
// told with its reason.
#pragma once

#include <string>
#include <vector>

#include "dictionary/token_dictionary.h"
#include "platform/env.h"
#include "procedures/session.h"

namespace util {

// The format a dictionary path selects, as cvspamcmd chooses it: "xml" or
// "text" ("remote" for a path the tool does not read).
const char* formatName(const char* path);

// Loads the dictionary at path into the session's dictionary, read only.
// False, with the reason in *error, when there is no such file, it cannot
// be read, or it is not a dictionary of its path's format. *loadFailures
// gets the failure lines the load reported on the way (memory that could
// not be had, for one), joined, when given; "" when there were none.
bool openDictionaryQuietly(Session& session, const std::string& path, std::string* error,
                           std::string* loadFailures = nullptr);

// Takes the lock of the dictionary at path for a command that changes it or
// the files beside it, and holds it until releaseDictionaryLock(): the
// core's procedures run in between find it held. False, with the reason in
// *error, when it cannot be had.
bool lockForChange(Session& session, const std::string& path, std::string* error);

// Frees the dictionary opened by openDictionaryQuietly without writing it.
void closeDictionaryQuietly(Session& session);

// What every command says of a dictionary path that names a folder.
extern const char kFolderNotDictionary[];

// Why a file at path cannot be opened for reading ("no such file",
// "permission denied", "not a regular file"...), or "" when it can.
std::string openFailure(platform::Env& env, const std::string& path);

}  // namespace util
