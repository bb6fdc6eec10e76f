// Saves on Windows keep what the replaced file had: its attributes, its
// access control list, and the link that led to it; a save that fails
// leaves the old file where it was. Side files take the dictionary's access
// control list.
#ifdef _WIN32
#include <gtest/gtest.h>

#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include <string>
#include <vector>

#include "platform/platform.h"
#include "tests/test_support.h"

namespace {

// Writes text over path as every save does. True when the save succeeded.
bool save(const std::string& path, const std::string& text) {
  platform::TextFile file = platform::openTextFileForReplacing(testsupport::env(), path.c_str());
  if (file == nullptr) return false;
  if (!platform::writeText(file, text.data(), text.size())) {
    platform::abandonTextFile(file);
    return false;
  }
  return platform::closeTextFile(file);
}

// The file's access control list in the security descriptor string form,
// or "" when it cannot be read.
std::string daclOf(const std::string& path) {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (GetNamedSecurityInfoA(path.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                            nullptr, nullptr, nullptr, &descriptor) != ERROR_SUCCESS) {
    return "";
  }
  char* text = nullptr;
  std::string result;
  if (ConvertSecurityDescriptorToStringSecurityDescriptorA(
          descriptor, SDDL_REVISION_1, DACL_SECURITY_INFORMATION, &text, nullptr)) {
    result = text;
    LocalFree(text);
  }
  LocalFree(descriptor);
  return result;
}

// The user this process runs as, as a SID string ("S-1-5-21-…").
std::string currentUserSid() {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return "";
  std::vector<unsigned char> buffer(256);
  DWORD size = 0;
  std::string result;
  if (GetTokenInformation(token, TokenUser, buffer.data(), static_cast<DWORD>(buffer.size()),
                          &size)) {
    char* text = nullptr;
    if (ConvertSidToStringSidA(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid, &text)) {
      result = text;
      LocalFree(text);
    }
  }
  CloseHandle(token);
  return result;
}

// Gives path a protected access control list that lets this user alone in:
// what a private dictionary has. False when the system would not.
bool makePrivate(const std::string& path) {
  const std::string sid = currentUserSid();
  if (sid.empty()) return false;
  const std::string sddl = "D:P(A;;FA;;;" + sid + ")";
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorA(sddl.c_str(), SDDL_REVISION_1,
                                                            &descriptor, nullptr)) {
    return false;
  }
  BOOL present = FALSE;
  BOOL defaulted = FALSE;
  PACL dacl = nullptr;
  bool ok = GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted) && present;
  if (ok) {
    std::vector<char> name(path.begin(), path.end());
    name.push_back('\0');
    ok = SetNamedSecurityInfoA(name.data(), SE_FILE_OBJECT,
                               DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                               nullptr, nullptr, dacl, nullptr) == ERROR_SUCCESS;
  }
  LocalFree(descriptor);
  return ok;
}

constexpr DWORD kKept = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE |
                        FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

