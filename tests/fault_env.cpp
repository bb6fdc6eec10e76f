#include "tests/fault_env.h"

#include <memory>
#include <utility>

#include "platform/platform.h"

namespace testsupport {

namespace {

// Windows error numbers the platform layer has no name for.
constexpr uint32_t kErrorReadFault = 30;
constexpr uint32_t kErrorDiskFull = 112;
constexpr uint32_t kErrorLogFileFull = 1502;

int indexOf(Call kind) { return static_cast<int>(kind); }

// The registry calls report their failure in their result alone, as the
// Windows ones do; the clock has no error number.
bool setsLastError(Call kind) {
  switch (kind) {
    case Call::RegRead:
    case Call::RegList:
    case Call::RegWrite:
    case Call::Clock:
      return false;
    default:
      return true;
  }
}

// What a crashed process still does: give back what it holds, and compute.
bool survivesCrash(Call kind) {
  switch (kind) {
    case Call::Unlock:
    case Call::Clock:
    case Call::Allocate:
    case Call::Release:
      return true;
    default:
      return false;
  }
}

bool endsWith(const char* text, const std::string& ending) {
  if (text == nullptr) return false;
  const std::string whole = text;
  return whole.size() >= ending.size() &&
         whole.compare(whole.size() - ending.size(), ending.size(), ending) == 0;
}

class FaultSequentialFile : public platform::SequentialFile {
 public:
  FaultSequentialFile(FaultEnv* env, std::unique_ptr<platform::SequentialFile> file,
                      const char* path)
      : env_(env), file_(std::move(file)), path_(path) {}

  base::Status read(char* buffer, size_t size, size_t* got) override {
    *got = 0;
    if (!env_->admit(Call::Read, path_.c_str())) return platform::lastErrorStatus(path_.c_str());
    return file_->read(buffer, size, got);
  }

 private:
  FaultEnv* env_;
  std::unique_ptr<platform::SequentialFile> file_;
  std::string path_;
};

// The calls of one file that is being written, each passed by the double
// first. Once one has failed, every later one fails too, as the contract of
// a file being written says.
class WriteGate {
 public:
  WriteGate(FaultEnv* env, const char* path) : env_(env), path_(path) {}

  // OK when the call may go on to the file.
  base::Status pass(Call kind) {
    if (!env_->admit(kind, path_.c_str())) failed_ = true;
    if (!failed_) return base::Status::OK();
    platform::setLastError(failureError(kind));
    return platform::lastErrorStatus(path_.c_str());
  }

 private:
  FaultEnv* env_;
  std::string path_;
  bool failed_ = false;
};

// The file it wraps never learns of a failure and is removed, uncommitted,
// with this one.
class FaultReplacingFile : public platform::ReplacingFile {
 public:
  FaultReplacingFile(FaultEnv* env, std::unique_ptr<platform::ReplacingFile> file,
                     const char* path)
      : gate_(env, path), file_(std::move(file)) {}

  base::Status append(const char* data, size_t length) override {
    const base::Status passed = gate_.pass(Call::Append);
    return passed.ok() ? file_->append(data, length) : passed;
  }

  base::Status commit() override {
    const base::Status passed = gate_.pass(Call::Commit);
    return passed.ok() ? file_->commit() : passed;
  }

 private:
  WriteGate gate_;
  std::unique_ptr<platform::ReplacingFile> file_;
};

// A new file: its appends and its close.
class FaultNewFile : public platform::NewFile {
 public:
  FaultNewFile(FaultEnv* env, std::unique_ptr<platform::NewFile> file, const char* path)
      : gate_(env, path), file_(std::move(file)) {}

  base::Status append(const char* data, size_t length) override {
    const base::Status passed = gate_.pass(Call::Append);
    return passed.ok() ? file_->append(data, length) : passed;
  }

  base::Status close() override {
    const base::Status passed = gate_.pass(Call::Commit);
    const base::Status closed = file_->close();
    return passed.ok() ? closed : passed;
  }

