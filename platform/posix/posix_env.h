// The operating system's environment on POSIX: the stand-in for the Windows
// services, its files, listings, locks, registry, event log, clock and
// memory. Private to platform/posix and the tests of the stand-in; each
// method is defined in the unit of its service.
#pragma once

#include <sys/types.h>

#include "platform/env.h"

namespace platform {
namespace posix {

class PosixEnv final : public Env {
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
  // As openReplacingFile, and a commit that makes a new file (nothing to
  // replace yet) gives it newFileMode less the umask: 0666 for the files the
  // tool's text streams make, less for the stand-in's own files.
  ReplacingFile* openReplacingFile(const char* path, mode_t newFileMode);
  FindHandle findFirstFile(const char* pattern, FindData* data, FindDetail detail) override;
  bool findNextFile(FindHandle handle, FindData* data) override;
  void findClose(FindHandle handle) override;
  FileLock lockFile(const char* path) override;
  void unlockFile(FileLock lock) override;
  long regOpenKey(RegHive hive, const char* path, uint32_t access, RegKey* key) override;
  long regCreateKey(RegHive hive, const char* path, uint32_t access, RegKey* key) override;
  long regQueryValue(RegKey key, const char* name, uint32_t* type, uint8_t* data,
                     uint32_t* size) override;
  long regSetValue(RegKey key, const char* name, uint32_t type, const uint8_t* data,
                   uint32_t size) override;
  long regCloseKey(RegKey key) override;
  long regEnumValue(RegKey key, uint32_t index, char* name, uint32_t* nameSize) override;
  EventSource registerEventSource(const char* server, const char* sourceName) override;
  bool reportEvent(EventSource source, uint16_t type, uint16_t category, uint32_t eventId,
                   uint16_t stringCount, const char* const* strings) override;
  bool deregisterEventSource(EventSource source) override;
  uint32_t getModuleFileName(char* buffer, uint32_t size) override;
  long clockMilliseconds() override;
  void* allocate(size_t size) override;
  void release(void* memory) override;
};

// Makes this process forget what it read of registry.reg, so that the next
// registry call reads the file again, as the first call of a new process
// does. For the tests and the fuzz targets, which change the file between
// calls that stand for separate runs of the tool.
void forgetRegistryFile();

}  // namespace posix
}  // namespace platform
