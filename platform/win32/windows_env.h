// The operating system's environment on Windows: its files, listings,
// locks, clock and memory. Private to platform/win32;
// each method is defined in the unit of its service.
#pragma once

#include "platform/env.h"

namespace platform {
namespace win32 {

class WindowsEnv final : public Env {
 public:
  SequentialFile* openSequentialFile(const char* path) override;
  ReplacingFile* openReplacingFile(const char* path) override;
  NewFile* createNewFile(const char* path) override;
  bool removeFile(const char* path) override;
  ReplacingFile* openReplacingSideFile(const char* path, const char* owner) override;
  void removeAbandonedFiles(const char* const* targets, size_t count,
                            std::vector<std::string>* removed) override;
  SequentialFile* openSequentialFileNoFollow(const char* path) override;
  SequentialFile* openSideFileForReading(const char* path) override;
  bool createDirectory(const char* path) override;
  bool removeDirectory(const char* path) override;
  bool getFileAttributes(const char* path, FileAttributeData* data) override;
  bool fileIdentity(const char* path, FileIdentity* id) override;
  FindHandle findFirstFile(const char* pattern, FindData* data, FindDetail detail) override;
  bool findNextFile(FindHandle handle, FindData* data) override;
  void findClose(FindHandle handle) override;
  FileLock lockFile(const char* path) override;
  void unlockFile(FileLock lock) override;
  long clockMilliseconds() override;
  void* allocate(size_t size) override;
  void release(void* memory) override;
};

}  // namespace win32
}  // namespace platform
