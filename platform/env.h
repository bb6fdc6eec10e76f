// The environment: files, folders and their listings, file locks, the
// clock and memory. The programs hand the operating system's own
// (Env::Default(), platform/env_posix.cpp, env_windows.cpp) down to the code
// that needs it; a test hands in a substitute, so that every failure path
// can be walked without touching the machine.
//
// Operations that can fail return a base::Status whose reason names the
// path and the system's error; each also leaves the Windows error number as
// the thread's last error (getLastError), which the messages of the tool's
// commands quote. Attribute bits and listings keep the Windows conventions,
// so that the code above reads the same on every platform.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/status.h"
#include "platform/platform_types.h"

namespace platform {

// A file read once from its start to its end.
class SequentialFile {
 public:
  virtual ~SequentialFile() = default;
  // Reads up to size bytes into buffer; *got is how many were read, 0 at
  // the end of the file.
  virtual base::Status read(char* buffer, size_t size, size_t* got) = 0;
};

// A new file written beside the one it is to replace. Destroying it without
// a successful commit removes what was written and leaves the target as it
// was.
class ReplacingFile {
 public:
  virtual ~ReplacingFile() = default;
  // Writes length bytes. Once a write has failed, every later call fails
  // too.
  virtual base::Status append(const char* data, size_t length) = 0;
  // Makes the written bytes durable and puts the file in place of its
  // target in one step, keeping the target's permissions (on POSIX also its
  // owner and group, where the caller may give them). A reader of the
  // target sees the old file or the new one, never a part of either. On
  // any failure the target is left as it was; a target that is by then
  // anything but a regular file, or is read-only, is such a failure.
  virtual base::Status commit() = 0;
};

// A file made new for this writer alone, written from its start. Nothing
// is made durable or put in place of anything: what is written is in the
// file as it goes. Destroying it without close closes it all the same.
class NewFile {
 public:
  virtual ~NewFile() = default;
  // Writes length bytes. Once a write has failed, every later call fails
  // too.
  virtual base::Status append(const char* data, size_t length) = 0;
  // Closes the file; a failure when what was written could not all be kept.
  virtual base::Status close() = 0;
};

// Who may write a file that a replacement makes new, where there is none
// to take permissions from (POSIX; Windows gives it its folder's).
enum class NewFileWriters {
  kAsUmaskAllows,  // 0666 less the umask, as any file the user makes
  kOwnerOnly,      // 0644 less the umask: the services' machine-wide files
};

class Env {
 public:
  virtual ~Env() = default;

  // The operating system's environment, which lives as long as the process.
  static Env* Default();

  // ---- Files
  //
  // Each open fills *result, or leaves it null with the failure.

  // Opens a file for reading. A failure when it cannot be opened or is a
  // folder; on POSIX also when it is anything else that is not a regular
  // file (a FIFO, a device, a socket), refused at once.
  virtual base::Status openSequentialFile(const char* path,
                                          std::unique_ptr<SequentialFile>* result) = 0;

  // Starts a new, exclusively created temporary file in the folder of path
  // that its commit puts in place of path. On POSIX a symbolic link is
  // followed: the file it leads to is replaced, in that file's folder, and
  // the link kept. A failure when the temporary file cannot be created, or
  // when path names something a save may not replace: a folder, and on
  // POSIX anything else that is not a regular file, or a read-only file
  // (its owner has no write permission). writers says who may write the
  // file when the commit makes it new.
  virtual base::Status openReplacingFile(
      const char* path, std::unique_ptr<ReplacingFile>* result,
      NewFileWriters writers = NewFileWriters::kAsUmaskAllows) = 0;

  // Creates a new file at path (CreateFileA with CREATE_NEW): never one
  // that is there already, whatever it is, so that no two writers share a
  // file and nothing is written over. A failure when something exists at
  // path (last-error 183 on POSIX, 80 on Windows) or the file cannot be
  // created.
  virtual base::Status createNewFile(const char* path, std::unique_ptr<NewFile>* result) = 0;

