// A test double of the environment that counts the calls made through it,
// fails the ones a test chooses, and can stop a run's effect on the machine
// right after a chosen call, as a crash there would.
//
// Handed to the code under test (directly, or to the test session and the
// in-process runs with testsupport::ScopedEnv), it hands every call it lets
// through to the environment it wraps (the operating system's by default),
// and the registry and event log calls to those in force when it was made,
// so a test sees real files and a real registry up to the point where a
// fault is injected. The files it opens come back wrapped, so their reads,
// appends and commits are counted and can fail too.
//
// A failed call does what the operating system does when that call fails:
// it returns a failure (no file), or -1 or an error number, as the call's
// contract in platform/env.h says, and sets the last-error code to the
// Windows error number of failureError(). Nothing of it reaches the
// wrapped environment, except for the calls that give something back
// (unlocking, releasing memory), which still give it back and then report the failure where
// their result can carry one.
//
// A test that fails one message file among many names it by its path
// (failPath) rather than by its place among the opens.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/env.h"
#include "winservices/event_log.h"
#include "tests/test_support.h"
#include "winservices/registry.h"

namespace testsupport {

class FaultEnv;

// The kinds of call the double tells apart.
enum class Call {
  OpenForRead,     // openSequentialFile, openSequentialFileNoFollow, openSideFileForReading
  Read,            // SequentialFile::read
  OpenForReplace,  // openReplacingFile, openReplacingSideFile
  Append,          // ReplacingFile::append
  Commit,          // ReplacingFile::commit
  Remove,          // removeFile, removeAbandonedFiles
  CreateNew,       // createNewFile; its appends count as Append, its close as Commit
  MakeFolder,      // createDirectory
  RemoveFolder,    // removeDirectory
  Attributes,      // stat and fileIdentity
  List,            // listFolder
  Lock,
  Unlock,
  RegRead,         // Registry::readValue, and the reads built on it
  RegList,         // Registry::listValues
  RegWrite,        // Registry::writeValue, and writeDword
  EventReport,     // EventLog::report
  ExecutablePath,  // EventLog::executablePath
  Clock,
  Allocate,
  Release,
};
constexpr int kCallKinds = static_cast<int>(Call::Release) + 1;

// "append", "open for read", ...: the kind as test output names it.
const char* callName(Call kind);

// The Windows error number a failed call of the kind leaves as the last
// error (or, for the registry, gives as its result): 5 (access denied) for
// opening and removing files, for locks, searches and the registry, 112
// (disk full) for appends and commits, 30 (read fault) for reads, 1502
// (event log full) for reports, 8 (not enough memory) for allocations, 6
// (invalid handle) for the calls that give something back and for the
// executable's path.
uint32_t failureError(Call kind);

// The registry and the event log as the double passes their calls.
class FaultRegistry : public winservices::Registry {
 public:
  FaultRegistry(FaultEnv* env, winservices::Registry* target) : env_(env), target_(target) {}
  winservices::RegistryRead readValue(const char* keyPath, const char* name, size_t maxSize,
                                      uint32_t* type, std::string* data) override;
  winservices::RegistryRead listValues(const char* keyPath,
                                       std::vector<std::string>* names) override;
  long writeValue(const char* keyPath, const char* name, uint32_t type,
                  const std::string& data) override;

 private:
  FaultEnv* env_;
  winservices::Registry* target_;
};

class FaultEventLog : public winservices::EventLog {
 public:
  FaultEventLog(FaultEnv* env, winservices::EventLog* target) : env_(env), target_(target) {}
  bool report(const char* source, uint16_t type, uint32_t eventId,
              const std::vector<std::string>& strings) override;
  std::string executablePath() override;

 private:
  FaultEnv* env_;
  winservices::EventLog* target_;
};

// From its construction to its destruction the double stands in for the
// registry and the event log too, so that their calls are counted and
// failed with the environment's.
class FaultEnv : public platform::EnvWrapper {
 public:
  explicit FaultEnv(platform::Env* target = platform::Env::Default());
  FaultEnv(const FaultEnv&) = delete;
  FaultEnv& operator=(const FaultEnv&) = delete;

