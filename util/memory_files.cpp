/*
 * Serves a set of files from a map held in process memory, placed in front of a session's
 * environment. The constructor wraps the session's current environment and installs itself in its
 * place, and the destructor puts the wrapped one back. Each override first asks held() whether the
 * path begins with folder() and a separator; if not, the call goes to the wrapped environment
 * unchanged. Readers take a copy of a file's content when they open it. Writers buffer their bytes
 * and replace the map entry only on commit. Every lock on a held path is the address of one static
 * byte.
 */
#include "util/memory_files.h"

#include <algorithm>
#include <cstring>

#include "platform/platform.h"

namespace util {

namespace {

// Reads from its own copy of the content, so a commit made after the open does not change what
// this reader returns.
class MemoryReader : public platform::SequentialFile {
 public:
  explicit MemoryReader(std::string content) : content_(std::move(content)) {}
  // Returns up to size bytes per call; once position_ reaches the end, *got is 0, which is how a
  // reader sees the end of the file.
  base::Status read(char* buffer, size_t size, size_t* got) override {
    *got = std::min(size, content_.size() - position_);
    std::memcpy(buffer, content_.data() + position_, *got);
    position_ += *got;
    return base::Status::OK();
  }

 private:
  std::string content_;
  size_t position_ = 0;
};

// Put in place of its target only by a commit, as a file on disk is.
class MemoryWriter : public platform::ReplacingFile {
 public:
  // Holds a reference to the owner's map, so a writer must not outlive the MemoryFiles that made
  // it.
  MemoryWriter(std::map<std::string, std::string>& files, std::string path)
      : files_(files), path_(std::move(path)) {}
  base::Status append(const char* data, size_t length) override {
    written_.append(data, length);
    return base::Status::OK();
  }
  base::Status commit() override {
    // Nothing is visible until this runs; it replaces any earlier content whole, and a second
    // commit replaces it again.
    files_[path_] = written_;
    return base::Status::OK();
  }

 private:
  std::map<std::string, std::string>& files_;
  std::string path_;
  std::string written_;
};

// The one lock handed out for files in memory: this process is the only
// one that sees them, so the lock never has to wait.
char memoryLock;

}  // namespace

// EnvWrapper takes the environment the session has now, and only then is this object installed.
// Nested instances must therefore be destroyed in reverse order, or the session is left on a
// destroyed wrapper.
MemoryFiles::MemoryFiles(Session& session) : EnvWrapper(&session.env()), session_(session) {
  session.setEnv(*this);
}

// The held files are dropped along with files_.
MemoryFiles::~MemoryFiles() { session_.setEnv(*target()); }

const std::string& MemoryFiles::folder() {
  // "<" may not begin a folder name on Windows and begins none that the
  // tool is given in practice elsewhere.
  static const std::string name = "<memory>";
  return name;
}

// For example, path("standard-input") is "<memory>", then the separator, then "standard-input".
std::string MemoryFiles::path(const std::string& name) {
  return folder() + CVSPAM_PATH_SEPARATOR + name;
}

// The folder must be followed by the separator, so "<memory>x" and a bare "<memory>" both go to
// disk.
bool MemoryFiles::held(const char* path) {
  const std::string& prefix = folder();
  return std::strncmp(path, prefix.c_str(), prefix.size()) == 0 &&
         std::strncmp(path + prefix.size(), CVSPAM_PATH_SEPARATOR,
                      std::strlen(CVSPAM_PATH_SEPARATOR)) == 0;
}

base::Status MemoryFiles::openSequentialFile(const char* path,
                                             std::unique_ptr<platform::SequentialFile>* result) {
  if (!held(path)) return EnvWrapper::openSequentialFile(path, result);
  result->reset();
  // The match is on the exact path string, so a path spelled differently misses.
  const auto found = files_.find(path);
  if (found == files_.end()) {
    // Sets the platform's not-found error so the status reads as it would for a missing file on
    // disk.
    platform::setLastError(platform::kErrorFileNotFound);
    return platform::lastErrorStatus(path);
  }
  result->reset(new MemoryReader(found->second));
  return base::Status::OK();
}

base::Status MemoryFiles::openReplacingFile(const char* path,
                                            std::unique_ptr<platform::ReplacingFile>* result,
                                            platform::NewFileWriters writers) {
  if (!held(path)) return EnvWrapper::openReplacingFile(path, result, writers);
  // Opening cannot fail here, and writers is not used; the entry appears only when the writer
  // commits.
  result->reset(new MemoryWriter(files_, path));
  return base::Status::OK();
}

base::Status MemoryFiles::openSequentialFileNoFollow(
    const char* path, std::unique_ptr<platform::SequentialFile>* result) {
  if (!held(path)) return EnvWrapper::openSequentialFileNoFollow(path, result);
  return openSequentialFile(path, result);
}

base::Status MemoryFiles::openSideFileForReading(
    const char* path, std::unique_ptr<platform::SequentialFile>* result) {
  if (!held(path)) return EnvWrapper::openSideFileForReading(path, result);
  return openSequentialFile(path, result);
}

base::Status MemoryFiles::openReplacingSideFile(const char* path, const char* owner,
                                                std::unique_ptr<platform::ReplacingFile>* result) {
  if (!held(path)) return EnvWrapper::openReplacingSideFile(path, owner, result);
  return openReplacingFile(path, result);
}

base::Status MemoryFiles::removeAbandonedFiles(const char* const* targets, size_t count,
                                               std::vector<std::string>* removed) {
  // Nothing held in memory outlives the process that wrote it.
  if (count > 0 && held(targets[0])) return base::Status::OK();
  return EnvWrapper::removeAbandonedFiles(targets, count, removed);
}

base::Status MemoryFiles::removeFile(const char* path) {
  if (!held(path)) return EnvWrapper::removeFile(path);
  // Erasing a path that is not held still returns OK.
  files_.erase(path);
  return base::Status::OK();
}

base::Status MemoryFiles::lockFile(const char* path, platform::FileLock* lock) {
  if (!held(path)) return EnvWrapper::lockFile(path, lock);
  *lock = reinterpret_cast<platform::FileLock>(&memoryLock);
  return base::Status::OK();
}

base::Status MemoryFiles::unlockFile(platform::FileLock lock) {
  // A lock is recognised as a memory lock by its address; any other handle goes to the wrapped
  // environment.
  if (lock == reinterpret_cast<platform::FileLock>(&memoryLock)) return base::Status::OK();
  return EnvWrapper::unlockFile(lock);
}

}  // namespace util