  // Removes a file (DeleteFileA). OK when no file is left at path,
  // including when there was none.
  virtual base::Status removeFile(const char* path) = 0;

  // As openSequentialFile, but a path whose last part is a symbolic link
  // (on Windows any reparse point) is refused, never followed (last-error
  // kErrorStoppedOnSymlink): for files in folders that someone else may
  // write, so that a link planted there cannot lead to a file they may not
  // read. For the same reason a file with other names too (hard links)
  // that another user than the folder's owner owns is refused
  // (kErrorHardLinked) where the system lets anyone link to any file
  // (Windows asks for the right to change the file's attributes).
  virtual base::Status openSequentialFileNoFollow(const char* path,
                                                  std::unique_ptr<SequentialFile>* result) = 0;

  // ---- Files beside a dictionary
  //
  // The lock, backups, digest record, cleanse copy and the temporary files
  // of their saves live in the dictionary's folder, which other users may
  // be able to write. They are never reached through a symbolic link: a
  // link planted at such a name would turn a run into a write (or a read)
  // anywhere the running user may go.

  // Opens a file beside a dictionary for reading, as
  // openSequentialFileNoFollow, except that a file with another name as
  // well (a hard link, last-error kErrorHardLinked) is refused too: the
  // tools make every side file under one name, so a second one was planted,
  // and may lead to a file its planter may not read.
  virtual base::Status openSideFileForReading(const char* path,
                                              std::unique_ptr<SequentialFile>* result) = 0;

  // Starts the replacement of a file beside a dictionary, as
  // openReplacingFile, except that a symbolic link at path is refused
  // (last-error kErrorStoppedOnSymlink) instead of followed, at the start
  // and again at the commit, and that the new file takes the owner, group
  // and permissions of the file at owner (the dictionary, found through its
  // links), so that a private dictionary has private side files; with no
  // file there, those a new file gets.
  virtual base::Status openReplacingSideFile(const char* path, const char* owner,
                                             std::unique_ptr<ReplacingFile>* result) = 0;

  // Removes the temporary files that saves of the given targets left
  // behind when their process was killed before it could remove them.
  // They are recognised by the names this environment gives them; the
  // caller holds the lock that every writer of those targets holds, so no
  // live save's file is among them. The names removed are added to
  // *removed. A failure when a folder of the targets cannot be listed.
  virtual base::Status removeAbandonedFiles(const char* const* targets, size_t count,
                                            std::vector<std::string>* removed) = 0;

  // ---- Folders and entries

  // Creates the folder path, whose parent folder must exist. A failure when
  // it cannot be created, and when anything exists at path already
  // (last-error 183), so that a caller that makes a folder of its own knows
  // no one else has it.
  virtual base::Status createDirectory(const char* path) = 0;
  // Removes the folder path, which must be empty. A failure when it cannot
  // be removed: missing, not a folder, not empty.
  virtual base::Status removeDirectory(const char* path) = 0;
  // Fills *stat with the attributes, size and time of last write of the
  // entry at path (a symbolic link's target on POSIX). NotFound when there
  // is none; a failure too when it cannot be looked at.
  virtual base::Status stat(const char* path, FileStat* stat) = 0;
  // Fills *id with the identity of the file or folder at path (a symbolic
  // link's target), the same for every path that leads to it. A failure
  // when there is none or it cannot be looked at.
  virtual base::Status fileIdentity(const char* path, FileIdentity* id) = 0;

  // ---- Folder listings (FindFirstFileA, FindNextFileA, FindClose)

  // Lists the folder into *entries as the file system lists it: "." first,
  // ".." second, then the other entries sorted by name with ASCII letters
  // folded to upper case. A failure when the folder does not exist, is not
  // a folder or cannot be read, and when the listing breaks off part way
  // (*entries then holds what was listed).
  virtual base::Status listFolder(const char* folder, FindDetail detail,
                                  FolderEntries* entries) = 0;

  // ---- Advisory file locks between processes

