// Whole-file reads and writes, folder listings and look-ups for the
// subcommands, all through the environment given (the session's), so that
// tests can fail any of them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/env.h"
#include "platform/platform_types.h"

namespace util {

// folder + the path separator + name; folder "" gives name.
std::string joinPath(const std::string& folder, const std::string& name);

// Why the last environment call failed, in words ("no such file or folder",
// "permission denied", "error N").
std::string lastErrorText();
// The same for a given error number.
std::string errorText(uint32_t error);

// The message files of a folder, by name, in the order verification and
// training take them. False, with the reason in *error, when the folder
// cannot be listed.
bool listMessageFiles(platform::Env& env, const std::string& folder,
                      std::vector<std::string>* names, std::string* error);

// The whole file at path into *bytes. False, with the path and the reason
// in *error, when it cannot be opened or read.
bool readWholeFile(platform::Env& env, const std::string& path, std::string* bytes,
                   std::string* error);

// The whole of a file beside a dictionary (a backup, the digest record)
// into *bytes, never read through a symbolic link. False, with the path and
// the reason in *error, when it cannot be opened or read; *missing, when
// given, tells a file that is not there from one that cannot be read.
bool readSideFile(platform::Env& env, const std::string& path, std::string* bytes,
                  std::string* error, bool* missing = nullptr);

// Puts bytes in place of the file beside the dictionary at dictionary in
// one step, never writing through a symbolic link, and gives the file the
// dictionary's owner, group and permissions. False, with the reason in
// *error, when it cannot be written; the old file then stays.
bool writeSideFile(platform::Env& env, const std::string& path, const std::string& dictionary,
                   const std::string& bytes, std::string* error);

// Puts bytes in place of the file at path in one step (a new file when
// there is none): a reader sees the old file or the new one. False, with
// the reason in *error, when it cannot be written; the old file then stays.
bool writeWholeFile(platform::Env& env, const std::string& path, const std::string& bytes,
                    std::string* error);

enum class EntryKind { Missing, File, Folder };
// What is at path; Missing also when it cannot be looked at.
EntryKind entryKind(platform::Env& env, const std::string& path);

struct FolderEntry {
  std::string name;
  bool folder;
  uint32_t attributes;  // as the listing gives them (platform::kAttr...)
};
// Every entry of the folder but "." and "..", in the order the listing
// gives them, with the detail asked for (FullWithLinks marks symbolic
// links). False, with the reason in *error, when it cannot be listed.
bool listFolder(platform::Env& env, const std::string& folder, std::vector<FolderEntry>* entries,
                std::string* error,
                platform::FindDetail detail = platform::FindDetail::FolderOrFile);

}  // namespace util
