/*
 * Wraps the environment's file calls for the subcommands. Whole-file reads go through readAll and
 * whole-file replacements through replaceWith; each takes the status and handle that an Env open
 * call produced. Each turns a failure into a message naming the path and the reason from
 * errorText. Folder listings come either from the environment's own listing or, for message files,
 * from the folder search, which is closed before the result is returned. Reasons are read from
 * platform::getLastError right after the failing call, so no other environment call may come
 * between the two.
 */
#include "util/file_access.h"

#include <memory>
#include <utility>

#include "platform/platform.h"
#include "scoring/folder_search.h"
#include "util/recording_reporter.h"

namespace util {

namespace {

constexpr uint32_t kErrorTooManyOpenFiles = 4;
constexpr uint32_t kErrorDiskFull = 112;
constexpr uint32_t kErrorDirectoryNotEmpty = 145;

}  // namespace

// Adds a separator only when folder lacks one: ("mail", "a.eml") gives "mail" + separator +
// "a.eml", while "mail/" gives "mail/a.eml". A trailing '/' counts as a separator on every
// platform.
std::string joinPath(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  const char last = folder.back();
  if (last == platform::kPathSeparator || last == '/') return folder + name;
  return folder + platform::kPathSeparator + name;
}

std::string lastErrorText() { return errorText(platform::getLastError()); }

// Maps an error number to words. Both not-found codes share one text, and a number with no case
// here comes out as "error " followed by the number in decimal.
std::string errorText(uint32_t error) {
  switch (error) {
    case platform::kErrorFileNotFound:
    case platform::kErrorPathNotFound:
      return "no such file or folder";
    case platform::kErrorAccessDenied:
      return "permission denied";
    case platform::kErrorAlreadyExists:
      return "already exists";
    case kErrorTooManyOpenFiles:
      return "too many open files";
    case platform::kErrorNotEnoughMemory:
      return "not enough memory";
    case kErrorDiskFull:
      return "disk full";
    case kErrorDirectoryNotEmpty:
      return "folder not empty";
    case platform::kErrorStoppedOnSymlink:
      return "a symbolic link, which is not followed here";
    case platform::kErrorHardLinked:
      return "a file with another name too (a hard link), which is not read here";
    default:
      return "error " + std::to_string(error);
  }
}

namespace {

// Shared body of the two reads. opened is the status of the open call that filled file, so file is
// used only when that status is ok. On an open failure, *missing (when given) is set from the last
// error before anything else can change it; after a good open it is always false. Bytes are read
// in 64 KiB pieces until a read gives none, and *bytes is cleared first, so it ends up holding
// only this file.
bool readAll(const base::Status& opened, std::unique_ptr<platform::SequentialFile> file,
             const std::string& path, std::string* bytes, std::string* error, bool* missing) {
  if (!opened.ok()) {
    const uint32_t code = platform::getLastError();
    if (missing != nullptr) {
      *missing = code == platform::kErrorFileNotFound || code == platform::kErrorPathNotFound;
    }
    *error = path + ": cannot be opened (" + errorText(code) + ")";
    return false;
  }
  if (missing != nullptr) *missing = false;
  bytes->clear();
  char buffer[65536];
  for (;;) {
    size_t got = 0;
    if (!file->read(buffer, sizeof buffer, &got).ok()) {
      *error = path + ": cannot be read (" + lastErrorText() + ")";
      return false;
    }
    if (got == 0) return true;
    bytes->append(buffer, got);
  }
}

// Succeeds only when the open, the append of every byte and the commit all succeed. The || chain
// stops at the first failure, so commit is never reached after a failed append, and the last error
// then belongs to the call that failed.
bool replaceWith(const base::Status& opened, std::unique_ptr<platform::ReplacingFile> file,
                 const std::string& path, const std::string& bytes, std::string* error) {
  if (!opened.ok() || !file->append(bytes.data(), bytes.size()).ok() || !file->commit().ok()) {
    *error = path + ": cannot be written (" + lastErrorText() + ")";
    return false;
  }
  return true;
}

}  // namespace

bool readWholeFile(platform::Env& env, const std::string& path, std::string* bytes,
                   std::string* error) {
  std::unique_ptr<platform::SequentialFile> file;
  const base::Status opened = env.openSequentialFile(path.c_str(), &file);
  return readAll(opened, std::move(file), path, bytes, error, nullptr);
}

bool readSideFile(platform::Env& env, const std::string& path, std::string* bytes,
                  std::string* error, bool* missing) {
  std::unique_ptr<platform::SequentialFile> file;
  const base::Status opened = env.openSideFileForReading(path.c_str(), &file);
  return readAll(opened, std::move(file), path, bytes, error, missing);
}

bool writeSideFile(platform::Env& env, const std::string& path, const std::string& dictionary,
                   const std::string& bytes, std::string* error) {
  std::unique_ptr<platform::ReplacingFile> file;
  const base::Status opened = env.openReplacingSideFile(path.c_str(), dictionary.c_str(), &file);
  return replaceWith(opened, std::move(file), path, bytes, error);
}

bool writeWholeFile(platform::Env& env, const std::string& path, const std::string& bytes,
                    std::string* error) {
  std::unique_ptr<platform::ReplacingFile> file;
  const base::Status opened = env.openReplacingFile(path.c_str(), &file);
  return replaceWith(opened, std::move(file), path, bytes, error);
}

// A failing stat gives Missing whatever the reason, so a path that cannot be looked at is treated
// as absent. Only the directory attribute tells a folder from a file.
EntryKind entryKind(platform::Env& env, const std::string& path) {
  platform::FileStat data{};
  if (!env.stat(path.c_str(), &data).ok()) return EntryKind::Missing;
  return (data.attributes & platform::kAttrDirectory) != 0 ? EntryKind::Folder : EntryKind::File;
}

bool listFolder(platform::Env& env, const std::string& folder, std::vector<FolderEntry>* entries,
                std::string* error, platform::FindDetail detail) {
  entries->clear();
  platform::FolderEntries listed;
  // An empty folder is the current one.
  const std::string listedFolder = folder.empty() ? "." : folder;
  const bool complete = env.listFolder(listedFolder.c_str(), detail, &listed).ok();
  // A listing that stopped early but gave some entries is still copied out, so the caller gets
  // every entry read so far together with false and the "to its end" reason. Only a listing that
  // gave nothing gets the plain "cannot be listed".
  if (!complete && listed.empty()) {
    *error = folder + ": cannot be listed (" + lastErrorText() + ")";
    return false;
  }
  for (size_t i = 0; i < listed.size(); ++i) {
    const std::string name = listed.name(i);
    if (name == "." || name == "..") continue;
    const uint32_t attributes = listed.attributes(i);
    entries->push_back({name, (attributes & platform::kAttrDirectory) != 0, attributes});
  }
  if (!complete) {
    *error = folder + ": cannot be listed to its end (" + lastErrorText() + ")";
    return false;
  }
  return true;
}

bool listMessageFiles(platform::Env& env, const std::string& folder,
                      std::vector<std::string>* names, std::string* error) {
  names->clear();
  platform::FindData entry;
  FolderSearch* search;
  bool more = false;
  uint32_t code = 0;
  RecordingReporter reporter;
  search = openMessageSearch(env, folder.c_str(), &entry, &more, reporter);
  // Taken at once after the search is opened, before the open used in the diagnosis below can
  // overwrite it.
  code = platform::getLastError();
  // Without a search, the cause is found in this order: an error line the search reported, a path
  // that opens as a file, a not-found code, then anything else.
  if (search == nullptr) {
    // The only line the search reports is that of a pattern too long.
    if (!reporter.errors().empty()) {
      *error = folder + ": path too long";
    } else if (std::unique_ptr<platform::SequentialFile> file;
               env.openSequentialFile(folder.c_str(), &file).ok()) {
      *error = folder + ": not a folder";
    } else if (code == platform::kErrorFileNotFound || code == platform::kErrorPathNotFound) {
      *error = folder + ": no such folder";
    } else {
      *error = folder + ": cannot be listed (" + errorText(code) + ")";
    }
    return false;
  }
  // The first entry comes from openMessageSearch itself; nextMessageEntry gives each later one and
  // returns false at the end.
  for (; more; more = nextMessageEntry(search, &entry)) names->push_back(entry.fileName);
  // A listing that failed on the way is no shorter folder.
  const base::Status listed = search->listed;
  // The status is copied out first, so nothing of the search is read after it is closed.
  closeFolderSearch(search);
  if (!names->empty() && !listed.ok()) {
    *error = folder + ": cannot be listed to its end (" + listed.toString() + ")";
    return false;
  }
  return true;
}

}  // namespace util
