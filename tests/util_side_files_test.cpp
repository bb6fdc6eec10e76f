// The files kept beside a dictionary by cvspamutil's writing commands and by
// cvspamcmd: backups, the digest record, the lock. Whoever may write the
// dictionary's folder must not be able to turn a run into a write or a read
// elsewhere; a run that fails changes no backup; every such file is read
// and written under the dictionary's lock, and takes the dictionary's
// permissions.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#ifndef _WIN32
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "dictionary/storage.h"
#include "platform/platform.h"
#include "tests/fault_env.h"
#include "tests/test_support.h"

namespace {

using testsupport::Call;
using testsupport::fileExists;
using testsupport::makeDir;
using testsupport::namesIn;
using testsupport::readBytes;
using testsupport::runUtilityInProcess;
using testsupport::writeFile;

std::string sample(const std::string& relative) {
  return readBytes(testsupport::sourceDir() + "/samples/" + relative);
}

// Folders of training mail (spam and ham, then more-spam and more-ham with
// other messages) and a folder for dictionaries.
class SideFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* kind : {"spam", "ham"}) {
      makeDir(dir_.file(kind));
      makeDir(dir_.file(std::string("more-") + kind));
      for (int n = 1; n <= 12; ++n) {
        char name[32];
        std::snprintf(name, sizeof name, "%s-%03d.eml", kind, n);
        const std::string folder = n <= 6 ? kind : std::string("more-") + kind;
        writeFile(dir_.file(folder + "/" + name), sample(std::string(kind) + "/" + name));
      }
    }
    makeDir(dir_.file("dicts"));
  }

  std::string path(const std::string& name) const { return dir_.file(name); }
  std::string dict() const { return dir_.file("dicts/prod.txt"); }
  std::string side(const std::string& suffix) const { return dir_.file("dicts/.prod.txt" + suffix); }

  testsupport::UtilityRun train(std::vector<std::string> args) {
    args.insert(args.begin(), "train");
    return runUtilityInProcess(args);
  }
  // prod.txt trained three times, so that it has backups 1 and 2.
  void trainThrice(const std::string& keep = "3") {
    ASSERT_EQ(train({"--create", dict(), path("spam"), path("ham")}).status, 0);
    ASSERT_EQ(train({"--merge", "--keep", keep, dict(), path("more-spam"), path("more-ham")}).status,
              0);
    ASSERT_EQ(train({"--create", "--force", "--keep", keep, dict(), path("more-spam"),
                     path("ham")})
                  .status,
              0);
  }

  testsupport::ScopedHostDir host_;
  testsupport::ScopedTempDir dir_;
};

// The side files of two dictionaries whose names differ by what one side
// file's suffix adds are still apart: "prod.txt.1" and backup 1 of
// "prod.txt" share no digest record.
TEST(SideFileNames, NoDictionaryHasAnotherOnesSideFiles) {
  const char* const names[] = {"prod.txt", "prod.txt.1", "prod.txt.lock", "prod.txt.digests",
                               "prod.txt.cleanse", "prod.txt.1~digests", "prod.txt.12",
                               "prod.txt.learned", "prod.txt.1~learned", "prod.txt.1~"};
  std::set<std::string> seen;
  for (const char* name : names) {
    const std::string path = std::string("dicts/") + name;
    std::vector<std::string> sides = {sideFilePath(path.c_str(), SideFile::Lock),
                                      sideFilePath(path.c_str(), SideFile::Cleanse),
                                      sideFilePath(path.c_str(), SideFile::Digests),
                                      sideFilePath(path.c_str(), SideFile::Learned)};
    for (int number = 1; number <= kMostBackups; ++number) {
      sides.push_back(sideFilePath(path.c_str(), SideFile::Backup, number));
      sides.push_back(sideFilePath(path.c_str(), SideFile::BackupDigests, number));
      sides.push_back(sideFilePath(path.c_str(), SideFile::BackupLearned, number));
    }
    for (const std::string& side : sides) {
      EXPECT_TRUE(seen.insert(side).second) << side << " is a side file of two dictionaries";
    }
  }
}

