// Files kept in memory: while a MemoryFiles lives, every file of its
// session whose path begins with its folder is read, written, removed and
// locked in the process's memory, and every other call goes to the
// environment the session had before. A dictionary that is built only to
// be scored (the folds of a cross-validation) goes through the tool's own
// save and load this way, the cleanse of a full table included, and leaves
// no file behind.
#pragma once

#include <map>
#include <string>

#include "platform/env.h"
#include "procedures/session.h"

namespace util {

class MemoryFiles : public platform::EnvWrapper {
 public:
  // Layers the files over session's environment and puts them in its place.
  explicit MemoryFiles(Session& session);
  // Gives the session its environment back.
  ~MemoryFiles() override;
  MemoryFiles(const MemoryFiles&) = delete;
  MemoryFiles& operator=(const MemoryFiles&) = delete;

  // The folder whose files are kept in memory; it names no folder on disk.
  static const std::string& folder();
  // folder() + separator + name
  static std::string path(const std::string& name);

  // The files held now, by path.
  const std::map<std::string, std::string>& files() const { return files_; }

  base::Status openSequentialFile(const char* path,
                                  std::unique_ptr<platform::SequentialFile>* result) override;
  base::Status openReplacingFile(
      const char* path, std::unique_ptr<platform::ReplacingFile>* result,
      platform::NewFileWriters writers = platform::NewFileWriters::kAsUmaskAllows) override;
  base::Status openSequentialFileNoFollow(
      const char* path, std::unique_ptr<platform::SequentialFile>* result) override;
  base::Status openSideFileForReading(const char* path,
                                      std::unique_ptr<platform::SequentialFile>* result) override;
  base::Status openReplacingSideFile(const char* path, const char* owner,
                                     std::unique_ptr<platform::ReplacingFile>* result) override;
  base::Status removeAbandonedFiles(const char* const* targets, size_t count,
                                    std::vector<std::string>* removed) override;
  base::Status removeFile(const char* path) override;
  base::Status lockFile(const char* path, platform::FileLock* lock) override;
  base::Status unlockFile(platform::FileLock lock) override;

 private:
  static bool held(const char* path);

  std::map<std::string, std::string> files_;
  Session& session_;
};

}  // namespace util