 private:
  WriteGate gate_;
  std::unique_ptr<platform::NewFile> file_;
};

}  // namespace

const char* callName(Call kind) {
  static const char* const kNames[kCallKinds] = {
      "open for read", "read", "open for replace", "append", "commit", "remove", "create new",
      "make folder", "remove folder", "attributes",
      "list", "lock", "unlock",
      "registry read", "registry list", "registry write", "event report", "executable path",
      "clock",
      "allocate", "release",
  };
  return kNames[indexOf(kind)];
}

uint32_t failureError(Call kind) {
  switch (kind) {
    case Call::Read:
      return kErrorReadFault;
    case Call::Append:
    case Call::Commit:
      return kErrorDiskFull;
    case Call::EventReport:
      return kErrorLogFileFull;
    case Call::Allocate:
      return platform::kErrorNotEnoughMemory;
    case Call::Unlock:
    case Call::ExecutablePath:
    case Call::Release:
      return platform::kErrorInvalidHandle;
    case Call::Clock:
      return 0;
    default:
      return platform::kErrorAccessDenied;
  }
}

FaultEnv::FaultEnv(platform::Env* target)
    : EnvWrapper(target),
      registry_(this, &registry()),
      eventLog_(this, &eventLog()),
      registryInForce_(&registry_),
      eventLogInForce_(&eventLog_) {}

int FaultEnv::calls() const {
  return total_;
}

int FaultEnv::calls(Call kind) const {
  return counts_[indexOf(kind)];
}

void FaultEnv::failCall(int n) {
  failAt_ = n;
}

void FaultEnv::failCall(Call kind, int n) {
  failKindAt_[indexOf(kind)] = n;
}

void FaultEnv::failEvery(Call kind) {
  failAll_[indexOf(kind)] = true;
}

void FaultEnv::failPath(Call kind, const std::string& ending) {
  pathRules_.push_back({kind, ending});
}

int FaultEnv::faultsFired() const {
  return fired_;
}

void FaultEnv::crashAfter(Call kind, int n) {
  crashKind_ = kind;
  crashAt_ = n;
}

bool FaultEnv::crashed() const {
  return crashed_;
}

void FaultEnv::reset() {
  total_ = 0;
  for (int& count : counts_) count = 0;
  failAt_ = 0;
  for (int& at : failKindAt_) at = 0;
  for (bool& all : failAll_) all = false;
  pathRules_.clear();
  fired_ = 0;
  crashAt_ = 0;
  crashed_ = false;
}

bool FaultEnv::admit(Call kind, const char* path) {
  bool fail = false;
  {
    const int k = indexOf(kind);
    ++total_;
    ++counts_[k];
    if (crashed_) {
      fail = !survivesCrash(kind);
    } else {
      fail = total_ == failAt_ || counts_[k] == failKindAt_[k] || failAll_[k];
      for (const PathRule& rule : pathRules_) {
        if (rule.kind == kind && endsWith(path, rule.ending)) fail = true;
      }
      if (fail) {
        ++fired_;
      } else if (crashAt_ != 0 && kind == crashKind_ && counts_[k] == crashAt_) {
        crashed_ = true;  // this call still does its work
      }
    }
  }
  if (fail && setsLastError(kind)) platform::setLastError(failureError(kind));
  return !fail;
}

namespace {

// Opens through open once the double lets the call through, and wraps the
// file it gives.
template <typename Wrapped, typename File, typename Open>
base::Status openWrapped(FaultEnv* env, Call kind, const char* path, std::unique_ptr<File>* result,
                         Open open) {
  result->reset();
  if (!env->admit(kind, path)) return platform::lastErrorStatus(path);
  std::unique_ptr<File> file;
  const base::Status opened = open(&file);
  if (opened.ok()) result->reset(new Wrapped(env, std::move(file), path));
  return opened;
}

}  // namespace

base::Status FaultEnv::openSequentialFile(const char* path,
                                          std::unique_ptr<platform::SequentialFile>* result) {
  return openWrapped<FaultSequentialFile>(this, Call::OpenForRead, path, result, [&](auto* file) {
    return target()->openSequentialFile(path, file);
  });
}

base::Status FaultEnv::openReplacingFile(const char* path,
                                         std::unique_ptr<platform::ReplacingFile>* result,
                                         platform::NewFileWriters writers) {
  return openWrapped<FaultReplacingFile>(this, Call::OpenForReplace, path, result,
                                         [&](auto* file) {
                                           return target()->openReplacingFile(path, file, writers);
                                         });
}

base::Status FaultEnv::openReplacingSideFile(const char* path, const char* owner,
                                             std::unique_ptr<platform::ReplacingFile>* result) {
  return openWrapped<FaultReplacingFile>(this, Call::OpenForReplace, path, result,
                                         [&](auto* file) {
                                           return target()->openReplacingSideFile(path, owner, file);
                                         });
}

base::Status FaultEnv::removeAbandonedFiles(const char* const* targets, size_t count,
                                            std::vector<std::string>* removed) {
  // Removals of what a killed run left: once crashed, nothing more is done.
  const char* first = count > 0 ? targets[0] : nullptr;
  if (!admit(Call::Remove, first)) return platform::lastErrorStatus(first);
  return target()->removeAbandonedFiles(targets, count, removed);
}

base::Status FaultEnv::removeFile(const char* path) {
  if (!admit(Call::Remove, path)) return platform::lastErrorStatus(path);
  return target()->removeFile(path);
}

base::Status FaultEnv::openSequentialFileNoFollow(
    const char* path, std::unique_ptr<platform::SequentialFile>* result) {
  return openWrapped<FaultSequentialFile>(this, Call::OpenForRead, path, result, [&](auto* file) {
    return target()->openSequentialFileNoFollow(path, file);
  });
}

base::Status FaultEnv::openSideFileForReading(const char* path,
                                              std::unique_ptr<platform::SequentialFile>* result) {
  return openWrapped<FaultSequentialFile>(this, Call::OpenForRead, path, result, [&](auto* file) {
    return target()->openSideFileForReading(path, file);
  });
}

base::Status FaultEnv::createNewFile(const char* path, std::unique_ptr<platform::NewFile>* result) {
  return openWrapped<FaultNewFile>(this, Call::CreateNew, path, result, [&](auto* file) {
    return target()->createNewFile(path, file);
  });
}

base::Status FaultEnv::createDirectory(const char* path) {
  if (!admit(Call::MakeFolder, path)) return platform::lastErrorStatus(path);
  return target()->createDirectory(path);
}

base::Status FaultEnv::removeDirectory(const char* path) {
  if (!admit(Call::RemoveFolder, path)) return platform::lastErrorStatus(path);
  return target()->removeDirectory(path);
}

base::Status FaultEnv::stat(const char* path, platform::FileStat* data) {
  if (!admit(Call::Attributes, path)) return platform::lastErrorStatus(path);
  return target()->stat(path, data);
}

base::Status FaultEnv::fileIdentity(const char* path, platform::FileIdentity* id) {
  if (!admit(Call::Attributes, path)) return platform::lastErrorStatus(path);
  return target()->fileIdentity(path, id);
}

base::Status FaultEnv::listFolder(const char* folder, platform::FindDetail detail,
                                  platform::FolderEntries* entries) {
  if (!admit(Call::List, folder)) {
    entries->clear();
    return platform::lastErrorStatus(folder);
  }
  return target()->listFolder(folder, detail, entries);
}

base::Status FaultEnv::lockFile(const char* path, platform::FileLock* lock) {
  if (!admit(Call::Lock, path)) {
    *lock = nullptr;
    return platform::lastErrorStatus(path);
  }
  return target()->lockFile(path, lock);
}

base::Status FaultEnv::unlockFile(platform::FileLock lock) {
  const bool pass = admit(Call::Unlock);
  const base::Status result = target()->unlockFile(lock);
  return pass ? result : platform::lastErrorStatus("unlock");
}

winservices::RegistryRead FaultRegistry::readValue(const char* keyPath, const char* name,
                                                   size_t maxSize, uint32_t* type,
                                                   std::string* data) {
  winservices::RegistryRead read;
  if (!env_->admit(Call::RegRead, keyPath)) {
    read.keyResult = static_cast<long>(failureError(Call::RegRead));
    return read;
  }
  return target_->readValue(keyPath, name, maxSize, type, data);
}

winservices::RegistryRead FaultRegistry::listValues(const char* keyPath,
                                                    std::vector<std::string>* names) {
  winservices::RegistryRead read;
  if (!env_->admit(Call::RegList, keyPath)) {
    read.keyResult = static_cast<long>(failureError(Call::RegList));
    return read;
  }
  return target_->listValues(keyPath, names);
}

long FaultRegistry::writeValue(const char* keyPath, const char* name, uint32_t type,
                               const std::string& data) {
  if (!env_->admit(Call::RegWrite, keyPath)) return static_cast<long>(failureError(Call::RegWrite));
  return target_->writeValue(keyPath, name, type, data);
}

bool FaultEventLog::report(const char* source, uint16_t type, uint32_t eventId,
                           const std::vector<std::string>& strings) {
  if (!env_->admit(Call::EventReport)) return false;
  return target_->report(source, type, eventId, strings);
}

std::string FaultEventLog::executablePath() {
  if (!env_->admit(Call::ExecutablePath)) return std::string();
  return target_->executablePath();
}

long FaultEnv::clockMilliseconds() {
  if (!admit(Call::Clock)) return -1;  // what the C run-time's clock gives on failure
  return target()->clockMilliseconds();
}

void* FaultEnv::allocate(size_t size) {
  if (!admit(Call::Allocate)) return nullptr;
  return target()->allocate(size);
}

void FaultEnv::release(void* memory) {
  admit(Call::Release);
  target()->release(memory);
}

}  // namespace testsupport