// A name too long for a side file's name is shortened with a hash of it;
// a dictionary named as that shortened form has side files of its own.
TEST(SideFileNames, AShortenedNameIsNoOtherDictionarysName) {
  std::string accented(101, 'z');
  for (int i = 0; i < 80; ++i) accented += "\xc3\xa9";
  for (const std::string& longName : {std::string(250, 'x') + ".txt", accented}) {
    struct Kind {
      SideFile kind;
      int number;
      const char* suffix;
    };
    for (const Kind& k : {Kind{SideFile::Lock, 0, ".lock"}, Kind{SideFile::Digests, 0, ".digests"},
                          Kind{SideFile::Backup, 1, ".1"},
                          Kind{SideFile::BackupDigests, 12, ".12~digests"},
                          Kind{SideFile::BackupLearned, 12, ".12~learned"}}) {
      const std::string side = sideFilePath(("dicts/" + longName).c_str(), k.kind, k.number);
      ASSERT_EQ(side.rfind("dicts/.", 0), 0u) << side;
      EXPECT_LE(side.size() - 6, 255u);
      const std::string ending = k.suffix;
      ASSERT_EQ(side.compare(side.size() - ending.size(), ending.size(), ending), 0) << side;
      // The dictionary whose plain side file this would be.
      const std::string other = side.substr(7, side.size() - 7 - ending.size());
      if (other == longName) continue;
      EXPECT_NE(sideFilePath(("dicts/" + other).c_str(), k.kind, k.number), side)
          << longName.size() << " and " << other.size() << " bytes, " << ending;
    }
  }
}

// A restore or a training whose dictionary cannot be written changes no
// backup: trying it again puts back what was asked for.
TEST_F(SideFilesTest, AFailedRunMovesNoBackup) {
  trainThrice();
  const std::string first = readBytes(side(".1"));
  const std::string second = readBytes(side(".2"));
  const std::string current = readBytes(dict());
  {
    testsupport::FaultEnv env;
    env.failPath(Call::Commit, "/prod.txt");
    testsupport::ScopedEnv scoped(&env);
    EXPECT_EQ(runUtilityInProcess({"restore", dict(), "2"}).status, 1);
    EXPECT_EQ(train({"--merge", "--force", dict(), path("spam"), path("ham")}).status, 1);
  }
  EXPECT_EQ(readBytes(dict()), current);
  EXPECT_EQ(readBytes(side(".1")), first);
  EXPECT_EQ(readBytes(side(".2")), second);
  EXPECT_FALSE(fileExists(side(".3")));
  const auto retried = runUtilityInProcess({"restore", dict(), "2"});
  ASSERT_EQ(retried.status, 0) << retried.err;
  EXPECT_EQ(readBytes(dict()), second);
}

// Backups an earlier run was told to keep outlive a run without --keep,
// which keeps as many as there are.
TEST_F(SideFilesTest, RunsWithoutKeepDropNoBackup) {
  trainThrice("10");
  for (const char* folder : {"spam", "more-spam"}) {
    ASSERT_EQ(train({"--create", "--force", "--keep", "10", dict(), path(folder), path("ham")})
                  .status,
              0);
  }
  ASSERT_TRUE(fileExists(side(".4")));
  ASSERT_EQ(runUtilityInProcess({"restore", dict(), "2"}).status, 0);
  EXPECT_TRUE(fileExists(side(".4")));
  ASSERT_EQ(train({"--merge", "--force", dict(), path("spam"), path("ham")}).status, 0);
  EXPECT_TRUE(fileExists(side(".4")));
  EXPECT_FALSE(fileExists(side(".5")));
  // Asked for, fewer are kept.
  ASSERT_EQ(train({"--merge", "--force", "--keep", "2", dict(), path("spam"), path("ham")}).status,
            0);
  EXPECT_TRUE(fileExists(side(".2")));
  EXPECT_FALSE(fileExists(side(".3")));
}

