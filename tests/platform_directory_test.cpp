/*
 * Tests the platform layer's folder listing, file identity, open, create and remove calls against
 * real entries in a throwaway temporary folder. Each test builds its entries with POSIX calls
 * (chmod, symlink, link, mkdir) and then checks what the Env returns: the status code, what the
 * out-pointer is left holding, and the last-error number read through platform::getLastError.
 * listFolder turns a listing into name and attribute pairs, so a whole listing compares with one
 * EXPECT_EQ. Checks that need a user whom file modes hold back run inside
 * platformtest::runUnprivileged, and the child hands the last error back as its exit status.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <ctime>
#include <string>
#include <utility>
#include <vector>

#include "platform/platform.h"
#include "tests/platform_test_support.h"
#include "tests/test_support.h"

namespace {

using Listing = std::vector<std::pair<std::string, uint32_t>>;

// Collects a listing as (name, attributes) pairs in the order the Env returns them. A failed
// listing records a non-fatal failure naming the folder, and the loop still runs over whatever
// entries holds, so the caller's comparison also shows the difference.
Listing listFolder(const std::string& folder,
                   platform::FindDetail detail = platform::FindDetail::Full) {
  Listing listing;
  platform::FolderEntries entries;
  EXPECT_TRUE(testsupport::env().listFolder(folder.c_str(), detail, &entries).ok()) << folder;
  for (size_t i = 0; i < entries.size(); ++i) {
    const platform::FindData data = entries[i];
    listing.emplace_back(data.fileName, data.attributes);
  }
  return listing;
}

TEST(PlatformDirectory, ListsDotsFirstThenNamesInNtfsOrder) {
  testsupport::ScopedTempDir dir;
  // Where two names fold to the same text, as "B" and "b" do, the expected order puts the
  // upper-case one first. The "." and ".." entries lead the listing although none was written
  // here.
  for (const char* name : {"b", "B", "a.txt", "_x", "Zed", "zeta", "A", "[", "~", "\xE9"}) {
    testsupport::writeFile(dir.file(name), "x");
  }
  std::vector<std::string> names;
  // Only the names are kept; attributes are checked in the next test.
  for (const auto& entry : listFolder(dir.path())) names.push_back(entry.first);
  // Upper-case folding puts letters before '[' and '_' (0x5B, 0x5F) and
  // after digits; "A" and "a.txt" fold to "A" and "A.TXT".
  EXPECT_EQ(names, (std::vector<std::string>{".", "..", "A", "a.txt", "B", "b", "Zed", "zeta",
                                             "[", "_x", "~", "\xE9"}));
}

TEST(PlatformDirectory, AttributesFollowTypePermissionAndLinks) {
  testsupport::ScopedTempDir dir;
  testsupport::writeFile(dir.file("file"), "x");
  testsupport::writeFile(dir.file("locked"), "x");
  // On a file, 0444 is expected to add the low bit (0x21 against 0x20); 0555 on a folder adds it
  // to 0x10, as rosub shows.
  chmod(dir.file("locked").c_str(), 0444);
  testsupport::makeDir(dir.file("sub"));
  testsupport::makeDir(dir.file("rosub"));
  chmod(dir.file("rosub").c_str(), 0555);
  // The link targets are relative, so they resolve inside dir: linkdir reaches sub and dangling
  // reaches nothing.
  ASSERT_EQ(symlink("sub", dir.file("linkdir").c_str()), 0);
  ASSERT_EQ(symlink("nowhere", dir.file("dangling").c_str()), 0);
  // The full listing follows links, so linkdir reads like the folder it reaches, and dangling,
  // which reaches nothing, reads 0x20 like a plain file. All names are lower case here, so the
  // folded order matches byte order.
  const Listing full{{".", 0x10},     {"..", 0x10},     {"dangling", 0x20}, {"file", 0x20},
                     {"linkdir", 0x10}, {"locked", 0x21}, {"rosub", 0x11},    {"sub", 0x10}};
  EXPECT_EQ(listFolder(dir.path()), full);
  // The lighter search may leave out a file's read-only bit, and only that:
  // folders, links to folders and read-only folders read as they do in full.
  Listing light = listFolder(dir.path(), platform::FindDetail::FolderOrFile);
  // Index 5 is "locked" in the sorted listing, and the size check first keeps that index in range.
  ASSERT_EQ(light.size(), full.size());
  EXPECT_TRUE(light[5].second == 0x20 || light[5].second == 0x21) << light[5].second;
  // Setting the bit back lets every other entry compare whole against the full listing.
  light[5].second = 0x21;
  EXPECT_EQ(light, full);
}

// What a folder that someone else may write needs to tell its own files
// from links planted there: a listing that marks links, an open that
// refuses one, and identities that are the same whatever path leads to a
// file.
TEST(PlatformDirectory, LinksAreMarkedRefusedAndLeadToTheSameIdentity) {
  testsupport::ScopedTempDir dir;
  testsupport::writeFile(dir.file("file"), "x");
  testsupport::writeFile(dir.file("other"), "y");
  testsupport::makeDir(dir.file("sub"));
  ASSERT_EQ(symlink("sub", dir.file("linkdir").c_str()), 0);
  ASSERT_EQ(symlink("file", dir.file("linkfile").c_str()), 0);
  ASSERT_EQ(symlink("nowhere", dir.file("dangling").c_str()), 0);
  // With FullWithLinks each link carries 0x400 on top of what it would otherwise read as: linkdir
  // reads 0x410 like a folder, and linkfile and dangling read 0x420 like a file. Plain entries
  // match the full listing.
  const Listing withLinks{{".", 0x10},         {"..", 0x10},     {"dangling", 0x420},
                          {"file", 0x20},      {"linkdir", 0x410}, {"linkfile", 0x420},
                          {"other", 0x20},     {"sub", 0x10}};
  EXPECT_EQ(listFolder(dir.path(), platform::FindDetail::FullWithLinks), withLinks);

  std::unique_ptr<platform::SequentialFile> file;
  EXPECT_TRUE(testsupport::env().openSequentialFileNoFollow(dir.file("file").c_str(), &file).ok());
  EXPECT_NE(file, nullptr);
  // The out-pointer still holds the first stream here, so the refused open must clear it rather
  // than leave it in place.
  const base::Status link =
      testsupport::env().openSequentialFileNoFollow(dir.file("linkfile").c_str(), &file);
  EXPECT_FALSE(link.ok());
  EXPECT_EQ(file, nullptr);
  // The last error is what sets this refusal apart; the status code alone is the access-denied
  // code that a permission failure also gives.
  EXPECT_EQ(platform::getLastError(), platform::kErrorStoppedOnSymlink);
  EXPECT_EQ(link.code(), base::Status::Code::kAccessDenied) << link.toString();
  // The following open of the same link succeeds, so the refusal comes from the no-follow variant
  // and not from the file the link reaches.
  EXPECT_TRUE(testsupport::env().openSequentialFile(dir.file("linkfile").c_str(), &file).ok());
  EXPECT_NE(file, nullptr);

  auto identity = [](const std::string& path) {
    // Zero-initialised so that a lookup writing nothing still compares as a fixed value.
    platform::FileIdentity id{};
    EXPECT_TRUE(testsupport::env().fileIdentity(path.c_str(), &id).ok()) << path;
    return id;
  };
  EXPECT_EQ(identity(dir.file("linkfile")), identity(dir.file("file")));
  EXPECT_NE(identity(dir.file("other")), identity(dir.file("file")));
  // A path through "." or "..", and a link to a folder, each resolve to the identity of the folder
  // they reach.
  EXPECT_EQ(identity(dir.file("sub/.")), identity(dir.file("linkdir")));
  EXPECT_EQ(identity(dir.file("sub/../sub")), identity(dir.file("sub")));
  platform::FileIdentity none{};
  // The dangling link is followed to nothing, so the lookup is not-found rather than giving the
  // identity of the link itself.
  EXPECT_TRUE(testsupport::env().fileIdentity(dir.file("dangling").c_str(), &none).isNotFound());
}

TEST(PlatformDirectory, FolderThatCannotBeSearchedFails) {
  testsupport::ScopedTempDir dir;
  testsupport::writeFile(dir.file("file"), "x");
  struct Case {
    std::string folder;
    uint32_t error;
  };
  // A regular file used as a folder is expected to report the same path-not-found error as a
  // folder that does not exist.
  const Case cases[] = {{dir.file("missing"), platform::kErrorPathNotFound},
                        {dir.file("file"), platform::kErrorPathNotFound}};
  for (const Case& c : cases) {
    platform::FolderEntries entries;
    // Cleared first so that a stale error from an earlier call cannot satisfy the check below.
    platform::setLastError(0);
    const base::Status listed =
        testsupport::env().listFolder(c.folder.c_str(), platform::FindDetail::Full, &entries);
    EXPECT_TRUE(listed.isNotFound()) << listed.toString();
    // A failed listing leaves no entries at all, not even the dots.
    EXPECT_TRUE(entries.empty());
    EXPECT_EQ(platform::getLastError(), c.error) << c.folder;
  }
}

TEST(PlatformDirectory, FolderThatCannotBeReadIsAccessDenied) {
  testsupport::ScopedTempDir dir;
  // The unprivileged child must get through the temporary folder to reach closed, so only closed's
  // own mode 0 keeps it out.
  platformtest::openToEveryone(dir.path());
  testsupport::makeDir(dir.file("closed"));
  chmod(dir.file("closed").c_str(), 0);
  const std::string folder = dir.file("closed");
  // The body's return value becomes the result. 100 marks a listing that succeeded, and any other
  // value is the last error the failed listing left.
  EXPECT_EQ(platformtest::runUnprivileged([&] {
              platform::FolderEntries entries;
              if (testsupport::env()
                      .listFolder(folder.c_str(), platform::FindDetail::Full, &entries)
                      .ok()) {
                return 100;
              }
              return static_cast<int>(platform::getLastError());
            }),
            5);
}

TEST(PlatformDirectory, EmptyFolderStillYieldsTheDots) {
  testsupport::ScopedTempDir dir;
  // A new temporary folder holds nothing, yet the listing still yields "." and ".." with the same
  // attributes as in any other folder.
  EXPECT_EQ(listFolder(dir.path()), (Listing{{".", 0x10}, {"..", 0x10}}));
}

}  // namespace

namespace {

// A folder is made only where nothing is, removed only when empty, and an
// entry's look-up tells a folder from a file with the file's size and time.
// A file that reads as empty, to stand where an open that fails must leave
// nothing.
class NoBytes : public platform::SequentialFile {
 public:
  // Sets got to 0 and never touches the buffer, so every read is end of input with no bytes.
  base::Status read(char*, size_t, size_t* got) override {
    *got = 0;
    return base::Status::OK();
  }
};

// A file that cannot be opened gives no file and a failure that names the
// path, and leaves the Windows error number that the tools' messages quote.
TEST(PlatformFiles, AnOpenThatFailsGivesNoFileAndSaysWhy) {
  testsupport::ScopedTempDir dir;
  testsupport::writeFile(dir.file("file"), "x");
  testsupport::writeFile(dir.file("readonly"), "x");
  ASSERT_EQ(chmod(dir.file("readonly").c_str(), 0444), 0);
  ASSERT_EQ(symlink("file", dir.file("link").c_str()), 0);
  // The hard link gives "file" a second name, "second", so two names lead to one file.
  ASSERT_EQ(link(dir.file("file").c_str(), dir.file("second").c_str()), 0);
  platform::Env& env = testsupport::env();
  using Read = std::unique_ptr<platform::SequentialFile>;
  using Replace = std::unique_ptr<platform::ReplacingFile>;
  using Code = base::Status::Code;
  // Each case is a captureless lambda converted to a function pointer. It opens through one Env
  // call and reports through its bool out-parameter whether the out-pointer ended up null.
  const struct Case {
    const char* name;
    base::Status (*open)(platform::Env&, const char* path, bool* nothing);
    const char* path;
    Code code;
    uint32_t error;
  } cases[] = {
      {"read a missing file",
       [](platform::Env& e, const char* p, bool* n) {
         // The out-pointer starts non-null, so a null afterwards shows that the failed open
         // cleared it.
         Read f(new NoBytes);
         const base::Status s = e.openSequentialFile(p, &f);
         *n = f == nullptr;
         return s;
       },
       "missing", Code::kNotFound, platform::kErrorFileNotFound},
      {"read a folder",
       [](platform::Env& e, const char* p, bool* n) {
         Read f(new NoBytes);
         const base::Status s = e.openSequentialFile(p, &f);
         *n = f == nullptr;
         return s;
       },
       "", Code::kAccessDenied, platform::kErrorAccessDenied},
      {"read a link without following it",
       [](platform::Env& e, const char* p, bool* n) {
         Read f(new NoBytes);
         const base::Status s = e.openSequentialFileNoFollow(p, &f);
         *n = f == nullptr;
         return s;
       },
       "link", Code::kAccessDenied, platform::kErrorStoppedOnSymlink},
      {"read a side file with a second name",
       [](platform::Env& e, const char* p, bool* n) {
         Read f(new NoBytes);
         const base::Status s = e.openSideFileForReading(p, &f);
         *n = f == nullptr;
         return s;
       },
       "second", Code::kAccessDenied, platform::kErrorHardLinked},
      {"replace a read-only file",
       [](platform::Env& e, const char* p, bool* n) {
         // Replacing and new-file cases start empty, so for them the flag only shows that no file
         // was handed out.
         Replace f;
         const base::Status s = e.openReplacingFile(p, &f);
         *n = f == nullptr;
         return s;
       },
       "readonly", Code::kAccessDenied, platform::kErrorAccessDenied},
      {"replace a side file through a link",
       [](platform::Env& e, const char* p, bool* n) {
         Replace f;
         const base::Status s = e.openReplacingSideFile(p, "file", &f);
         *n = f == nullptr;
         return s;
       },
       "link", Code::kAccessDenied, platform::kErrorStoppedOnSymlink},
      {"make a file that is there",
       [](platform::Env& e, const char* p, bool* n) {
         std::unique_ptr<platform::NewFile> f;
         const base::Status s = e.createNewFile(p, &f);
         *n = f == nullptr;
         return s;
       },
       "file", Code::kInvalidArgument, platform::kErrorAlreadyExists},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // An empty case path stands for dir itself, which the folder case tries to open as a file.
    const std::string path = c.path[0] == '\0' ? dir.path() : dir.file(c.path);
    platform::setLastError(0);
    bool nothing = false;
    const base::Status status = c.open(env, path.c_str(), &nothing);
    EXPECT_EQ(status.code(), c.code) << status.toString();
    // The reason must quote the full path built here, not just the case's relative name.
    EXPECT_NE(status.reason().find(path), std::string::npos) << status.toString();
    EXPECT_TRUE(nothing);
    EXPECT_EQ(platform::getLastError(), c.error);
  }
  // After all the failed opens, dir holds only what the test made: no open added an entry, and
  // "missing" was not created.
  EXPECT_EQ(testsupport::namesIn(dir.path()),
            (std::vector<std::string>{"file", "link", "readonly", "second"}));
}

TEST(PlatformFolders, MakeRemoveAndLookUp) {
  testsupport::ScopedTempDir dir;
  platform::Env& env = testsupport::env();
  const std::string folder = dir.file("made");
  ASSERT_TRUE(env.createDirectory(folder.c_str()).ok());
  EXPECT_FALSE(env.createDirectory(folder.c_str()).ok());
  EXPECT_EQ(platform::getLastError(), platform::kErrorAlreadyExists);
  // Intermediate folders are not made; a missing parent fails with path-not-found.
  EXPECT_FALSE(env.createDirectory(dir.file("missing/child").c_str()).ok());
  EXPECT_EQ(platform::getLastError(), platform::kErrorPathNotFound);

  testsupport::writeFile(folder + "/file", "12345");
  // The time is read after the write, and the check below allows a difference of up to five
  // seconds either way.
  const time_t before = time(nullptr);
  platform::FileStat data{};
  ASSERT_TRUE(env.stat((folder + "/file").c_str(), &data).ok());
  EXPECT_EQ(data.attributes & platform::kAttrDirectory, 0u);
  EXPECT_EQ(data.size, 5u);
  EXPECT_LE(std::llabs(static_cast<long long>(data.lastWriteTime - before)), 5);
  ASSERT_TRUE(env.stat(folder.c_str(), &data).ok());
  // A folder's attributes are exactly kAttrDirectory with no other bit set, and its size reads 0.
  EXPECT_EQ(data.attributes, platform::kAttrDirectory);
  EXPECT_EQ(data.size, 0u);
  const base::Status none = env.stat(dir.file("none").c_str(), &data);
  EXPECT_TRUE(none.isNotFound()) << none.toString();
  // A missing entry under stat gives file-not-found, while createDirectory under a missing parent
  // gave path-not-found.
  EXPECT_EQ(platform::getLastError(), platform::kErrorFileNotFound);

  // A new file is made only where nothing is.
  {
    std::unique_ptr<platform::NewFile> made;
    ASSERT_TRUE(env.createNewFile((folder + "/new").c_str(), &made).ok());
    EXPECT_TRUE(made->append("abc", 3).ok());
    EXPECT_TRUE(made->close().ok());
  }
  EXPECT_EQ(testsupport::readBytes(folder + "/new"), "abc");
  // The empty suffix names folder itself, so an existing folder counts as taken just as a file
  // does.
  for (const char* taken : {"/new", "/file", ""}) {
    std::unique_ptr<platform::NewFile> made;
    EXPECT_FALSE(env.createNewFile((folder + taken).c_str(), &made).ok()) << taken;
    EXPECT_EQ(made, nullptr) << taken;
    EXPECT_EQ(platform::getLastError(), platform::kErrorAlreadyExists) << taken;
  }
  // The refused create over "/new" must not have truncated or rewritten it.
  EXPECT_EQ(testsupport::readBytes(folder + "/new"), "abc");
  ASSERT_TRUE(env.removeFile((folder + "/new").c_str()).ok());

  EXPECT_FALSE(env.removeDirectory(folder.c_str()).ok());  // not empty
  // removeDirectory refuses a regular file rather than deleting it.
  EXPECT_FALSE(env.removeDirectory((folder + "/file").c_str()).ok());
  ASSERT_TRUE(env.removeFile((folder + "/file").c_str()).ok());
  // Once its last file is gone the folder can be removed, and nothing is left at its path.
  EXPECT_TRUE(env.removeDirectory(folder.c_str()).ok());
  EXPECT_FALSE(testsupport::fileExists(folder));
}

}  // namespace
