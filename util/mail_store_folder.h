// Mail stores read as folders of message files without writing any: while
// a MailStoreFolders lives, each mail store added to it is a folder
// that exists only in the process, whose files "000001.eml",
// "000002.eml"... are the store's messages in its order, as import would
// write them. The core's training, scoring and listing read them through
// the session's environment like any folder; nothing is made beside the
// dictionary, so nothing can be swapped for a link meanwhile or left
// behind by a run that is stopped. Every path outside these folders goes
// to the environment the session had before.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/env.h"
#include "procedures/session.h"
#include "util/mail_store.h"

namespace util {

class MailStoreFolders : public platform::EnvWrapper {
 public:
  // Layers the folders over session's environment and puts them in its
  // place.
  explicit MailStoreFolders(Session& session);
  // Gives the session its environment back.
  ~MailStoreFolders() override;
  MailStoreFolders(const MailStoreFolders&) = delete;
  MailStoreFolders& operator=(const MailStoreFolders&) = delete;

  // A folder of the messages of the mbox at path, found where they lie by
  // scanMboxFile; its path, which names nothing on disk. name tells the
  // folders apart ("spam", "ham").
  std::string addMbox(const std::string& name, const std::string& path,
                      std::vector<MboxMessage> messages);
  // A folder of the message files at paths (a Maildir's, as listMaildir
  // gives them), each read without following a link.
  std::string addFiles(const std::string& name, std::vector<std::string> paths);

  // True when path is in one of the folders, or is one.
  bool held(const char* path) const;

  base::Status openSequentialFile(const char* path,
                                  std::unique_ptr<platform::SequentialFile>* result) override;
  base::Status openSequentialFileNoFollow(
      const char* path, std::unique_ptr<platform::SequentialFile>* result) override;
  base::Status openReplacingFile(
      const char* path, std::unique_ptr<platform::ReplacingFile>* result,
      platform::NewFileWriters writers = platform::NewFileWriters::kAsUmaskAllows) override;
  base::Status createNewFile(const char* path, std::unique_ptr<platform::NewFile>* result) override;
  base::Status removeFile(const char* path) override;
  base::Status createDirectory(const char* path) override;
  base::Status removeDirectory(const char* path) override;
  base::Status stat(const char* path, platform::FileStat* data) override;
  base::Status fileIdentity(const char* path, platform::FileIdentity* id) override;
  base::Status listFolder(const char* path, platform::FindDetail detail,
                          platform::FolderEntries* entries) override;
  base::Status lockFile(const char* path, platform::FileLock* lock) override;

 private:
  struct Folder;

  // The folder path names, or that one of its files names (*index), or null.
  Folder* find(const char* path, long* index) const;
  std::string add(const std::string& name, std::unique_ptr<Folder> folder);

  std::vector<std::unique_ptr<Folder>> folders_;
  Session& session_;
};

}  // namespace util