// Records, for every file the run writes or removes beside the dictionary
// and for the dictionary itself, whether the dictionary's lock was held.
class LockWatchingEnv : public platform::EnvWrapper {
 public:
  explicit LockWatchingEnv(std::string folder)
      : EnvWrapper(&testsupport::env()), folder_(std::move(folder)) {}

  base::Status lockFile(const char* path, platform::FileLock* lock) override {
    const base::Status status = EnvWrapper::lockFile(path, lock);
    if (*lock != nullptr && inFolder(path)) ++held_;
    return status;
  }
  base::Status unlockFile(platform::FileLock lock) override {
    // Every lock of these runs is the dictionary's.
    if (lock != nullptr && held_ > 0) --held_;
    return EnvWrapper::unlockFile(lock);
  }
  base::Status openReplacingFile(const char* path, std::unique_ptr<platform::ReplacingFile>* result,
                                 platform::NewFileWriters writers) override {
    note(path);
    return EnvWrapper::openReplacingFile(path, result, writers);
  }
  base::Status openReplacingSideFile(const char* path, const char* owner,
                                     std::unique_ptr<platform::ReplacingFile>* result) override {
    note(path);
    return EnvWrapper::openReplacingSideFile(path, owner, result);
  }
  base::Status openSequentialFileNoFollow(
      const char* path, std::unique_ptr<platform::SequentialFile>* result) override {
    note(path);
    return EnvWrapper::openSequentialFileNoFollow(path, result);
  }
  base::Status openSideFileForReading(const char* path,
                                      std::unique_ptr<platform::SequentialFile>* result) override {
    note(path);
    return EnvWrapper::openSideFileForReading(path, result);
  }
  base::Status removeFile(const char* path) override {
    note(path);
    return EnvWrapper::removeFile(path);
  }

  // The files touched while the lock was not held.
  const std::vector<std::string>& unlocked() const { return unlocked_; }

 private:
  bool inFolder(const char* path) const { return std::string(path).rfind(folder_, 0) == 0; }
  void note(const char* path) {
    const std::string name = path;
    if (inFolder(path) && held_ == 0 && name.find(".lock") == std::string::npos) {
      unlocked_.push_back(name);
    }
  }

  std::string folder_;
  int held_ = 0;
  std::vector<std::string> unlocked_;
};

// Each writing command reads and writes the dictionary, its backups and its
// digest record only under the lock, including a creation that trained
// nothing and puts the old dictionary back.
TEST_F(SideFilesTest, EveryCommandChangesTheFilesBesideADictionaryUnderItsLock) {
  trainThrice();
  makeDir(path("unreadable-spam"));
  writeFile(path("unreadable-spam/x.eml"), "");
  struct Case {
    const char* name;
    std::vector<std::string> args;
  };
  const std::vector<Case> cases = {
      {"merge", {"train", "--merge", "--force", dict(), path("spam"), path("ham")}},
      {"create", {"train", "--create", "--force", dict(), path("more-spam"), path("ham")}},
      {"restore", {"restore", dict(), "2"}},
      {"convert", {"convert", "--force", dict(), path("dicts/prod.xml")}},
  };
  for (const Case& c : cases) {
    LockWatchingEnv env(path("dicts/"));
    testsupport::ScopedEnv scoped(&env);
    const auto run = runUtilityInProcess(c.args);
    EXPECT_EQ(run.status, 0) << c.name << ": " << run.err;
    EXPECT_EQ(env.unlocked(), std::vector<std::string>()) << c.name;
  }
  // A creation whose messages cannot be read puts the old dictionary back,
  // under the lock.
  const std::string before = readBytes(dict());
  {
    testsupport::FaultEnv faults;
    faults.failPath(Call::OpenForRead, ".eml");
    testsupport::ScopedEnv faulty(&faults);
    LockWatchingEnv env(path("dicts/"));
    testsupport::ScopedEnv scoped(&env);
    const auto run = train({"--create", "--force", dict(), path("spam"), path("ham")});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(env.unlocked(), std::vector<std::string>()) << "put back";
  }
  EXPECT_EQ(readBytes(dict()), before);
}

