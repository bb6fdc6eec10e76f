/*
 * Tests the folder walk over message files: which entries are skipped, how a child path is joined
 * into a fixed buffer, counting and streaming the entries of a folder, and folders that cannot be
 * searched. openFolderSearch returns the first entry of the listing through its entry argument,
 * nextMessageEntry yields each later entry that is not skipped, and closeFolderSearch ends the
 * search.
 */
#include "scoring/folder_search.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/test_support.h"

namespace {

TEST(FolderSearchTest, SkippedEntries) {
  struct Case {
    uint32_t attributes;
    const char* name;
    bool skipped;
  };
  // A directory is skipped unless it also carries the read-only or archive bit, and a name
  // beginning with "." is skipped whatever its attributes, "." and ".." included.
  const std::vector<Case> cases = {
      {platform::kAttrDirectory, "folder", true},
      {platform::kAttrDirectory | platform::kAttrReadOnly, "folder", false},
      {platform::kAttrDirectory | platform::kAttrArchive, "folder", false},
      {platform::kAttrArchive, "message.eml", false},
      {platform::kAttrArchive, ".hidden", true},
      {platform::kAttrDirectory, ".", true},
      {platform::kAttrDirectory | platform::kAttrReadOnly, "..", true},
      {0, "plain", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.skipped, isSkippedEntry(c.attributes, c.name)) << c.name << " " << c.attributes;
  }
}

TEST(FolderSearchTest, BuildFolderPathNeverCutsShort) {
  char buffer[12];
  // "abc", a one-character separator and "defghij" make 11 characters plus the terminator, exactly
  // 12. One more character does not fit, and the buffer is left empty rather than cut short.
  EXPECT_TRUE(buildFolderPath(buffer, sizeof buffer, "abc", "defghij"));  // 11 characters
  EXPECT_STREQ("abc" CVSPAM_PATH_SEPARATOR "defghij", buffer);
  EXPECT_FALSE(buildFolderPath(buffer, sizeof buffer, "abc", "defghijk"));
  EXPECT_STREQ("", buffer);
}

TEST(FolderSearchTest, CountsAndStreamsOnlyMessageFiles) {
  // The opening entry of a listing is counted like any other; skipped
  // entries are neither counted nor yielded.
  testsupport::ScopedTempDir dir;
  for (const char* name : {"b.eml", "a.eml", ".hidden"}) testsupport::writeFile(dir.file(name), "x");
  testsupport::makeDir(dir.file("sub"));
  // Only a.eml and b.eml count: .hidden starts with "." and sub is a plain directory.
  EXPECT_EQ(countMessageFiles(testsupport::env(), dir.path().c_str()), 2);
  platform::FindData entry;
  FolderSearch* search =
      openFolderSearch(testsupport::env(), dir.path().c_str(), &entry, testsupport::console());
  ASSERT_NE(search, nullptr);
  // The listing's first entry is "." and comes from the open itself. The loop then yields a.eml
  // before b.eml, in name order, although b.eml was written first.
  EXPECT_STREQ(entry.fileName, ".");
  std::vector<std::string> names;
  while (nextMessageEntry(search, &entry)) names.push_back(entry.fileName);
  closeFolderSearch(search);
  EXPECT_EQ(names, (std::vector<std::string>{"a.eml", "b.eml"}));
}

TEST(FolderSearchTest, AFolderThatCannotBeSearched) {
  testsupport::ScopedTempDir dir;
  const std::string missing = dir.file("missing");
  // A name of 1100 characters makes the path too long for the search to start.
  const std::string tooLong = dir.path() + "/" + std::string(1100, 'x');
  platform::FindData entry;
  testing::internal::CaptureStdout();
  EXPECT_EQ(openFolderSearch(testsupport::env(), missing.c_str(), &entry, testsupport::console()),
            nullptr);
  EXPECT_EQ(openFolderSearch(testsupport::env(), tooLong.c_str(), &entry, testsupport::console()),
            nullptr);
  EXPECT_EQ(countMessageFiles(testsupport::env(), tooLong.c_str()), 0);
  // Only the search that could not even be started names its folder.
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Path too long, skipped: " + tooLong + "\n");
}

}  // namespace
