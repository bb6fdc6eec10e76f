// The advisory lock beside a dictionary, and runs of the tool on one
// dictionary at the same time: the lock makes merges take turns, so none
// loses another's messages, even where the lock file is another user's or
// the dictionary's name leaves no room for the lock's; readers always load
// a whole dictionary. The runs as another user run a copy of the tool
// that user can reach, wherever the build lies.
#ifndef _WIN32

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/platform.h"
#include "tests/test_support.h"

namespace {

TEST(PlatformFileLock, ASecondProcessWaitsUntilTheLockIsReleased) {
  testsupport::ScopedTempDir dir;
  const std::string lockPath = dir.file("words.txt.lock");
  const std::string marker = dir.file("taken");
  // The child is made before the lock is taken: a child forked while the
  // lock is held would share it.
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t child = fork();
  if (child == 0) {
    close(ready[1]);
    char byte;
    if (read(ready[0], &byte, 1) != 1) _exit(1);
    platform::FileLock lock = nullptr;
    testsupport::env().lockFile(lockPath.c_str(), &lock);
    testsupport::writeFile(marker, lock != nullptr ? "locked" : "failed");
    testsupport::env().unlockFile(lock);
    _exit(0);
  }
  close(ready[0]);
  platform::FileLock held = nullptr;
  testsupport::env().lockFile(lockPath.c_str(), &held);
  ASSERT_NE(held, nullptr);
  ASSERT_EQ(write(ready[1], "x", 1), 1);
  close(ready[1]);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_FALSE(testsupport::fileExists(marker)) << "the lock did not keep the child out";
  testsupport::env().unlockFile(held);
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_EQ(testsupport::readFile(marker), "locked");
}

TEST(PlatformFileLock, ALockFileThatCannotBeCreatedFails) {
  testsupport::ScopedTempDir dir;
  platform::setLastError(0);
  platform::FileLock lock = nullptr;
  const base::Status missing =
      testsupport::env().lockFile(dir.file("missing/words.txt.lock").c_str(), &lock);
  EXPECT_TRUE(missing.isNotFound()) << missing.toString();
  EXPECT_NE(missing.reason().find("missing/words.txt.lock"), std::string::npos);
  EXPECT_EQ(lock, nullptr);
  EXPECT_NE(platform::getLastError(), 0u);
  EXPECT_FALSE(testsupport::env().lockFile("", &lock).ok());
  EXPECT_EQ(lock, nullptr);
  EXPECT_TRUE(testsupport::env().unlockFile(nullptr).ok());
}

// The user the tests run the lock as when it is someone else's: "nobody".
constexpr uid_t kOtherUser = 65534;
constexpr gid_t kOtherGroup = 65534;

// Lets everyone into the folder and through it, as a folder shared by the
// administrators who run the tool must be.
void shareFolder(const std::string& path) {
  ASSERT_EQ(chmod(path.c_str(), 0777), 0);
}

// A lock file an earlier run of another user left behind: mode 0644 and
// owned by root when the tests run as root, whom file modes hold back in
// nothing, so that the runs below are made as another user; read-only
// (0444) and this user's otherwise, which keeps a writing open out as well.
void leaveForeignLockFile(const std::string& path) {
  testsupport::writeFile(path, "");
  ASSERT_EQ(chmod(path.c_str(), geteuid() == 0 ? 0644 : 0444), 0);
}

// In a child process: becomes the other user when running as root, runs
// body and ends with its result as the exit status.
int runInChildAsOtherUser(const std::function<int()>& body) {
  const pid_t child = fork();
  if (child == 0) {
    if (geteuid() == 0 && (setgid(kOtherGroup) != 0 || setuid(kOtherUser) != 0)) _exit(100);
    _exit(body());
  }
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(PlatformFileLock, ALockFileThatMayNotBeWrittenIsLockedAllTheSame) {
  testsupport::ScopedTempDir dir;
  shareFolder(dir.path());
  const std::string lockPath = dir.file(".words.txt.lock");
  leaveForeignLockFile(lockPath);
  // flock needs only an open descriptor, which reading gives.
  EXPECT_EQ(runInChildAsOtherUser([&] {
              platform::FileLock lock = nullptr;
              testsupport::env().lockFile(lockPath.c_str(), &lock);
              if (lock == nullptr) return 1;
              testsupport::env().unlockFile(lock);
              return 0;
            }),
            0);
}

TEST(PlatformFileLock, UnlockRemovesTheFileAndAWaiterLocksTheOneNowThere) {
  testsupport::ScopedTempDir dir;
  const std::string lockPath = dir.file(".words.txt.lock");
  const std::string inside = dir.file("inside");
  const std::string outside = dir.file("outside");
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t child = fork();
  if (child == 0) {
    close(ready[1]);
    char byte;
    if (read(ready[0], &byte, 1) != 1) _exit(1);
    // Opens the file the parent holds and waits on it.
    platform::FileLock lock = nullptr;
    testsupport::env().lockFile(lockPath.c_str(), &lock);
    if (lock == nullptr) _exit(1);
    testsupport::writeFile(inside, "");
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    testsupport::writeFile(outside, "");
    testsupport::env().unlockFile(lock);
    _exit(0);
  }
  close(ready[0]);
  platform::FileLock held = nullptr;
  testsupport::env().lockFile(lockPath.c_str(), &held);
  ASSERT_NE(held, nullptr);
  ASSERT_EQ(write(ready[1], "x", 1), 1);
  close(ready[1]);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  testsupport::env().unlockFile(held);
  while (!testsupport::fileExists(inside) && waitpid(child, nullptr, WNOHANG) == 0) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // The child took the lock on the file the parent removed, and had to
  // start over on a new one: a lock taken now must wait for the child.
  platform::FileLock again = nullptr;
  testsupport::env().lockFile(lockPath.c_str(), &again);
  ASSERT_NE(again, nullptr);
  EXPECT_TRUE(testsupport::fileExists(outside)) << "two processes held the lock at once";
  testsupport::env().unlockFile(again);
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_FALSE(testsupport::fileExists(lockPath)) << "the lock file is left behind";
}

// "Dictionary Size: N tokens" of a load, or -1 when the output has none.
long loadedSize(const std::string& output) {
  const std::string marker = "Dictionary Size: ";
  const size_t at = output.find(marker);
  if (at == std::string::npos) return -1;
  return std::atol(output.c_str() + at + marker.size());
}

TEST(ConcurrentRunsTest, MergesTakeTurnsAndReadersSeeWholeDictionaries) {
  testsupport::ScopedTempDir dir;
  testsupport::ScopedHostDir host;
  const std::string path = dir.file("words.txt");
  // A base dictionary big enough that a save takes a while.
  const int baseRows = 30000;
  std::string base = "Token\t100\t200\n";
  char row[64];
  for (int i = 0; i < baseRows; ++i) {
    std::snprintf(row, sizeof row, "base%06d\t%d\t%d\n", i, i % 7, i % 5);
    base += row;
  }
  testsupport::writeFile(path, base);

  // Eight pairs of folders of 2 spam and 1 ham message; every folder's
  // words are its own, so each merge adds the same number of new tokens.
  const int merges = 8;
  std::vector<std::string> spamFolders;
  std::vector<std::string> hamFolders;
  for (int m = 0; m < merges; ++m) {
    const std::string tag = "run" + std::to_string(m);
    spamFolders.push_back(dir.file("spam" + std::to_string(m)));
    hamFolders.push_back(dir.file("ham" + std::to_string(m)));
    testsupport::makeDir(spamFolders.back());
    testsupport::makeDir(hamFolders.back());
    testsupport::writeFile(spamFolders.back() + "/a.eml",
                           "Subject: " + tag + "pills\n\n" + tag + "cheap " + tag + "offer\n");
    testsupport::writeFile(spamFolders.back() + "/b.eml",
                           "Subject: " + tag + "prize\n\n" + tag + "winner " + tag + "claim\n");
    testsupport::writeFile(hamFolders.back() + "/c.eml",
                           "Subject: " + tag + "agenda\n\n" + tag + "meeting " + tag + "notes\n");
  }
  const std::string alone = dir.file("alone.txt");
  testsupport::runTool({"-m", alone, spamFolders[0], hamFolders[0]}, host.path());
  const std::string aloneText = testsupport::readFile(alone);
  const int tokensPerMerge =
      static_cast<int>(std::count(aloneText.begin(), aloneText.end(), '\n')) - 1;
  ASSERT_GT(tokensPerMerge, 0);
  // Every size a complete dictionary can have: the base and any number of
  // the merges in.
  std::set<long> sizes;
  for (int m = 0; m <= merges; ++m) sizes.insert(baseRows + m * tokensPerMerge);

  std::atomic<bool> merging{true};
  std::vector<long> seen;
  std::thread reader([&] {
    while (merging) seen.push_back(loadedSize(testsupport::runTool({"-s", path, path}, host.path())));
  });
  std::vector<std::thread> runs;
  for (int m = 0; m < merges; ++m) {
    runs.emplace_back([&, m] { testsupport::runTool({"-m", path, spamFolders[m], hamFolders[m]}, host.path()); });
  }
  for (std::thread& run : runs) run.join();
  merging = false;
  reader.join();

  const std::string merged = testsupport::readFile(path);
  EXPECT_EQ(merged.compare(0, 14, "Token\t116\t208\n"), 0) << merged.substr(0, 20);
  EXPECT_EQ(loadedSize(testsupport::runTool({"-s", path, path}, host.path())),
            baseRows + merges * tokensPerMerge);
  ASSERT_FALSE(seen.empty());
  for (long size : seen) EXPECT_EQ(sizes.count(size), 1u) << "a reader loaded " << size << " tokens";
  RecordProperty("readerLoads", static_cast<int>(seen.size()));
}

// A copy of the built tool that the other user can run, in a folder of its
// own under the temporary folder, removed with the object: the build may
// lie where that user cannot reach it (a checkout under /root, mode 0700).
// path() is empty, and why() says why, when the other user cannot run the
// copy or reach the folder the runs share.
class ToolForOtherUser {
 public:
  explicit ToolForOtherUser(const std::string& sharedFolder) {
    const std::string copy = dir_.file("cvspamcmd");
    std::error_code error;
    if (chmod(dir_.path().c_str(), 0755) != 0 ||
        !std::filesystem::copy_file(CVSPAM_BINARY, copy, error) ||
        chmod(copy.c_str(), 0755) != 0) {
      why_ = std::string("cannot copy ") + CVSPAM_BINARY + " to " + copy;
      return;
    }
    const int reached = runInChildAsOtherUser([&] {
      if (access(copy.c_str(), X_OK) != 0) return 1;
      return access(sharedFolder.c_str(), W_OK | X_OK) != 0 ? 2 : 0;
    });
    if (reached != 0) {
      why_ = "user " + std::to_string(kOtherUser) + " cannot " +
             (reached == 1 ? "run " + copy : "write to " + sharedFolder) +
             ": the temporary folder is not open to other users";
      return;
    }
    path_ = copy;
  }

  const std::string& path() const { return path_; }
  const std::string& why() const { return why_; }

 private:
  testsupport::ScopedTempDir dir_;
  std::string path_;
  std::string why_;
};

// Starts the tool at binary with args in a child process, as the other
// user when asked and running as root, with its standard output going to
// the file output. Returns the child's id.
pid_t startTool(const std::string& binary, const std::vector<std::string>& args,
                const std::string& hostDir, const std::string& output, bool asOtherUser) {
  std::vector<std::string> words{binary};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  std::string host = "CVSPAM_HOST_DIR=" + hostDir;
  char* envp[] = {host.data(), nullptr};
  const int fd = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return -1;
  const pid_t child = fork();
  if (child == 0) {
    if (dup2(fd, 1) < 0) _exit(127);
    if (asOtherUser && geteuid() == 0 && (setgid(kOtherGroup) != 0 || setuid(kOtherUser) != 0)) {
      _exit(126);
    }
    execve(argv[0], argv.data(), envp);
    _exit(127);
  }
  close(fd);
  return child;
}

// Merges started together where a lock was once skipped for good: a lock
// file that another user's earlier run left behind, and a dictionary name
// too long to have ".lock" added. Every merge must wait its turn, so that
// none of the messages is lost.
TEST(ConcurrentRunsTest, MergesTakeTurnsWhereTheLockWasOnceSkipped) {
  struct Case {
    const char* name;
    std::string dictionaryName;
    bool foreignLockFile;
  };
  const Case cases[] = {
      // 253 bytes: a name of up to 255 fits a folder entry.
      {"long name", std::string(249, 'w') + ".txt", false},
      {"lock file of another user", "words.txt", true},
  };
  const int merges = 6;
  const int perSide = 10;  // spam and ham messages of each merge
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::ScopedTempDir dir;
    testsupport::ScopedHostDir host;
    shareFolder(dir.path());
    // The runs as another user need a tool and a folder that user can reach.
    std::string binary = CVSPAM_BINARY;
    std::unique_ptr<ToolForOtherUser> tool;
    if (c.foreignLockFile && geteuid() == 0) {
      tool = std::make_unique<ToolForOtherUser>(dir.path());
      if (tool->path().empty()) GTEST_SKIP() << "skipped the runs as another user: " << tool->why();
      binary = tool->path();
    }
    const std::string path = dir.file(c.dictionaryName);
    std::set<std::string> before;
    if (c.foreignLockFile) {
      // Where runs of this tool have kept their lock files.
      for (const std::string& name : {c.dictionaryName + ".lock", "." + c.dictionaryName + ".lock"}) {
        leaveForeignLockFile(dir.file(name));
        before.insert(name);
      }
    }
    // A base dictionary big enough that a load and a save take a while.
    std::string base = "Token\t0\t0\n";
    char row[64];
    for (int i = 0; i < 20000; ++i) {
      std::snprintf(row, sizeof row, "base%06d\t%d\t%d\n", i, 1 + i % 7, 1 + i % 5);
      base += row;
    }
    testsupport::writeFile(path, base);
    before.insert(c.dictionaryName);
    for (int m = 0; m < merges; ++m) {
      for (const char* side : {"spam", "ham"}) {
        const std::string folder = dir.file(side + std::to_string(m));
        testsupport::makeDir(folder);
        before.insert(side + std::to_string(m));
        for (int i = 0; i < perSide; ++i) {
          const std::string tag = side + std::to_string(m) + "x" + std::to_string(i);
          testsupport::writeFile(folder + "/" + std::to_string(i) + ".eml",
                                 "Subject: " + tag + "a\n\n" + tag + "b " + tag + "c\n");
        }
      }
    }
    std::vector<pid_t> children;
    for (int m = 0; m < merges; ++m) {
      children.push_back(startTool(binary, {"-m", path, dir.file("spam" + std::to_string(m)),
                                    dir.file("ham" + std::to_string(m))},
                                   host.path(), host.path() + "/out" + std::to_string(m),
                                   c.foreignLockFile));
      ASSERT_GT(children.back(), 0);
    }
    for (pid_t child : children) waitpid(child, nullptr, 0);
    for (int m = 0; m < merges; ++m) {
      const std::string output = testsupport::readFile(host.path() + "/out" + std::to_string(m));
      EXPECT_NE(output.find("\nDictionary Released.\n"), std::string::npos) << output;
      EXPECT_EQ(output.find("Dictionary not locked"), std::string::npos) << output;
    }
    const std::string merged = testsupport::readFile(path);
    const std::string totals = "Token\t" + std::to_string(merges * perSide) + "\t" +
                               std::to_string(merges * perSide) + "\n";
    EXPECT_EQ(merged.compare(0, totals.size(), totals), 0) << merged.substr(0, 20);
    // The lock file is gone; the one at the name of the old lock is left
    // alone.
    std::set<std::string> after;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
      after.insert(entry.path().filename().string());
    }
    if (c.foreignLockFile) before.erase("." + c.dictionaryName + ".lock");
    EXPECT_EQ(after, before);
  }
}

}  // namespace

#endif  // _WIN32