  // Takes an exclusive lock on the lock file path, creating the file when
  // it is missing; a symbolic link at path is refused (last-error
  // kErrorStoppedOnSymlink), never followed, and waits as long as another process holds it. A lock
  // file that may not be written, as one that another user's run created,
  // is locked all the same: reading it is enough. The lock keeps out only
  // processes that take it too, and goes with the process however that
  // ends. Since the holder removes the file when it lets go (unlockFile),
  // a process that waited on it may find it gone once it has the lock; it
  // then starts over with the file now at path, so that the lock it
  // returns is always on that file. *lock is the lock held, or null with a
  // failure when the file can neither be created nor opened, or cannot be
  // locked (last-error set too).
  virtual base::Status lockFile(const char* path, FileLock* lock) = 0;
  // Removes the lock file, still holding the lock, then releases the lock:
  // no file is left behind, and no process can lock one that is no longer
  // there. A file that may not be removed is left in place. A null lock is
  // ignored.
  virtual base::Status unlockFile(FileLock lock) = 0;

  // ---- Clock

  // Milliseconds since the process started (the C run-time's clock).
  virtual long clockMilliseconds() = 0;

  // ---- Memory

  // size bytes, or null when they cannot be had.
  virtual void* allocate(size_t size) = 0;
  // Gives back what allocate gave. Null is ignored.
  virtual void release(void* memory) = 0;
};

// The failure the thread's last-error code stands for, its reason naming
// subject: "subject: access denied (error 5)".
base::Status lastErrorStatus(const char* subject);

// An environment that hands every call to another: the base of substitutes
// that change a few calls and leave the rest to the real one.
class EnvWrapper : public Env {
 public:
  explicit EnvWrapper(Env* target) : target_(target) {}
  Env* target() const { return target_; }

  using Reader = std::unique_ptr<SequentialFile>;
  using Replacer = std::unique_ptr<ReplacingFile>;

  base::Status openSequentialFile(const char* path, Reader* result) override {
    return target_->openSequentialFile(path, result);
  }
  base::Status openReplacingFile(const char* path, Replacer* result,
                                 NewFileWriters writers = NewFileWriters::kAsUmaskAllows) override {
    return target_->openReplacingFile(path, result, writers);
  }
  base::Status createNewFile(const char* path, std::unique_ptr<NewFile>* result) override {
    return target_->createNewFile(path, result);
  }
  base::Status removeFile(const char* path) override { return target_->removeFile(path); }
  base::Status openSequentialFileNoFollow(const char* path, Reader* result) override {
    return target_->openSequentialFileNoFollow(path, result);
  }
  base::Status openSideFileForReading(const char* path, Reader* result) override {
    return target_->openSideFileForReading(path, result);
  }
  base::Status openReplacingSideFile(const char* path, const char* owner,
                                     Replacer* result) override {
    return target_->openReplacingSideFile(path, owner, result);
  }
  base::Status removeAbandonedFiles(const char* const* targets, size_t count,
                                    std::vector<std::string>* removed) override {
    return target_->removeAbandonedFiles(targets, count, removed);
  }
  base::Status createDirectory(const char* path) override { return target_->createDirectory(path); }
  base::Status removeDirectory(const char* path) override { return target_->removeDirectory(path); }
  base::Status stat(const char* path, FileStat* stat) override { return target_->stat(path, stat); }
  base::Status fileIdentity(const char* path, FileIdentity* id) override {
    return target_->fileIdentity(path, id);
  }
  base::Status listFolder(const char* folder, FindDetail detail,
                          FolderEntries* entries) override {
    return target_->listFolder(folder, detail, entries);
  }
  base::Status lockFile(const char* path, FileLock* lock) override {
    return target_->lockFile(path, lock);
  }
  base::Status unlockFile(FileLock lock) override { return target_->unlockFile(lock); }
  long clockMilliseconds() override { return target_->clockMilliseconds(); }
  void* allocate(size_t size) override { return target_->allocate(size); }
  void release(void* memory) override { target_->release(memory); }

 private:
  Env* target_;
};

}  // namespace platform