  // ---- Counting. Every call counts, whether it failed or not.

  int calls() const;
  int calls(Call kind) const;

  // ---- Failing. Each rule holds until reset().

  // Fails the nth call (1 = the first) of any kind.
  void failCall(int n);
  // Fails the nth call of kind.
  void failCall(Call kind, int n);
  // Fails every call of kind.
  void failEvery(Call kind);
  // Fails every call of kind whose path (file, folder or key path)
  // ends with ending.
  void failPath(Call kind, const std::string& ending);
  // The calls a rule has failed so far.
  int faultsFired() const;

  // ---- Crashing.

  // Takes the process to have died right after the nth call of kind: that
  // call does its work, and from then on nothing reaches the machine. Every
  // later call fails (so a replacing file written before the crash is never
  // put in place and its target keeps what it held), except that the clock
  // and memory keep working and whatever was opened is still given back,
  // so the code runs on to its end without touching a file. The temporary
  // file a real crash would leave behind is removed as an abandoned one is.
  void crashAfter(Call kind, int n);
  // True once the crash point has been passed.
  bool crashed() const;

  // Forgets the counts, the rules and the crash.
  void reset();

  // ---- The environment.

  base::Status openSequentialFile(const char* path,
                                  std::unique_ptr<platform::SequentialFile>* result) override;
  base::Status openReplacingFile(
      const char* path, std::unique_ptr<platform::ReplacingFile>* result,
      platform::NewFileWriters writers = platform::NewFileWriters::kAsUmaskAllows) override;
  base::Status createNewFile(const char* path, std::unique_ptr<platform::NewFile>* result) override;
  base::Status openReplacingSideFile(const char* path, const char* owner,
                                     std::unique_ptr<platform::ReplacingFile>* result) override;
  base::Status removeAbandonedFiles(const char* const* targets, size_t count,
                                    std::vector<std::string>* removed) override;
  base::Status removeFile(const char* path) override;
  base::Status openSequentialFileNoFollow(
      const char* path, std::unique_ptr<platform::SequentialFile>* result) override;
  base::Status openSideFileForReading(const char* path,
                                      std::unique_ptr<platform::SequentialFile>* result) override;
  base::Status createDirectory(const char* path) override;
  base::Status removeDirectory(const char* path) override;
  base::Status stat(const char* path, platform::FileStat* data) override;
  base::Status fileIdentity(const char* path, platform::FileIdentity* id) override;
  base::Status listFolder(const char* folder, platform::FindDetail detail,
                          platform::FolderEntries* entries) override;
  base::Status lockFile(const char* path, platform::FileLock* lock) override;
  base::Status unlockFile(platform::FileLock lock) override;
  long clockMilliseconds() override;
  void* allocate(size_t size) override;
  void release(void* memory) override;

  // Counts a call of kind on path (null where the call names none) and
  // decides it: true lets it through; false fails it, with the last error
  // set. Used by the files the double hands out.
  bool admit(Call kind, const char* path = nullptr);

 private:
  struct PathRule {
    Call kind;
    std::string ending;
  };

  int total_ = 0;
  int counts_[kCallKinds] = {};
  int failAt_ = 0;                   // overall call number to fail, 0: none
  int failKindAt_[kCallKinds] = {};  // per kind, 0: none
  bool failAll_[kCallKinds] = {};
  std::vector<PathRule> pathRules_;
  int fired_ = 0;
  Call crashKind_ = Call::OpenForRead;
  int crashAt_ = 0;  // 0: no crash planned
  bool crashed_ = false;
  FaultRegistry registry_;
  FaultEventLog eventLog_;
  ScopedRegistry registryInForce_;
  ScopedEventLog eventLogInForce_;
};

}  // namespace testsupport