#ifndef _WIN32

mode_t modeOf(const std::string& path) {
  struct stat info;
  return lstat(path.c_str(), &info) == 0 ? (info.st_mode & 07777) : 0;
}

// A private dictionary has private backups and a private digest record.
TEST_F(SideFilesTest, SideFilesTakeTheDictionarysPermissions) {
  ASSERT_EQ(train({"--create", dict(), path("spam"), path("ham")}).status, 0);
  ASSERT_EQ(chmod(dict().c_str(), 0600), 0);
  ASSERT_EQ(train({"--merge", dict(), path("more-spam"), path("more-ham")}).status, 0);
  for (const char* suffix : {".1", ".1~digests", ".digests"}) {
    EXPECT_EQ(modeOf(side(suffix)), 0600u) << suffix;
  }
  ASSERT_EQ(chmod(dict().c_str(), 0640), 0);
  ASSERT_EQ(runUtilityInProcess({"restore", dict()}).status, 0);
  EXPECT_EQ(modeOf(side(".1")), 0640u);
  EXPECT_EQ(modeOf(side(".2")), 0640u);
  if (geteuid() == 0) {
    // The superuser's run leaves a service's dictionary the service's.
    ASSERT_EQ(chown(dict().c_str(), 65534, 65534), 0);
    ASSERT_EQ(train({"--merge", "--force", dict(), path("spam"), path("ham")}).status, 0);
    for (const char* suffix : {".1", ".digests"}) {
      struct stat info;
      ASSERT_EQ(lstat(side(suffix).c_str(), &info), 0);
      EXPECT_EQ(info.st_uid, 65534u) << suffix;
    }
  }
}

