/*
 * Serves each added mail store as a folder that exists only in this process, layered over the
 * session's environment: the constructor puts this wrapper in the session's place and the
 * destructor gives back the environment beneath. Every call first resolves its path with find,
 * which tells the folder itself (index -1), a listed message (its index) and any other name in the
 * folder (-2) apart; paths outside every folder go on unchanged to the wrapped environment. An
 * mbox message is read through its folder's MboxReader, a Maildir message through the environment
 * beneath without following a link, and any write, removal or lock of a held path fails.
 */
#include "util/mail_store_folder.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/platform.h"

namespace util {

struct MailStoreFolders::Folder {
  std::string path;  // "<NAME mail store>"
  std::unique_ptr<MboxReader> mbox;    // an mbox's messages,
  std::vector<MboxMessage> messages;
  std::vector<std::string> files;      // or a Maildir's files
  int width = 6;                       // digits of the numbers in the names

  long count() const {
    return static_cast<long>(mbox ? messages.size() : files.size());
  }
  // With width 6, index 0 gives "000001.eml"; the number shown is always index + 1.
  std::string name(long index) const {
    char text[32];
    std::snprintf(text, sizeof text, "%0*ld.eml", width, index + 1);
    return text;
  }
};

// A listing of a folder: ".", "..", then the messages in order.
namespace {

// Sets the last error that platform::lastErrorStatus(path) then turns into the returned status;
// the bool goes unused by its callers here.
bool failWith(uint32_t error) {
  platform::setLastError(error);
  return false;
}

}  // namespace

// EnvWrapper takes the session's current environment as target() before the session is pointed at
// this wrapper, so every later pass-through reaches the environment it had before.
MailStoreFolders::MailStoreFolders(Session& session)
    : EnvWrapper(&session.env()), session_(session) {
  session.setEnv(*this);
}

MailStoreFolders::~MailStoreFolders() { session_.setEnv(*target()); }

std::string MailStoreFolders::add(const std::string& name, std::unique_ptr<Folder> folder) {
  // "<" may not begin a name on Windows. A path on disk that happens to
  // begin so is not reached while these folders are the session's, which is
  // why a training refuses to take one for a folder or a dictionary.
  folder->path = "<" + name + " mail store>";
  // Names grow past six digits only when the count needs it: 1234567 messages give "0000001.eml"
  // to "1234567.eml", while an empty folder counts as 1 and keeps six.
  folder->width =
      std::max<int>(6, static_cast<int>(std::to_string(std::max(folder->count(), 1L)).size()));
  folders_.push_back(std::move(folder));
  return folders_.back()->path;
}

std::string MailStoreFolders::addMbox(const std::string& name, const std::string& path,
                                      std::vector<MboxMessage> messages) {
  auto folder = std::make_unique<Folder>();
  // The reader opens the mbox through target(), beneath this wrapper, so its reads never come back
  // through find.
  folder->mbox = std::make_unique<MboxReader>(target(), path);
  folder->messages = std::move(messages);
  return add(name, std::move(folder));
}

std::string MailStoreFolders::addFiles(const std::string& name, std::vector<std::string> paths) {
  auto folder = std::make_unique<Folder>();
  folder->files = std::move(paths);
  return add(name, std::move(folder));
}

MailStoreFolders::Folder* MailStoreFolders::find(const char* path, long* index) const {
  for (const auto& folder : folders_) {
    const std::string& prefix = folder->path;
    // Each folder path ends in '>', so after a prefix match only the end of the path or a
    // separator, checked next, puts path in this folder.
    if (std::strncmp(path, prefix.c_str(), prefix.size()) != 0) continue;
    const char* rest = path + prefix.size();
    if (*rest == '\0') {
      *index = -1;
      return folder.get();
    }
    if (*rest != platform::kPathSeparator && *rest != '/') continue;
    ++rest;
    // Only the names the listing gives: digits, then ".eml".
    char* end = nullptr;
    // strtol alone would take "1.eml", " 000001.eml" or "+000001.eml"; comparing with name()
    // leaves only the exact padded name, and the range check keeps index inside the folder's
    // vector.
    const long number = std::strtol(rest, &end, 10);
    *index = -2;  // in the folder, but no file of it
    if (end != rest && std::strcmp(end, ".eml") == 0 && number >= 1 && number <= folder->count() &&
        folder->name(number - 1) == rest) {
      *index = number - 1;
    }
    return folder.get();
  }
  return nullptr;
}

bool MailStoreFolders::held(const char* path) const {
  long index = 0;
  return path != nullptr && find(path, &index) != nullptr;
}

base::Status MailStoreFolders::openSequentialFile(
    const char* path, std::unique_ptr<platform::SequentialFile>* result) {
  long index = 0;
  Folder* folder = path != nullptr ? find(path, &index) : nullptr;
  // A path in no folder, or null, is the wrapped environment's to answer.
  if (folder == nullptr) return EnvWrapper::openSequentialFile(path, result);
  result->reset();
  if (index < 0) {
    // The folder itself cannot be opened as a file; a name not listed is
    // no file.
    failWith(index == -1 ? platform::kErrorAccessDenied : platform::kErrorFileNotFound);
    return platform::lastErrorStatus(path);
  }
  if (folder->mbox) return folder->mbox->open(folder->messages[static_cast<size_t>(index)], result);
  // A Maildir message is opened without following a link even when the caller asked to follow one.
  return target()->openSequentialFileNoFollow(folder->files[static_cast<size_t>(index)].c_str(),
                                              result);
}

base::Status MailStoreFolders::openSequentialFileNoFollow(
    const char* path, std::unique_ptr<platform::SequentialFile>* result) {
  // For a held path openSequentialFile already never follows a link, so both calls give the same
  // file.
  if (!held(path)) return EnvWrapper::openSequentialFileNoFollow(path, result);
  return openSequentialFile(path, result);
}

// Nothing is written to these folders: they are read only.
base::Status MailStoreFolders::openReplacingFile(const char* path,
                                                 std::unique_ptr<platform::ReplacingFile>* result,
                                                 platform::NewFileWriters writers) {
  if (!held(path)) return EnvWrapper::openReplacingFile(path, result, writers);
  result->reset();
  failWith(platform::kErrorAccessDenied);
  return platform::lastErrorStatus(path);
}

base::Status MailStoreFolders::createNewFile(const char* path,
                                             std::unique_ptr<platform::NewFile>* result) {
  if (!held(path)) return EnvWrapper::createNewFile(path, result);
  result->reset();
  failWith(platform::kErrorAccessDenied);
  return platform::lastErrorStatus(path);
}

base::Status MailStoreFolders::removeFile(const char* path) {
  if (!held(path)) return EnvWrapper::removeFile(path);
  failWith(platform::kErrorAccessDenied);
  return platform::lastErrorStatus(path);
}

base::Status MailStoreFolders::createDirectory(const char* path) {
  if (!held(path)) return EnvWrapper::createDirectory(path);
  // Any held path, a message name included, is reported as already existing, so nothing is made
  // inside these folders.
  failWith(platform::kErrorAlreadyExists);
  return platform::lastErrorStatus(path);
}

base::Status MailStoreFolders::removeDirectory(const char* path) {
  if (!held(path)) return EnvWrapper::removeDirectory(path);
  failWith(platform::kErrorAccessDenied);
  return platform::lastErrorStatus(path);
}

base::Status MailStoreFolders::lockFile(const char* path, platform::FileLock* lock) {
  if (!held(path)) return EnvWrapper::lockFile(path, lock);
  *lock = nullptr;
  failWith(platform::kErrorAccessDenied);
  return platform::lastErrorStatus(path);
}

base::Status MailStoreFolders::stat(const char* path, platform::FileStat* data) {
  long index = 0;
  Folder* folder = path != nullptr ? find(path, &index) : nullptr;
  if (folder == nullptr) return EnvWrapper::stat(path, data);
  // A name in the folder that is no listed message has no stat; the folder itself and its messages
  // do.
  if (index == -2) {
    failWith(platform::kErrorFileNotFound);
    return platform::lastErrorStatus(path);
  }
  data->attributes = index == -1 ? platform::kAttrDirectory : platform::kAttrArchive;
  data->size = 0;
  data->lastWriteTime = 0;
  if (index >= 0 && !folder->mbox) {
    // A Maildir message: its own size and time, never a link's target's.
    platform::FileStat real{};
    // If the file beneath cannot be stat'ed, its size and time stay 0 and the call still succeeds.
    if (target()->stat(folder->files[static_cast<size_t>(index)].c_str(), &real).ok()) {
      data->size = real.size;
      data->lastWriteTime = real.lastWriteTime;
    }
  } else if (index >= 0) {
    const MboxMessage& message = folder->messages[static_cast<size_t>(index)];
    // This counts the message's bytes in the mbox, before one '>' is taken off each ">From " line,
    // so it can be more than the bytes a read gives.
    data->size = message.end - message.begin;
  }
  return base::Status::OK();
}

base::Status MailStoreFolders::fileIdentity(const char* path, platform::FileIdentity* id) {
  long index = 0;
  Folder* folder = path != nullptr ? find(path, &index) : nullptr;
  if (folder == nullptr) return EnvWrapper::fileIdentity(path, id);
  if (index == -2) {
    failWith(platform::kErrorFileNotFound);
    return platform::lastErrorStatus(path);
  }
  // Each folder and file here is one of its own, on no volume.
  id->volume = ~0ULL - static_cast<uint64_t>(
                           std::find_if(folders_.begin(), folders_.end(),
                                        [&](const auto& f) { return f.get() == folder; }) -
                           folders_.begin());
  // The folder itself (index -1) gets file 0 and "000001.eml" gets 1, so each is distinct within
  // its volume.
  id->file = static_cast<uint64_t>(index + 1);
  return base::Status::OK();
}

base::Status MailStoreFolders::listFolder(const char* path, platform::FindDetail detail,
                                          platform::FolderEntries* entries) {
  long index = 0;
  const Folder* folder = path != nullptr ? find(path, &index) : nullptr;
  if (folder == nullptr) return EnvWrapper::listFolder(path, detail, entries);
  // Entries are cleared first, so a failing call leaves none; a message name or an unlisted name
  // is not a folder and gives path not found.
  entries->clear();
  if (index != -1) {
    failWith(platform::kErrorPathNotFound);
    return platform::lastErrorStatus(path);
  }
  for (const char* dots : {".", ".."}) entries->add(dots, platform::kAttrDirectory);
  for (long next = 0; next < folder->count(); ++next) {
    entries->add(folder->name(next).c_str(), platform::kAttrArchive);
  }
  return base::Status::OK();
}

}  // namespace util