TEST(WindowsSaveTest, TheReplacedFilesAttributesAreKept) {
  struct Case {
    const char* name;
    DWORD attributes;
  };
  const Case cases[] = {
      {"hidden", FILE_ATTRIBUTE_HIDDEN},
      {"hidden system archive", FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                    FILE_ATTRIBUTE_ARCHIVE},
      {"not indexed, no archive", FILE_ATTRIBUTE_NOT_CONTENT_INDEXED},
      {"archive", FILE_ATTRIBUTE_ARCHIVE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::ScopedTempDir dir;
    const std::string target = dir.file("dict.txt");
    testsupport::writeFile(target, "old\n");
    ASSERT_TRUE(SetFileAttributesA(target.c_str(), c.attributes));
    const DWORD before = GetFileAttributesA(target.c_str()) & kKept;
    ASSERT_TRUE(save(target, "new\n"));
    EXPECT_EQ(testsupport::readFile(target), "new\n");
    EXPECT_EQ(GetFileAttributesA(target.c_str()) & kKept, before);
    EXPECT_EQ(testsupport::namesIn(dir.path()), std::vector<std::string>{"dict.txt"});
  }
}

// ReplaceFileW carries the old file's access control list over; a plain
// rename would give the new file what the folder gives new files.
TEST(WindowsSaveTest, TheReplacedFilesAccessControlIsKept) {
  testsupport::ScopedTempDir dir;
  const std::string target = dir.file("dict.txt");
  testsupport::writeFile(target, "old\n");
  ASSERT_TRUE(makePrivate(target));
  const std::string before = daclOf(target);
  ASSERT_NE(before, "");
  ASSERT_TRUE(save(target, "new\n"));
  EXPECT_EQ(testsupport::readFile(target), "new\n");
  EXPECT_EQ(daclOf(target), before);
}

TEST(WindowsSaveTest, ASideFileTakesTheDictionarysAccessControl) {
  testsupport::ScopedTempDir dir;
  const std::string dictionary = dir.file("d.txt");
  testsupport::writeFile(dictionary, "Token\t0\t0\n");
  ASSERT_TRUE(makePrivate(dictionary));
  const std::string wanted = daclOf(dictionary);
  ASSERT_NE(wanted, "");
  const std::string side = dir.file(".d.txt.1");
  for (const char* text : {"first\n", "second\n"}) {  // made new, then replaced
    SCOPED_TRACE(text);
    std::unique_ptr<platform::ReplacingFile> file;
    ASSERT_TRUE(
        testsupport::env().openReplacingSideFile(side.c_str(), dictionary.c_str(), &file).ok());
    EXPECT_TRUE(file->append(text, std::string(text).size()).ok());
    EXPECT_TRUE(file->commit().ok());
    file.reset();
    EXPECT_EQ(testsupport::readFile(side), text);
    EXPECT_EQ(daclOf(side), wanted);
  }
}

TEST(WindowsSaveTest, ASaveThroughASymbolicLinkReplacesItsTarget) {
  testsupport::ScopedTempDir dir;
  testsupport::makeDir(dir.file("real"));
  const std::string target = dir.file("real") + "\\dict.txt";
  const std::string link = dir.file("dict.txt");
  testsupport::writeFile(target, "old\n");
  if (!CreateSymbolicLinkA(link.c_str(), target.c_str(),
                           SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE) ||
      GetFileAttributesA(link.c_str()) == INVALID_FILE_ATTRIBUTES ||
      (GetFileAttributesA(link.c_str()) & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
    GTEST_SKIP() << "no symbolic link can be made here (the privilege to make one, or a "
                    "system that only pretends to)";
  }
  ASSERT_TRUE(SetFileAttributesA(target.c_str(), FILE_ATTRIBUTE_HIDDEN));
  ASSERT_TRUE(save(link, "new\n"));
  EXPECT_NE(GetFileAttributesA(link.c_str()) & FILE_ATTRIBUTE_REPARSE_POINT, 0u);
  EXPECT_EQ(testsupport::readFile(target), "new\n");
  EXPECT_NE(GetFileAttributesA(target.c_str()) & FILE_ATTRIBUTE_HIDDEN, 0u);
  // The temporary file was written beside the target, and is gone.
  EXPECT_EQ(testsupport::namesIn(dir.file("real")), std::vector<std::string>{"dict.txt"});
  EXPECT_EQ(testsupport::namesIn(dir.path()), (std::vector<std::string>{"dict.txt", "real"}));
}

TEST(WindowsSaveTest, AFailedSaveLeavesTheOldFileWhereItWas) {
  struct Case {
    const char* name;
    DWORD attributes;
    DWORD share;  // of another open of the target; 0 for none
  };
  const Case cases[] = {
      {"read-only", FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN, 0},
      {"open without delete sharing", FILE_ATTRIBUTE_HIDDEN, FILE_SHARE_READ | FILE_SHARE_WRITE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::ScopedTempDir dir;
    const std::string target = dir.file("dict.txt");
    testsupport::writeFile(target, "old\n");
    ASSERT_TRUE(SetFileAttributesA(target.c_str(), c.attributes));
    const DWORD before = GetFileAttributesA(target.c_str());
    HANDLE held = INVALID_HANDLE_VALUE;
    if (c.share != 0) {
      held = CreateFileA(target.c_str(), GENERIC_READ, c.share, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
      ASSERT_NE(held, INVALID_HANDLE_VALUE);
    }
    EXPECT_FALSE(save(target, "new\n"));
    if (held != INVALID_HANDLE_VALUE) CloseHandle(held);
    EXPECT_EQ(testsupport::readFile(target), "old\n");
    EXPECT_EQ(GetFileAttributesA(target.c_str()), before);
    EXPECT_EQ(testsupport::namesIn(dir.path()), std::vector<std::string>{"dict.txt"});
    SetFileAttributesA(target.c_str(), FILE_ATTRIBUTE_NORMAL);
  }
}

// What a killed save left is recognised by its name and removed, except
// beside a dictionary that is missing: there it may be the old dictionary
// that a save which failed half-way could not put back.
TEST(WindowsSaveTest, FilesLeftByAKilledSaveAreRemovedUnlessTheDictionaryIsMissing) {
  struct Case {
    const char* name;
    bool dictionaryThere;
    std::vector<std::string> left;  // after the clean-up
  };
  const Case cases[] = {
      {"dictionary there", true, {"d.txt", "~d.txt.x.tmp"}},
      {"dictionary missing", false, {"~d.txt.0000001a0002.tmp", "~d.txt.x.tmp"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::ScopedTempDir dir;
    if (c.dictionaryThere) testsupport::writeFile(dir.file("d.txt"), "Token\t0\t0\n");
    testsupport::writeFile(dir.file("~d.txt.0000001a0002.tmp"), "Token\t1\t1\n");
    testsupport::writeFile(dir.file("~.d.txt.1.0000001a0003.tmp"), "Token\t2\t2\n");
    testsupport::writeFile(dir.file("~d.txt.x.tmp"), "someone else's\n");
    const std::string dictionary = dir.file("d.txt");
    const std::string backup = dir.file(".d.txt.1");
    const char* targets[] = {dictionary.c_str(), backup.c_str()};
    std::vector<std::string> removed;
    testsupport::env().removeAbandonedFiles(targets, 2, &removed);
    EXPECT_EQ(testsupport::namesIn(dir.path()), c.left);
    EXPECT_EQ(removed.size(), c.dictionaryThere ? 2u : 1u);
  }
}

}  // namespace
#endif  // _WIN32