// A link planted at the name of a side file is never written or read
// through: the run refuses it and says so, and what the link points to is
// left as it was (or not made, for a link to nothing).
TEST_F(SideFilesTest, LinksPlantedBesideTheDictionaryAreRefused) {
  trainThrice();
  const std::string victim = path("victim");
  struct Case {
    const char* name;  // the side file made a link, in the dictionaries' folder
    bool victimExists;   // the link leads to a file, or to nothing
    std::vector<std::string> args;
  };
  const std::vector<Case> cases = {
      {".prod.txt.1", true, {"train", "--merge", "--force", dict(), path("spam"), path("ham")}},
      {".prod.txt.2", true, {"train", "--merge", "--force", dict(), path("spam"), path("ham")}},
      {".prod.txt.digests", true, {"train", "--merge", "--force", dict(), path("spam"), path("ham")}},
      {".prod.txt.digests", false, {"train", "--merge", "--force", dict(), path("spam"), path("ham")}},
      {".prod.txt.lock", false, {"train", "--merge", "--force", dict(), path("spam"), path("ham")}},
      {".prod.txt.1", true, {"restore", dict()}},
      {".prod.txt.1~digests", true, {"restore", dict()}},
      {".prod.xml.lock", false, {"convert", "--force", dict(), path("dicts/prod.xml")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + c.args[0]);
    std::remove(victim.c_str());
    if (c.victimExists) writeFile(victim, "root's own\n");
    const std::string link = path(std::string("dicts/") + c.name);
    const std::string saved = path("saved-side");
    std::rename(link.c_str(), saved.c_str());
    ASSERT_EQ(symlink(victim.c_str(), link.c_str()), 0);
    const std::string before = readBytes(dict());
    const auto run = runUtilityInProcess(c.args);
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("symbolic link"), std::string::npos) << run.err;
    if (c.victimExists) {
      EXPECT_EQ(readBytes(victim), "root's own\n");
    } else {
      EXPECT_FALSE(fileExists(victim));
    }
    struct stat info;
    ASSERT_EQ(lstat(link.c_str(), &info), 0);
    EXPECT_TRUE(S_ISLNK(info.st_mode)) << "the link itself is left for its owner to see";
    // What the restore would have put in place came from no link.
    if (c.args[0] == "restore") {
      EXPECT_EQ(readBytes(dict()), before);
    }
    std::remove(link.c_str());
    std::rename(saved.c_str(), link.c_str());
  }
  // cvspamcmd's own lock, too.
  std::remove(victim.c_str());
  ASSERT_EQ(symlink(victim.c_str(), side(".lock").c_str()), 0);
  const std::string out =
      testsupport::runCommandInProcess({"-m", dict(), path("spam"), path("ham")});
  EXPECT_NE(out.find("Dictionary not locked"), std::string::npos) << out;
  EXPECT_FALSE(fileExists(victim));
  std::remove(side(".lock").c_str());

  // A prune's cleanse copy, in both formats: written and read back as a
  // file of its own, never through a link at its name.
  ASSERT_EQ(runUtilityInProcess({"convert", dict(), path("dicts/prod.xml")}).status, 0);
  for (const std::string name : {"prod.txt", "prod.xml"}) {
    SCOPED_TRACE(name);
    writeFile(victim, "root's own\n");
    const std::string link = path("dicts/." + name + ".cleanse");
    ASSERT_EQ(symlink(victim.c_str(), link.c_str()), 0);
    const std::string pruned = testsupport::runCommandInProcess({"-p", path("dicts/" + name)});
    EXPECT_NE(pruned.find("Clensing Dictionary"), std::string::npos) << pruned;
    EXPECT_EQ(readBytes(victim), "root's own\n");
    EXPECT_FALSE(fileExists(link));
    const std::string scored = testsupport::runCommandInProcess(
        {"-s", path("dicts/" + name), path("spam/spam-001.eml")});
    EXPECT_EQ(scored.find("Failed"), std::string::npos) << scored;
    std::remove(link.c_str());
  }
}

// A hard link planted at a side file's name gives the file it names a
// second name in the dictionary's folder: a run reads none of it, so that a
// file its planter may not read is never copied into the dictionary or a
// backup that they may read.
TEST_F(SideFilesTest, HardLinksPlantedBesideTheDictionaryAreNotRead) {
  trainThrice();
  const std::string victim = path("victim");
  const std::string secret = "root's own secret\n";
  struct Case {
    const char* name;  // the side file made a second name of the victim
    std::vector<std::string> args;
  };
  const std::vector<Case> cases = {
      {".prod.txt.1", {"train", "--merge", "--force", dict(), path("spam"), path("ham")}},
      {".prod.txt.1~digests", {"train", "--merge", "--force", dict(), path("spam"), path("ham")}},
      {".prod.txt.1", {"restore", dict()}},
      {".prod.txt.1~digests", {"restore", dict()}},
      {".prod.txt.digests", {"restore", dict()}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + c.args[0]);
    writeFile(victim, secret);
    ASSERT_EQ(chmod(victim.c_str(), 0600), 0);
    const std::string name = path(std::string("dicts/") + c.name);
    const std::string saved = path("saved-side");
    ASSERT_EQ(std::rename(name.c_str(), saved.c_str()), 0);
    ASSERT_EQ(link(victim.c_str(), name.c_str()), 0);
    const auto run = runUtilityInProcess(c.args);
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("hard link"), std::string::npos) << run.err;
    EXPECT_EQ(readBytes(victim), secret);
    for (const std::string& file : namesIn(path("dicts"))) {
      if (path("dicts/" + file) == name) continue;
      EXPECT_EQ(readBytes(path("dicts/" + file)).find("secret"), std::string::npos) << file;
    }
    std::remove(name.c_str());
    ASSERT_EQ(std::rename(saved.c_str(), name.c_str()), 0);
  }
}

