/*
 * Tests the platform layer's text files on real files in temporary folders, through
 * platform/platform.h and the env that testsupport gives. The reading tests write a file, read it
 * back line by line with a chosen buffer size and compare the lines. They cover CR LF translation,
 * fgets-like line limits, NUL bytes and when end of file is set. The replacing tests check that a
 * write shows in the target only at closeTextFile, and that abandoning or a failure leaves the
 * target and no temporary file. They also check that mode and owner are kept, links followed, and
 * FIFOs, devices, sockets, folders and read-only files refused with kErrorAccessDenied. Some tests
 * fork a child to drop superuser rights or to limit file size.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "tests/platform_test_support.h"
#include "tests/test_support.h"

namespace {

using testsupport::ScopedTempDir;

// Every line readTextLine gives for a file, with the given line buffer size.
std::vector<std::string> readLines(const std::string& path, int size) {
  // Each line becomes a std::string built from the buffer as a C string, so a NUL ends it; the NUL
  // test reads the buffer directly instead.
  std::vector<std::string> lines;
  platform::TextFile file = platform::openTextFileForReading(testsupport::env(), path.c_str());
  // On a failed open the failure is recorded and an empty list returned, which the caller's
  // comparison also reports.
  EXPECT_NE(file, nullptr);
  if (file == nullptr) return lines;
  std::vector<char> buffer(static_cast<size_t>(size));
  while (platform::readTextLine(file, buffer.data(), size) != nullptr) {
    lines.emplace_back(buffer.data());
  }
  // readTextLine returning null must mean end of file, for an empty file too.
  EXPECT_TRUE(platform::atEndOfFile(file));
  platform::closeTextFile(file);
  return lines;
}

TEST(PlatformTextFile, CrLfBecomesLfAndLoneCrStays) {
  ScopedTempDir dir;
  // Only a CR directly followed by LF becomes LF. The CR between two and three stays, and so does
  // the CR that ends the file.
  testsupport::writeFile(dir.file("m"), "one\r\ntwo\rthree\n\r\nlast\r");
  EXPECT_EQ(readLines(dir.file("m"), 100),
            (std::vector<std::string>{"one\n", "two\rthree\n", "\n", "last\r"}));
}

TEST(PlatformTextFile, CrLfSplitAcrossTheReadBufferStillTranslates) {
  // The reader fills 64 KiB at a time: put the CR LF pair across that
  // boundary at a few offsets, and at the end of the file.
  const size_t block = 64 * 1024;
  // Trace: at block - 2 the pair fills the last two bytes of the first fill. At block - 1 the CR
  // ends the first fill and the LF starts the next. At block the CR opens the second fill, and at
  // 2 * block - 1 it ends the second fill.
  for (size_t crAt : {block - 2, block - 1, block, 2 * block - 1}) {
    ScopedTempDir dir;
    std::string text(crAt, 'x');
    text += "\r\nnext\r\n";
    testsupport::writeFile(dir.file("m"), text);
    // A line buffer of three blocks holds the whole first line, so only the read buffer splits it.
    const auto lines = readLines(dir.file("m"), static_cast<int>(3 * block));
    ASSERT_EQ(lines.size(), 2u) << crAt;
    EXPECT_EQ(lines[0], std::string(crAt, 'x') + "\n") << crAt;
    EXPECT_EQ(lines[1], "next\n");
  }
}

TEST(PlatformTextFile, LineLimitsFollowFgets) {
  struct Case {
    std::string content;
    int size;
    std::vector<std::string> lines;
  };
  const std::string long2047(2047, 'a');
  // As with fgets, a read gives at most size - 1 bytes and stops after a line feed. Example with
  // size 4: abc CR LF d gives abc, then the CR LF as one LF, then d. ab CR LF d fits ab and the
  // translated LF in three bytes. abcdef with size 3 gives two bytes per read, and an empty file
  // gives no line.
  const Case cases[] = {
      // A line of exactly size - 1 characters: its LF comes with the next read.
      {long2047 + "\nb\n", 2048, {long2047, "\n", "b\n"}},
      {long2047 + "\r\nb", 2048, {long2047, "\n", "b"}},
      {std::string(2046, 'a') + "\r\n", 2048, {std::string(2046, 'a') + "\n"}},
      // CR at the limit followed by LF is still one line end.
      {"abc\r\nd", 4, {"abc", "\n", "d"}},
      {"ab\r\nd", 4, {"ab\n", "d"}},
      {"abcdef", 3, {"ab", "cd", "ef"}},
      {"", 10, {}},
  };
  ScopedTempDir dir;
  for (const Case& c : cases) {
    testsupport::writeFile(dir.file("m"), c.content);
    EXPECT_EQ(readLines(dir.file("m"), c.size), c.lines) << c.content.size() << " " << c.size;
  }
}

TEST(PlatformTextFile, NulBytesPassThrough) {
  ScopedTempDir dir;
  // The explicit length 4 keeps the NUL inside the string.
  testsupport::writeFile(dir.file("m"), std::string("a\0b\n", 4));
  platform::TextFile file =
      platform::openTextFileForReading(testsupport::env(), dir.file("m").c_str());
  char buffer[16] = {};
  ASSERT_NE(platform::readTextLine(file, buffer, sizeof buffer), nullptr);
  // Compares four bytes, since the buffer read as a C string would stop at the NUL.
  EXPECT_EQ(std::string(buffer, 4), std::string("a\0b\n", 4));
  platform::closeTextFile(file);
}

TEST(PlatformTextFile, LinesTakenInPlaceAreTheLinesReadIntoABuffer) {
  // Files of every kind of line: CR LF and lone CRs, NULs, lines longer than
  // the line buffer, lines across the end of the 32 KB read buffer, a last
  // line without a line feed. nextTextLine gives each line readTextLine
  // gives, byte for byte with its length, and one it gives in place holds
  // no CR.
  std::string across;
  while (across.size() < 32 * 1024 - 5) across += "a line of text\n";
  const std::string contents[] = {
      "one\ntwo\nthree\n",
      "crlf\r\nlone\rcr\r\n\r\nend",
      std::string("nul\0inside\n\0\nafter\n", 20),
      std::string(100, 'x') + "\n" + std::string(40, 'y'),
      across + "crossing the buffer's end\n" + std::string("a nul\0 beyond\n", 15) + "last",
      across + "\r\n" + "after a CR at the end\n",
  };
  for (const std::string& content : contents) {
    SCOPED_TRACE(content.substr(0, 40));
    ScopedTempDir dir;
    const std::string path = dir.file("lines.txt");
    testsupport::writeFile(path, content);
    const int size = 64;
    std::vector<std::string> copied;
    platform::TextFile file = platform::openTextFileForReading(testsupport::env(), path.c_str());
    ASSERT_NE(file, nullptr);
    std::vector<char> buffer(size);
    int length = 0;
    // The length out-parameter counts bytes, so NULs inside a line are kept in the copy.
    while (platform::readTextLine(file, buffer.data(), size, &length) != nullptr) {
      copied.emplace_back(buffer.data(), static_cast<size_t>(length));
    }
    platform::closeTextFile(file);

    std::vector<std::string> taken;
    file = platform::openTextFileForReading(testsupport::env(), path.c_str());
    ASSERT_NE(file, nullptr);
    const char* line = nullptr;
    // nextTextLine points line either at the caller's buffer or at a place of its own. Either way
    // the bytes and length must match the first pass.
    while (platform::nextTextLine(file, buffer.data(), size, &line, &length)) {
      taken.emplace_back(line, static_cast<size_t>(length));
      // A line outside the buffer was taken in place and must already be free of CR.
      if (line != buffer.data()) {
        EXPECT_EQ(taken.back().find('\r'), std::string::npos);
      }
    }
    EXPECT_TRUE(platform::atEndOfFile(file));
    platform::closeTextFile(file);
    EXPECT_EQ(taken, copied);
  }
}

TEST(PlatformTextFile, EndOfFileIsSetOnlyOnceAReadMeetsIt) {
  ScopedTempDir dir;
  // The b line has no LF, so the read that returns b already meets the end and sets the flag.
  testsupport::writeFile(dir.file("m"), "a\nb");
  platform::TextFile file =
      platform::openTextFileForReading(testsupport::env(), dir.file("m").c_str());
  char buffer[16];
  EXPECT_FALSE(platform::atEndOfFile(file));
  ASSERT_NE(platform::readTextLine(file, buffer, sizeof buffer), nullptr);
  EXPECT_FALSE(platform::atEndOfFile(file));
  ASSERT_NE(platform::readTextLine(file, buffer, sizeof buffer), nullptr);
  EXPECT_STREQ(buffer, "b");
  EXPECT_TRUE(platform::atEndOfFile(file));
  EXPECT_EQ(platform::readTextLine(file, buffer, sizeof buffer), nullptr);
  platform::closeTextFile(file);

  // With a final LF, the read that returns the a line stops at the LF before the end. Only the
  // following read, which returns null, meets it.
  testsupport::writeFile(dir.file("n"), "a\n");
  file = platform::openTextFileForReading(testsupport::env(), dir.file("n").c_str());
  ASSERT_NE(platform::readTextLine(file, buffer, sizeof buffer), nullptr);
  EXPECT_FALSE(platform::atEndOfFile(file));
  EXPECT_EQ(platform::readTextLine(file, buffer, sizeof buffer), nullptr);
  EXPECT_TRUE(platform::atEndOfFile(file));
  platform::closeTextFile(file);
}

TEST(PlatformTextFile, OpeningAnythingButARegularFileFails) {
  ScopedTempDir dir;
  ASSERT_EQ(mkfifo(dir.file("fifo").c_str(), 0600), 0);
  struct Case {
    std::string path;
    uint32_t error;
  };
  // A FIFO without a writer must be refused at once, not waited on.
  const Case cases[] = {
      {dir.path(), platform::kErrorAccessDenied},
      {dir.file("fifo"), platform::kErrorAccessDenied},
      {"/dev/null", platform::kErrorAccessDenied},
      {dir.file("missing"), platform::kErrorFileNotFound},
  };
  // The folder, the FIFO and the character device are refused as access denied, the missing path
  // as file not found. The last error is cleared first so a stale code cannot match.
  for (const Case& c : cases) {
    platform::setLastError(0);
    EXPECT_EQ(platform::openTextFileForReading(testsupport::env(), c.path.c_str()), nullptr)
        << c.path;
    EXPECT_EQ(platform::getLastError(), c.error) << c.path;
  }
  // Replacing a folder fails as well; its error code is not checked here.
  EXPECT_EQ(platform::openTextFileForReplacing(testsupport::env(), dir.path().c_str()), nullptr);
}

TEST(PlatformTextFile, ReplacingWritesBareLfPastTheBuffer) {
  ScopedTempDir dir;
  testsupport::writeFile(dir.file("out"), "old contents that are longer");
  platform::TextFile file =
      platform::openTextFileForReplacing(testsupport::env(), dir.file("out").c_str());
  ASSERT_NE(file, nullptr);
  const std::string big(100000, 'z');
  // The bare LF is written as it is, without a CR, and then 100000 bytes at once; the old text is
  // replaced entirely.
  EXPECT_TRUE(platform::writeText(file, "a\n", 2));
  EXPECT_TRUE(platform::writeText(file, big.data(), big.size()));
  EXPECT_TRUE(platform::closeTextFile(file));
  EXPECT_EQ(testsupport::readFile(dir.file("out")), "a\n" + big);
}

TEST(PlatformTextFile, ReplacingPutsTheNewFileInPlaceWithTheOldPermissions) {
  ScopedTempDir dir;
  const std::string target = dir.file("dict.txt");
  testsupport::writeFile(target, "old\n");
  chmod(target.c_str(), 0640);
  platform::TextFile file = platform::openTextFileForReplacing(testsupport::env(), target.c_str());
  ASSERT_NE(file, nullptr);
  EXPECT_TRUE(platform::writeText(file, "new\n", 4));
  EXPECT_EQ(testsupport::readFile(target), "old\n");  // nothing visible before the close
  EXPECT_TRUE(platform::closeTextFile(file));
  EXPECT_EQ(testsupport::readFile(target), "new\n");
  struct stat info;
  ASSERT_EQ(stat(target.c_str(), &info), 0);
  // The mode 0640 set before the open is on the file put in place.
  EXPECT_EQ(info.st_mode & 07777, 0640u);

  // Abandoning leaves the target alone and no temporary file behind.
  file = platform::openTextFileForReplacing(testsupport::env(), target.c_str());
  ASSERT_NE(file, nullptr);
  platform::writeText(file, "discarded", 9);
  platform::abandonTextFile(file);
  EXPECT_EQ(testsupport::readFile(target), "new\n");
  std::vector<std::string> names;
  platform::FolderEntries entries;
  // listFolder lists . and .. too. Only dict.txt besides them means the abandoned write left no
  // file.
  ASSERT_TRUE(
      testsupport::env().listFolder(dir.path().c_str(), platform::FindDetail::Full, &entries).ok());
  for (size_t i = 0; i < entries.size(); ++i) {
    const platform::FindData data = entries[i];
    names.emplace_back(data.fileName);
  }
  EXPECT_EQ(names, (std::vector<std::string>{".", "..", "dict.txt"}));
}

TEST(PlatformTextFile, AFailedReplacementLeavesTheTargetAndNoTemporaryFile) {
  ScopedTempDir dir;
  // Lets the unprivileged child reach the folder inside.
  platformtest::openToEveryone(dir.path());
  const std::string folder = dir.file("ro");
  testsupport::makeDir(folder);
  testsupport::writeFile(folder + "/dict.txt", "old\n");
  // With 0555 anyone may read and search, but only the superuser may create a file there; hence
  // the unprivileged child.
  chmod(folder.c_str(), 0555);
  // A folder that cannot be written: no temporary file can be made.
  const int opened = platformtest::runUnprivileged([&] {
    return platform::openTextFileForReplacing(testsupport::env(), (folder + "/dict.txt").c_str()) ==
                   nullptr
               ? 1
               : 0;
  });
  EXPECT_EQ(opened, 1);
  EXPECT_EQ(testsupport::readFile(folder + "/dict.txt"), "old\n");

  // A rename that fails at the close (the target became a folder).
  const std::string target = dir.file("target");
  testsupport::writeFile(target, "old\n");
  platform::TextFile file = platform::openTextFileForReplacing(testsupport::env(), target.c_str());
  ASSERT_NE(file, nullptr);
  platform::writeText(file, "new\n", 4);
  // Between open and close the target is removed and replaced by a folder with an entry in it, so
  // the rename onto it at the close fails.
  ASSERT_EQ(std::remove(target.c_str()), 0);
  testsupport::makeDir(target + "/inside");
  EXPECT_FALSE(platform::closeTextFile(file));
  EXPECT_TRUE(testsupport::fileExists(target + "/inside"));
  platform::FolderEntries entries;
  ASSERT_TRUE(
      testsupport::env().listFolder(dir.path().c_str(), platform::FindDetail::Full, &entries).ok());
  // The folder named target is still a folder, and no temporary file is left.
  EXPECT_EQ(entries.size(), 4u);  // ".", "..", "ro", "target"
}


// Snapshot of a path taken with lstat, compared before and after an operation to show it changed
// nothing.
struct FileState {
  mode_t mode;  // type and permissions, of the path itself
  std::string target;  // a link's target
};

FileState stateOf(const std::string& path) {
  struct stat info;
  // A missing path gives mode 0 and no target.
  if (lstat(path.c_str(), &info) != 0) return FileState{0, ""};
  // Zeroed and read to at most 4095 bytes, since readlink does not end its result with a NUL; on
  // failure the target is emptied.
  char target[4096] = {};
  if (S_ISLNK(info.st_mode) && readlink(path.c_str(), target, sizeof target - 1) < 0) target[0] = 0;
  return FileState{info.st_mode, target};
}

bool operator==(const FileState& a, const FileState& b) {
  return a.mode == b.mode && a.target == b.target;
}

TEST(PlatformTextFile, ReplacingRefusesWhatIsNoRegularFileAndWhatIsReadOnly) {
  ScopedTempDir dir;
  ASSERT_EQ(mkfifo(dir.file("fifo").c_str(), 0644), 0);
  ASSERT_EQ(symlink(dir.file("fifo").c_str(), dir.file("link-to-fifo").c_str()), 0);
  // Safe even where the refusal is missing: nothing here is committed.
  ASSERT_EQ(symlink("/dev/null", dir.file("link-to-null").c_str()), 0);
  // Binding a Unix socket makes a socket file at socketPath, which stays after the descriptor is
  // closed.
  const int listening = socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(listening, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string socketPath = dir.file("socket");
  // The path must fit sun_path with its NUL before the strcpy.
  ASSERT_LT(socketPath.size(), sizeof address.sun_path);
  std::strcpy(address.sun_path, socketPath.c_str());
  ASSERT_EQ(bind(listening, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  close(listening);
  testsupport::makeDir(dir.file("folder"));
  for (const char* name : {"read-only", "owner-read-only"}) {
    testsupport::writeFile(dir.file(name), "old\n");
  }
  ASSERT_EQ(chmod(dir.file("read-only").c_str(), 0444), 0);
  // With 0466 the owner may only read, though group and others may write; it is refused like the
  // 0444 file.
  ASSERT_EQ(chmod(dir.file("owner-read-only").c_str(), 0466), 0);
  // Names before the loop; no attempt may add a temporary file.
  const std::vector<std::string> before = testsupport::namesIn(dir.path());
  for (const char* name : {"fifo", "link-to-fifo", "link-to-null", "socket", "folder", "read-only",
                           "owner-read-only"}) {
    SCOPED_TRACE(name);
    const std::string path = dir.file(name);
    const FileState state = stateOf(path);
    platform::setLastError(0);
    platform::TextFile file = platform::openTextFileForReplacing(testsupport::env(), path.c_str());
    EXPECT_EQ(file, nullptr);
    // An open that succeeds anyway is abandoned, so nothing is committed over the path.
    if (file != nullptr) platform::abandonTextFile(file);
    EXPECT_EQ(platform::getLastError(), platform::kErrorAccessDenied);
    // The path keeps its type, its permissions and, for a link, its target.
    EXPECT_TRUE(stateOf(path) == state);
  }
  EXPECT_EQ(testsupport::namesIn(dir.path()), before);
  EXPECT_EQ(testsupport::readFile(dir.file("read-only")), "old\n");
  // The device behind link-to-null is still a character device.
  EXPECT_TRUE(S_ISCHR(stateOf("/dev/null").mode));
}

TEST(PlatformTextFile, ACommitRefusesATargetThatBecameWhatASaveMayNotReplace) {
  const struct {
    const char* name;
    void (*change)(const std::string& path);
  } cases[] = {
      {"a FIFO", [](const std::string& path) {
         std::remove(path.c_str());
         mkfifo(path.c_str(), 0644);
       }},
      {"read-only", [](const std::string& path) { chmod(path.c_str(), 0444); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedTempDir dir;
    const std::string target = dir.file("dict.txt");
    testsupport::writeFile(target, "old\n");
    platform::TextFile file =
        platform::openTextFileForReplacing(testsupport::env(), target.c_str());
    ASSERT_NE(file, nullptr);
    EXPECT_TRUE(platform::writeText(file, "new\n", 4));
    // The change comes after the write and before the close, so the refusal must come at the
    // commit.
    c.change(target);
    // State after the change, which the failed commit must leave as it is.
    const FileState state = stateOf(target);
    EXPECT_FALSE(platform::closeTextFile(file));
    EXPECT_EQ(platform::getLastError(), platform::kErrorAccessDenied);
    EXPECT_TRUE(stateOf(target) == state);
    // Only the target's name is left, so the temporary file was removed too.
    EXPECT_EQ(testsupport::namesIn(dir.path()), std::vector<std::string>{"dict.txt"});
  }
}

TEST(PlatformTextFile, ReplacingThroughLinksReplacesTheFileTheyLeadTo) {
  ScopedTempDir dir;
  ScopedTempDir elsewhere;
  testsupport::makeDir(elsewhere.file("sub"));
  testsupport::writeFile(elsewhere.file("sub/shared.txt"), "old\n");
  const struct {
    const char* link;
    std::string target;  // as the link holds it
    std::string replaced;
  } cases[] = {
      {"absolute", elsewhere.file("sub/shared.txt"), elsewhere.file("sub/shared.txt")},
      {"chain", dir.file("absolute"), elsewhere.file("sub/shared.txt")},
      {"relative", "absolute", elsewhere.file("sub/shared.txt")},
      // A link to a file not made yet: the file is made where it leads.
      {"dangling", elsewhere.file("sub/new.txt"), elsewhere.file("sub/new.txt")},
      {"dangling-relative", "later.txt", dir.file("later.txt")},
  };
  // Cases run in order. chain and relative lead to the link named absolute, made by the first
  // case, and the relative targets are resolved from the link's folder.
  int round = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.link);
    const std::string link = dir.file(c.link);
    ASSERT_EQ(symlink(c.target.c_str(), link.c_str()), 0);
    // A different text each round, so each check reads its own write and not an earlier one.
    const std::string content = "new " + std::to_string(++round) + "\n";
    platform::TextFile file = platform::openTextFileForReplacing(testsupport::env(), link.c_str());
    ASSERT_NE(file, nullptr);
    EXPECT_TRUE(platform::writeText(file, content.data(), content.size()));
    EXPECT_TRUE(platform::closeTextFile(file));
    // The link stays a link; only the file at its end is replaced.
    EXPECT_TRUE(S_ISLNK(stateOf(link).mode));
    EXPECT_EQ(testsupport::readFile(c.replaced), content);
  }
  // The dangling link made new.txt where it led, and nothing else was left in sub.
  EXPECT_EQ(testsupport::namesIn(elsewhere.file("sub")), (std::vector<std::string>{"new.txt", "shared.txt"}));
}

TEST(PlatformTextFile, ReplacingKeepsTheOwnerAndGroupWherePermitted) {
  if (geteuid() != 0) {
    GTEST_SKIP() << "needs the superuser, to give a file to another user";
  }
  ScopedTempDir dir;
  platformtest::openToEveryone(dir.path());
  // The superuser's save of a service's file leaves it the service's.
  const uid_t service = 65534;
  const gid_t serviceGroup = 65534;
  // Both modes are set after the chown, and each must survive the replace.
  for (const mode_t mode : {0640u, 0604u}) {
    SCOPED_TRACE(mode);
    const std::string target = dir.file("dict.txt");
    testsupport::writeFile(target, "old\n");
    ASSERT_EQ(chown(target.c_str(), service, serviceGroup), 0);
    ASSERT_EQ(chmod(target.c_str(), mode), 0);
    platform::TextFile file =
        platform::openTextFileForReplacing(testsupport::env(), target.c_str());
    ASSERT_NE(file, nullptr);
    EXPECT_TRUE(platform::writeText(file, "new\n", 4));
    EXPECT_TRUE(platform::closeTextFile(file));
    struct stat info;
    ASSERT_EQ(stat(target.c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, service);
    EXPECT_EQ(info.st_gid, serviceGroup);
    EXPECT_EQ(info.st_mode & 07777, mode);
    EXPECT_EQ(testsupport::readFile(target), "new\n");
  }
  // Another user may replace the superuser's file in a folder it may write
  // to, but cannot give it away: the new file is that user's, as any file
  // it writes.
  const std::string shared = dir.file("shared");
  testsupport::makeDir(shared);
  // 0777 lets the unprivileged child create its temporary file here.
  ASSERT_EQ(chmod(shared.c_str(), 0777), 0);
  const std::string target = shared + "/dict.txt";
  testsupport::writeFile(target, "old\n");
  ASSERT_EQ(chmod(target.c_str(), 0644), 0);
  EXPECT_EQ(platformtest::runUnprivileged([&] {
              platform::TextFile file =
                  platform::openTextFileForReplacing(testsupport::env(), target.c_str());
              if (file == nullptr) return 1;
              platform::writeText(file, "new\n", 4);
              return platform::closeTextFile(file) ? 0 : 2;
            }),
            0);
  struct stat info;
  ASSERT_EQ(stat(target.c_str(), &info), 0);
  // runUnprivileged's child runs as user 65534, the same number as service. This shows the new
  // file belongs to the writing user rather than the superuser who owned the old one.
  EXPECT_EQ(info.st_uid, service);
  EXPECT_EQ(info.st_mode & 07777, 0644u);
  EXPECT_EQ(testsupport::readFile(target), "new\n");
}

TEST(PlatformTextFile, AWriteTheFileSystemRefusesFailsAndLeavesNoTemporaryFile) {
  // A child limited to files of 4 KiB: a write past that fails as on a full
  // disk (EFBIG rather than SIGXFSZ, which it ignores). A short text reaches
  // the file at the close, a long one at once.
  struct Case {
    size_t length;
    int status;  // 1: the write failed, 2: the close failed
  };
  // 8000 bytes pass writeText and fail at the close, giving status 2; 100000 bytes fail in
  // writeText, giving status 1.
  const Case cases[] = {{8000, 2}, {100000, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    ScopedTempDir dir;
    const std::string target = dir.file("dict.txt");
    testsupport::writeFile(target, "old\n");
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // Ignored so that a write past the limit fails with EFBIG instead of the signal ending the
      // child.
      signal(SIGXFSZ, SIG_IGN);
      const rlimit limit{4096, 4096};
      // Exit codes 9 and 8 mark a setup failure, apart from the two expected results.
      if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(9);
      platform::TextFile file =
          platform::openTextFileForReplacing(testsupport::env(), target.c_str());
      if (file == nullptr) _exit(8);
      const std::string text(c.length, 'z');
      if (!platform::writeText(file, text.data(), text.size())) {
        platform::abandonTextFile(file);
        _exit(1);
      }
      _exit(platform::closeTextFile(file) ? 0 : 2);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), c.status);
    // Either way the target keeps its old content.
    EXPECT_EQ(testsupport::readFile(target), "old\n");
    std::vector<std::string> names;
    // directory_iterator skips . and .., so dict.txt alone means no temporary file is left.
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
      names.push_back(entry.path().filename().string());
    }
    EXPECT_EQ(names, std::vector<std::string>{"dict.txt"});
  }
}

}  // namespace