// What a killed run left beside the dictionary (the temporary file of a
// save, by its name and its private permissions) is removed by the next
// run that holds the lock, which says so; anything else is left alone.
TEST_F(SideFilesTest, TheNextRunRemovesWhatAKilledRunLeft) {
  ASSERT_EQ(train({"--create", dict(), path("spam"), path("ham")}).status, 0);
  const std::vector<std::string> left = {".prod.txt.tmp~Ab3xY9", "..prod.txt.1.tmp~q1W2e3",
                                         "..prod.txt.digests.tmp~000000"};
  for (const std::string& name : left) {
    writeFile(path("dicts/" + name), "half a save");
    ASSERT_EQ(chmod(path("dicts/" + name).c_str(), 0600), 0);
  }
  // Not a save's: another name (an administrator's private copy named as
  // one may name it among them), other permissions, a link.
  const std::vector<std::string> kept = {".prod.txt.notes", ".prod.txt.backup",
                                         ".prod.txt.tmp~Zz9Zz9", ".prod.txt.tmp~Lnk123",
                                         "prod.txt.tmp~Ab3xY9"};
  writeFile(path("dicts/.prod.txt.notes"), "mine");
  writeFile(path("dicts/.prod.txt.backup"), readBytes(dict()));
  ASSERT_EQ(chmod(path("dicts/.prod.txt.backup").c_str(), 0600), 0);
  writeFile(path("dicts/.prod.txt.tmp~Zz9Zz9"), "shared");
  ASSERT_EQ(chmod(path("dicts/.prod.txt.tmp~Zz9Zz9").c_str(), 0644), 0);
  writeFile(path("dicts/prod.txt.tmp~Ab3xY9"), "visible");
  ASSERT_EQ(chmod(path("dicts/prod.txt.tmp~Ab3xY9").c_str(), 0600), 0);
  ASSERT_EQ(symlink(path("victim").c_str(), path("dicts/.prod.txt.tmp~Lnk123").c_str()), 0);

  testing::internal::CaptureStderr();
  const std::string out =
      testsupport::runCommandInProcess({"-m", dict(), path("more-spam"), path("more-ham")});
  const std::string err = testing::internal::GetCapturedStderr();
  const std::vector<std::string> names = namesIn(path("dicts"));
  for (const std::string& name : left) {
    EXPECT_EQ(std::count(names.begin(), names.end(), name), 0) << name;
    EXPECT_NE(err.find("Removed " + path("dicts/" + name) + ", left by a run that was stopped"),
              std::string::npos)
        << err;
  }
  for (const std::string& name : kept) {
    EXPECT_EQ(std::count(names.begin(), names.end(), name), 1) << name;
  }
  EXPECT_EQ(out.find("Removed"), std::string::npos) << "standard output is the tool's own";
}

// SIGINT and SIGTERM end a run without leaving its temporary file or its
// lock file behind, and end it with the signal.
TEST(InterruptedRun, LeavesNoFileOfItsOwn) {
  for (const int signal : {SIGINT, SIGTERM}) {
    testsupport::ScopedTempDir dir;
    const std::string target = dir.file("words.txt");
    writeFile(target, "Token\t0\t0\n");
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      platform::FileLock lock = nullptr;
      testsupport::env().lockFile(dir.file(".words.txt.lock").c_str(), &lock);
      std::unique_ptr<platform::ReplacingFile> file;
      if (lock == nullptr || !testsupport::env().openReplacingFile(target.c_str(), &file).ok() ||
          !file->append("half", 4).ok()) {
        _exit(2);
      }
      raise(signal);
      _exit(3);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "exit " << WEXITSTATUS(status);
    EXPECT_EQ(WTERMSIG(status), signal);
    EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"words.txt"});
    EXPECT_EQ(readBytes(target), "Token\t0\t0\n");
  }
}

#endif  // _WIN32

}  // namespace
