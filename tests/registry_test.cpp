/*
 * Tests a registry kept as a text export file, registry.reg, in a host folder that the
 * CVSPAM_HOST_DIR environment variable can point to. Every check goes through
 * testsupport::registry(), mostly by way of the query, keyExists and setDword helpers below. Reads
 * parse the export format in several encodings and hand back each value's type and raw bytes. Each
 * write reads the file again, then rewrites the whole file. The tests cover parsing, deletion
 * lines, speed on large files and read sizes. They also cover how damage is reported, what a write
 * preserves, file modes, links, files that are not regular files, the per-process cache and
 * concurrent writers.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "tests/platform_test_support.h"
#include "tests/test_support.h"
#include "winservices/registry.h"

namespace {

// Written without a hive prefix; regFile's section header places the same path under
// HKEY_LOCAL_MACHINE.
constexpr const char* kKey = "SOFTWARE\\Corvistane\\Test";

// A value as a query gives it: its type and raw bytes, or the error number.
struct Read {
  // 0 on success; otherwise the key's error if the key was not found, else the value's error.
  long result;
  uint32_t type;
  // Exactly the stored bytes, so string values keep their terminating NUL.
  std::string bytes;
};

// maxSize caps the bytes the read accepts; a larger value fails with kErrorMoreData (see
// ReadSizes), and the default of 256 fits every value these tests store.
Read query(const char* keyPath, const char* name, size_t maxSize = 256) {
  Read read{0, 0, ""};
  const winservices::RegistryRead found =
      testsupport::registry().readValue(keyPath, name, maxSize, &read.type, &read.bytes);
  // Folding both errors into one field lets a missing key and a missing value in an existing key
  // compare equal to the same error number.
  read.result = found.keyResult != 0 ? found.keyResult : found.valueResult;
  return read;
}

// Whether the key at keyPath exists.
bool keyExists(const char* keyPath) {
  std::vector<std::string> names;
  // Only keyResult is checked, so a key that exists but holds no values of its own still counts as
  // existing.
  return testsupport::registry().listValues(keyPath, &names).keyResult == 0;
}

long setDword(const char* keyPath, const char* name, uint32_t number) {
  // Returns the write's error number, 0 on success.
  return testsupport::registry().writeDword(keyPath, name, number);
}

// The header and section use CRLF, while many callers pass LF bodies, so each file mixes both line
// endings.
std::string regFile(const std::string& body) {
  return "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Corvistane\\"
         "Test]\r\n" + body;
}

std::string utf16le(const std::u16string& text) {
  // Starts with the UTF-16LE byte order mark.
  std::string bytes = "\xFF\xFE";
  for (char16_t unit : text) {
    bytes += static_cast<char>(unit & 0xFF);
    // Low byte first; '€' (0x20AC) becomes AC 20, and each char16_t is written as it stands.
    bytes += static_cast<char>(unit >> 8);
  }
  return bytes;
}

// Strings get a trailing NUL, and dwords are four little-endian bytes: 0x12c is 300, stored as 2c
// 01 00 00. hex(n) gives type n with the listed bytes, and a trailing backslash continues a hex
// list on the next line. @ names the default value, and lines starting with ; are skipped.
TEST(PlatformRegistry, ValuesOfEveryKindReadAsTheirRawBytes) {
  testsupport::ScopedHostDir host;
  host.writeRegistry(regFile(
      "\"Text\"=\"5\"\r\n"
      "\"Escaped\"=\"a\\\\b\\\"c\"\r\n"
      "\"Number\"=dword:0000012c\r\n"
      "\"Blob\"=hex:01,ff\r\n"
      "\"Typed\"=hex(1):35,00\r\n"
      "\"Long\"=hex(b):01,02,03,\\\r\n"
      "  04,05,06,\\\r\n"
      "  07,08\r\n"
      "@=\"default\"\r\n"
      "; a comment\r\n"
      "\"Empty\"=\"\"\r\n"));
  struct Case {
    const char* name;
    uint32_t type;
    std::string bytes;
  };
  const Case cases[] = {
      {"Text", winservices::kRegSz, std::string("5\0", 2)},
      {"Escaped", winservices::kRegSz, std::string("a\\b\"c\0", 6)},
      {"Number", winservices::kRegDword, std::string("\x2c\x01\0\0", 4)},
      {"Blob", winservices::kRegBinary, "\x01\xff"},
      {"Typed", winservices::kRegSz, std::string("5\0", 2)},
      {"Long", winservices::kRegQword, "\x01\x02\x03\x04\x05\x06\x07\x08"},
      {"", winservices::kRegSz, std::string("default\0", 8)},
      {"Empty", winservices::kRegSz, std::string(1, '\0')},
      // Key paths and value names ignore ASCII letter case.
      {"NUMBER", winservices::kRegDword, std::string("\x2c\x01\0\0", 4)},
  };
  for (const Case& c : cases) {
    const Read read = query(kKey, c.name);
    EXPECT_EQ(read.result, 0) << c.name;
    EXPECT_EQ(read.type, c.type) << c.name;
    EXPECT_EQ(read.bytes, c.bytes) << c.name;
  }
  // Key path lookup ignores letter case, just as value names do.
  EXPECT_EQ(query("software\\CORVISTANE\\test", "Text").bytes, std::string("5\0", 2));
  // A null name reads the default value, the same as "".
  EXPECT_EQ(query(kKey, nullptr).bytes, std::string("default\0", 8));
}

// UTF-8 with and without a byte order mark, a REGEDIT4 file already in Windows-1252, and UTF-16LE
// must all give the same ANSI bytes, in value names as in data.
TEST(PlatformRegistry, EveryFileEncodingGivesAnsiText) {
  // "é" and "€" are 0xE9 and 0x80 in Windows-1252.
  const std::string expected("caf\xE9 \x80\0", 7);
  // Also uses the HKLM abbreviation for the hive.
  const std::string utf8Body =
      "Windows Registry Editor Version 5.00\n\n[HKLM\\SOFTWARE\\Corvistane\\Test]\n"
      "\"Caf\xC3\xA9\"=\"caf\xC3\xA9 \xE2\x82\xAC\"\n";
  const std::string ansiBody =
      "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Corvistane\\Test]\n\"Caf\xE9\"=\"caf\xE9 \x80\"\n";
  const std::u16string wideBody =
      u"Windows Registry Editor Version 5.00\r\n\r\n"
      u"[HKEY_LOCAL_MACHINE\\SOFTWARE\\Corvistane\\Test]\r\n\"Caf\u00e9\"=\"caf\u00e9 \u20ac\"\r\n";
  // The second entry prepends the UTF-8 byte order mark to the same text.
  const std::string files[] = {utf8Body, "\xEF\xBB\xBF" + utf8Body, ansiBody, utf16le(wideBody)};
  for (const std::string& file : files) {
    testsupport::ScopedHostDir host;
    host.writeRegistry(file);
    // The name is asked for in Windows-1252, so it matches a name stored as UTF-8 or UTF-16 only
    // after conversion.
    const Read read = query(kKey, "Caf\xE9");
    EXPECT_EQ(read.result, 0) << file;
    EXPECT_EQ(read.bytes, expected) << file;
  }
}

TEST(PlatformRegistry, DeletionLinesRemoveKeysBelowAndValues) {
  testsupport::ScopedHostDir host;
  // A key of many values, some deleted, set again or named again.
  std::string many = "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Corvistane\\Many]\n";
  std::string manyWritten = many;
  for (int i = 0; i < 20; ++i) {
    const std::string line = "\"N" + std::to_string(i) + "\"=\"" + std::to_string(i) + "\"\n";
    many += line;
    // Setting n5 again keeps N5's place in the key but takes the new spelling and data.
    if (i == 5) {
      manyWritten += "\"n5\"=\"again\"\n";
    } else if (i != 3) {
      manyWritten += line;
    }
  }
  many += "\"n3\"=-\n\"n5\"=\"again\"\n\"n3\"=\"back\"\n";
  // n3 set again after its deletion goes to the end, and a rewrite ends each key with a blank
  // line.
  manyWritten += "\"n3\"=\"back\"\n\n";
  // [-hklm\...\test] deletes Test and every key below it, but not siblings such as Test!, Test2 or
  // Testa that only share the prefix. Value lines under a deletion header are ignored. The later
  // Test\New section makes that key, and its parent, exist again. In Testa, "Removed"=- deletes a
  // value, and "again" replaces "Again".
  host.writeRegistry(
      "Windows Registry Editor Version 5.00\n\n" + many +
      "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Corvistane\\Test]\n\"Gone\"=\"1\"\n"
      "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Corvistane\\Test\\Sub\\Deeper]\n\"Gone\"=\"2\"\n"
      "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Corvistane\\Test!]\n\"Kept\"=\"3\"\n"
      "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Corvistane\\Test2]\n\"Kept\"=\"4\"\n"
      "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Corvistane\\Testa]\n\"Kept\"=\"5\"\n\"Removed\"=\"6\"\n"
      "\"Again\"=\"7\"\n\"Removed\"=-\n\"again\"=\"8\"\n"
      "[-hklm\\software\\corvistane\\test]\n\"Ignored\"=\"9\"\n"
      "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Corvistane\\Test\\New]\n\"Back\"=\"10\"\n");
  struct Case {
    const char* key;
    const char* name;
    long result;
    std::string bytes;
  };
  const Case cases[] = {
      {kKey, "Gone", platform::kErrorFileNotFound, ""},
      {kKey, "Ignored", platform::kErrorFileNotFound, ""},
      {"SOFTWARE\\Corvistane\\Test\\Sub\\Deeper", "Gone", platform::kErrorFileNotFound, ""},
      {"SOFTWARE\\Corvistane\\Test\\Sub", "Gone", platform::kErrorFileNotFound, ""},
      {"SOFTWARE\\Corvistane\\Test!", "Kept", 0, std::string("3\0", 2)},
      {"SOFTWARE\\Corvistane\\Test2", "Kept", 0, std::string("4\0", 2)},
      {"SOFTWARE\\Corvistane\\Testa", "Kept", 0, std::string("5\0", 2)},
      {"SOFTWARE\\Corvistane\\Testa", "Removed", platform::kErrorFileNotFound, ""},
      {"SOFTWARE\\Corvistane\\Testa", "Again", 0, std::string("8\0", 2)},
      {"SOFTWARE\\Corvistane\\Test\\New", "Back", 0, std::string("10\0", 3)},
      {"SOFTWARE\\Corvistane\\Many", "N3", 0, std::string("back\0", 5)},
      {"SOFTWARE\\Corvistane\\Many", "N5", 0, std::string("again\0", 6)},
      {"SOFTWARE\\Corvistane\\Many", "n19", 0, std::string("19\0", 3)},
  };
  for (const Case& c : cases) {
    const Read read = query(c.key, c.name);
    EXPECT_EQ(read.result, c.result) << c.key << " " << c.name;
    EXPECT_EQ(read.bytes, c.bytes) << c.key << " " << c.name;
  }
  // The key above a deleted one that is named again exists once more.
  EXPECT_TRUE(keyExists(kKey));
  // A write leaves out what the file deleted and keeps the order of the rest.
  EXPECT_EQ(setDword("SOFTWARE\\Corvistane\\Test2", "Set", 1), 0);
  // The rewrite uses LF and the version 5.00 header. Deleted keys and values are gone, and the
  // rest keep file order. Test exists again but holds no values, so only Test\New gets a section.
  EXPECT_EQ(host.readRegistry(),
            "Windows Registry Editor Version 5.00\n\n" + manyWritten +
            "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Corvistane\\Test!]\n\"Kept\"=\"3\"\n\n"
            "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Corvistane\\Test2]\n\"Kept\"=\"4\"\n"
            "\"Set\"=dword:00000001\n\n"
            "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Corvistane\\Testa]\n\"Kept\"=\"5\"\n\"again\"=\"8\"\n\n"
            "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Corvistane\\Test\\New]\n\"Back\"=\"10\"\n\n");
}

// 60000 keys of one value each, then one key of 60000 values; the 10-second bound covers the reads
// and the write, which reads the whole file again.
TEST(PlatformRegistry, AWholeHiveExportIsReadAndWrittenInTimeLinearInItsSize) {
  // Tens of thousands of keys, and as many values in one key: a look-up
  // that searched every key or value for each line would take minutes.
  testsupport::ScopedHostDir host;
  const int count = 60000;
  std::string file = "Windows Registry Editor Version 5.00\r\n\r\n";
  for (int k = 0; k < count; ++k) {
    file += "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Vendor\\Product" + std::to_string(k) +
            "]\r\n\"Value\"=dword:0000002a\r\n\r\n";
  }
  file += "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Corvistane\\Test]\r\n";
  for (int v = 0; v < count; ++v) file += "\"V" + std::to_string(v) + "\"=\"x\"\r\n";
  host.writeRegistry(file);
  const auto start = std::chrono::steady_clock::now();
  // dword 0x2a is the byte '*', and the name "value" matches "Value" regardless of case.
  EXPECT_EQ(query("SOFTWARE\\Vendor\\Product59999", "value").bytes, std::string("*\0\0\0", 4));
  EXPECT_EQ(query(kKey, "V59999").bytes, std::string("x\0", 2));
  // Overwriting the first of the 60000 values forces a full rewrite.
  EXPECT_EQ(setDword(kKey, "V0", 1), 0);
  EXPECT_EQ(query(kKey, "V0").bytes, std::string("\x01\0\0\0", 4));
  const auto seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_LT(seconds, 10.0);
}

TEST(PlatformRegistry, ReadSizes) {
  testsupport::ScopedHostDir host;
  host.writeRegistry(regFile("\"Text\"=\"hello\"\n\"Short\"=hex:01,02\n"));
  // "hello" with its terminator is 6 bytes, so a limit of 5 fails and a limit of 6 fits exactly.
  EXPECT_EQ(query(kKey, "Text", 5).result, platform::kErrorMoreData);
  const Read exact = query(kKey, "Text", 6);
  EXPECT_EQ(exact.result, 0);
  EXPECT_EQ(exact.bytes, std::string("hello\0", 6));
  EXPECT_EQ(query(kKey, "Missing", 6).result, platform::kErrorFileNotFound);
  // A number: up to four bytes of any type, little-endian; more do not fit.
  uint32_t number = 0;
  // Two hex bytes 01,02 read as a number give 0x0201; any type up to four bytes is accepted.
  EXPECT_TRUE(testsupport::registry().readDword(kKey, "Short", &number).ok());
  EXPECT_EQ(number, 0x0201u);
  // "Text" holds 6 bytes, more than a dword's four, so the value read fails with kErrorMoreData.
  EXPECT_EQ(testsupport::registry().readDword(kKey, "Text", &number).valueResult,
            platform::kErrorMoreData);
  // A string: cut at its terminator.
  std::string text;
  // readString drops the terminating NUL that query keeps.
  EXPECT_TRUE(testsupport::registry().readString(kKey, "Text", 6, &text).ok());
  EXPECT_EQ(text, "hello");
}

TEST(PlatformRegistry, MissingKeysAndFolders) {
  {
    testsupport::ScopedHostDir host;
    host.writeRegistry(regFile("\"Text\"=\"x\"\n"));
    EXPECT_EQ(query("SOFTWARE\\Other", "Text").result, platform::kErrorFileNotFound);
    // A key above a named one exists, as importing the file would create it.
    EXPECT_EQ(query("SOFTWARE\\Corvistane", "Text").result, platform::kErrorFileNotFound);
    EXPECT_TRUE(keyExists("SOFTWARE\\Corvistane"));
  }
  testsupport::ScopedTempDir dir;
  // A folder that does not exist reads as an empty registry.
  setenv("CVSPAM_HOST_DIR", dir.file("absent").c_str(), 1);
  EXPECT_EQ(query(kKey, "Text").result, platform::kErrorFileNotFound);
  // A read creates neither the folder nor the file.
  EXPECT_FALSE(testsupport::fileExists(dir.file("absent")));
  unsetenv("CVSPAM_HOST_DIR");
}

TEST(PlatformRegistry, DamagedFilesReadAsEmptyAndAreReportedOnce) {
  // In order, the cases are: no header; an empty file; an unterminated string; a dword of nine hex
  // digits; bad hex; an unknown line; a value before any key; an unknown hive; a byte order mark
  // followed by half a UTF-16 unit; and a run of NULs.
  const std::string cases[] = {
      "garbage\n",
      "",  // an empty file is simply empty
      regFile("\"Text\"=\"unterminated\n"),
      regFile("\"Text\"=dword:123456789\n"),
      regFile("\"Text\"=hex:zz\n"),
      regFile("what is this\n"),
      "Windows Registry Editor Version 5.00\n\"Text\"=\"before any key\"\n",
      "Windows Registry Editor Version 5.00\n[HKEY_NOWHERE\\SOFTWARE]\n",
      std::string("\xFF\xFE\x00", 3),
      std::string(100000, '\0'),
  };
  for (const std::string& content : cases) {
    testsupport::ScopedHostDir host;
    host.writeRegistry(content);
    testing::internal::CaptureStderr();
    EXPECT_EQ(query(kKey, "Text").result, platform::kErrorFileNotFound) << content;
    // Queried twice so that a second report, if one were made, would show up.
    EXPECT_EQ(query(kKey, "Text").result, platform::kErrorFileNotFound) << content;
    const std::string reported = testing::internal::GetCapturedStderr();
    if (content.empty()) {
      EXPECT_EQ(reported, "");
    } else {
      EXPECT_EQ(reported.find("registry.reg line "), 0u) << reported;
      // The report is a single line, made once per process.
      EXPECT_EQ(reported.find('\n'), reported.size() - 1) << "reported more than once";
    }
  }
  testsupport::ScopedHostDir host;
  host.writeRegistry(regFile("\"A\"=\"x\"\nwhat is this\n"));
  testing::internal::CaptureStderr();
  query(kKey, "A");
  EXPECT_NE(testing::internal::GetCapturedStderr().find("registry.reg line 5:"), std::string::npos);
}

// A write first reads the file; if that read finds damage, the write fails and the file stays byte
// for byte as it was.
TEST(PlatformRegistry, AWriteIntoADamagedFileFailsAndKeepsIt) {
  testsupport::ScopedHostDir host;
  const std::string damaged = regFile("\"A\"=\"x\"\nwhat is this\n");
  host.writeRegistry(damaged);
  testing::internal::CaptureStderr();
  EXPECT_NE(setDword(kKey, "New", 1), 0);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(host.readRegistry(), damaged);
}

// The folder a/b/host does not exist yet; the write makes the folders, the file and each key on
// the path.
TEST(PlatformRegistry, AWriteCreatesTheFolderTheFileAndTheKeyPath) {
  testsupport::ScopedTempDir dir;
  const std::string folder = dir.file("a/b/host");
  setenv("CVSPAM_HOST_DIR", folder.c_str(), 1);
  EXPECT_EQ(setDword("SOFTWARE\\X\\Y\\Z", "Bayesian-Reload", 1), 0);
  const Read read = query("SOFTWARE\\X\\Y\\Z", "Bayesian-Reload");
  EXPECT_EQ(read.result, 0);
  EXPECT_EQ(read.type, winservices::kRegDword);
  EXPECT_EQ(read.bytes, std::string("\x01\0\0\0", 4));
  EXPECT_EQ(testsupport::readFile(folder + "/registry.reg"),
            "Windows Registry Editor Version 5.00\n\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\X\\Y\\Z]\n"
            "\"Bayesian-Reload\"=dword:00000001\n\n");
  unsetenv("CVSPAM_HOST_DIR");
}

TEST(PlatformRegistry, AWriteKeepsEveryOtherKeyAndValue) {
  testsupport::ScopedHostDir host;
  const std::string big(100, '\x7f');
  std::string bigHex;
  for (size_t i = 0; i < big.size(); ++i) bigHex += std::string(i ? "," : "") + "7f";
  // The file is UTF-16LE and holds a key under another hive with a CJK character; after the write
  // it must come back as UTF-8 (E4 B8 AD).
  host.writeRegistry(utf16le(
      u"Windows Registry Editor Version 5.00\r\n\r\n"
      u"[HKEY_CURRENT_USER\\Software\\Elsewhere]\r\n\"User\"=\"\u4e2d\"\r\n\r\n"
      u"[HKEY_LOCAL_MACHINE\\SOFTWARE\\Corvistane\\Test]\r\n"
      u"\"Path\"=\"C:\\\\Dir \\\"q\\\"\"\r\n\"Number\"=dword:00000007\r\n"
      u"\"Multi\"=hex(7):61,00,00,00\r\n@=\"d\"\r\n\"Bayesian-Save\"=dword:00000000\r\n"));
  // Checked after the write: a rewrite keeps the file's existing mode.
  chmod((host.path() + "/registry.reg").c_str(), 0640);
  // Matches "Bayesian-Save" regardless of case, and the stored spelling is kept in the rewritten
  // file.
  EXPECT_EQ(setDword(kKey, "bayesian-save", 1), 0);
  const std::string text = std::string("line\r\ntwo") + '\0';
  // A string holding CR LF cannot be a quoted line, so it is written as hex(1) bytes.
  EXPECT_EQ(testsupport::registry().writeValue(kKey, "Text", winservices::kRegSz, text), 0);
  EXPECT_EQ(testsupport::registry().writeValue(kKey, "Big", winservices::kRegBinary, big), 0);
  const std::string file = host.readRegistry();
  EXPECT_EQ(file.find("Windows Registry Editor Version 5.00\n"), 0u);
  EXPECT_NE(file.find("[HKEY_CURRENT_USER\\Software\\Elsewhere]\n\"User\"=\"\xE4\xB8\xAD\"\n"),
            std::string::npos)
      << file;
  EXPECT_NE(file.find("\"Path\"=\"C:\\\\Dir \\\"q\\\"\"\n"), std::string::npos) << file;
  EXPECT_NE(file.find("\"Bayesian-Save\"=dword:00000001\n"), std::string::npos) << file;
  // A multi-string value keeps its hex(7) form through the rewrite.
  EXPECT_NE(file.find("\"Multi\"=hex(7):61,00,00,00\n"), std::string::npos) << file;
  EXPECT_NE(file.find("\"Text\"=hex(1):6c,69,6e,65,0d,0a,74,77,6f,00\n"), std::string::npos)
      << file;
  struct stat info;
  ASSERT_EQ(stat((host.path() + "/registry.reg").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0640u);

  struct Case {
    const char* name;
    uint32_t type;
    std::string bytes;
  };
  const Case cases[] = {
      {"Path", winservices::kRegSz, std::string("C:\\Dir \"q\"\0", 11)},
      {"Number", winservices::kRegDword, std::string("\x07\0\0\0", 4)},
      {"Multi", winservices::kRegMultiSz, std::string("a\0\0\0", 4)},
      {"", winservices::kRegSz, std::string("d\0", 2)},
      {"Bayesian-Save", winservices::kRegDword, std::string("\x01\0\0\0", 4)},
      {"Text", winservices::kRegSz, std::string("line\r\ntwo\0", 10)},
  };
  for (const Case& c : cases) {
    const Read read = query(kKey, c.name);
    EXPECT_EQ(read.result, 0) << c.name;
    EXPECT_EQ(read.type, c.type) << c.name;
    EXPECT_EQ(read.bytes, c.bytes) << c.name;
  }
  EXPECT_EQ(query(kKey, "Big").bytes, big);
  // The names in the key's order, the default value's as "".
  std::vector<std::string> names;
  // listValues returns the names in the key's order, with newly written values last.
  EXPECT_TRUE(testsupport::registry().listValues(kKey, &names).ok());
  EXPECT_EQ(names, (std::vector<std::string>{"Path", "Number", "Multi", "", "Bayesian-Save",
                                             "Text", "Big"}));
}

// The write follows the link and replaces the contents of the file it points to; the link itself
// stays a link.
TEST(PlatformRegistry, AWriteThroughALinkReplacesTheLinkedFile) {
  testsupport::ScopedHostDir host;
  testsupport::ScopedTempDir elsewhere;
  const std::string target = elsewhere.file("shared.reg");
  testsupport::writeFile(target, regFile("\"Kept\"=\"yes\"\n"));
  ASSERT_EQ(symlink(target.c_str(), (host.path() + "/registry.reg").c_str()), 0);
  EXPECT_EQ(setDword(kKey, "New", 7), 0);
  struct stat info;
  ASSERT_EQ(lstat((host.path() + "/registry.reg").c_str(), &info), 0);
  EXPECT_TRUE(S_ISLNK(info.st_mode));
  const std::string written = testsupport::readFile(target);
  EXPECT_NE(written.find("\"Kept\"=\"yes\"\n\"New\"=dword:00000007\n"), std::string::npos)
      << written;
}

// Each kind must fail with kErrorAccessDenied for reads and writes alike and be reported once,
// even across three calls.
TEST(PlatformRegistry, ARegistryFileThatIsNoFileIsRefusedAtOnceAndReported) {
  // A FIFO without a writer must not hold the reader, nor a device be read
  // without end.
  enum Kind { kFolder, kFifo, kLinkToZero };
  for (const Kind kind : {kFolder, kFifo, kLinkToZero}) {
    SCOPED_TRACE(kind);
    testsupport::ScopedHostDir host;
    const std::string path = host.path() + "/registry.reg";
    // Picks the call that makes the path a folder, a FIFO, or a link to /dev/zero.
    ASSERT_EQ(kind == kFolder ? mkdir(path.c_str(), 0700)
              : kind == kFifo ? mkfifo(path.c_str(), 0600)
                              : symlink("/dev/zero", path.c_str()),
              0);
    testing::internal::CaptureStderr();
    EXPECT_EQ(query(kKey, "Text").result, platform::kErrorAccessDenied);
    EXPECT_EQ(setDword(kKey, "Text", 1), platform::kErrorAccessDenied);
    EXPECT_EQ(query(kKey, "Text").result, platform::kErrorAccessDenied);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "registry.reg cannot be read (it is not a regular file); " + path + " is ignored\n");
  }
}

// The first read caches the parsed file for the process, and forgetRegistryFile drops that cache
// so the next read parses again.
TEST(PlatformRegistry, TheFileIsReadOncePerProcess) {
  testsupport::ScopedHostDir host;
  const std::string path = host.path() + "/registry.reg";
  host.writeRegistry(regFile("\"A\"=\"1\"\n"));
  EXPECT_EQ(query(kKey, "A").bytes, std::string("1\0", 2));
  // Changed behind this process's back: what it read stands.
  testsupport::writeFile(path, regFile("\"A\"=\"2\"\n"));
  EXPECT_EQ(query(kKey, "A").bytes, std::string("1\0", 2));
  winservices::forgetRegistryFile();
  EXPECT_EQ(query(kKey, "A").bytes, std::string("2\0", 2));
}

// A write reads the file afresh, so values another process added since the last read survive, and
// the cache becomes what was written.
TEST(PlatformRegistry, AWriteReadsTheFileAgainAndKeepsWhatOthersWrote) {
  testsupport::ScopedHostDir host;
  const std::string path = host.path() + "/registry.reg";
  host.writeRegistry(regFile("\"A\"=\"1\"\n"));
  EXPECT_EQ(query(kKey, "A").bytes, std::string("1\0", 2));
  // Another process writes after this one has read the file.
  testsupport::writeFile(path, regFile("\"A\"=\"2\"\n\"Other\"=dword:00000005\n"));
  EXPECT_EQ(setDword(kKey, "Mine", 7), 0);
  const std::string written = host.readRegistry();
  EXPECT_NE(written.find("\"A\"=\"2\"\n\"Other\"=dword:00000005\n\"Mine\"=dword:00000007\n"),
            std::string::npos)
      << written;
  // What the write read and wrote is what this process now knows.
  EXPECT_EQ(query(kKey, "A").bytes, std::string("2\0", 2));
  EXPECT_EQ(query(kKey, "Other").bytes, std::string("\x05\0\0\0", 4));
  EXPECT_EQ(query(kKey, "Mine").bytes, std::string("\x07\0\0\0", 4));
}

// The mode is 0644 less the umask bits, with group and other write never set: umask 0 gives 0644,
// not 0666.
TEST(PlatformRegistry, ANewRegistryFileIsWrittenOnlyByItsOwner) {
  // As the registry's machine-wide keys: readable by every user the umask
  // lets read it, never writable by another, whatever the umask.
  const struct {
    mode_t umask;
    mode_t mode;
  } cases[] = {{0, 0644}, {022, 0644}, {002, 0644}, {077, 0600}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.umask);
    testsupport::ScopedHostDir host;
    // umask is per process, so it is set in a child; _exit skips the test framework's exit
    // handlers there.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      umask(c.umask);
      // The child's exit status reports whether the write succeeded.
      _exit(setDword(kKey, "New", 1) == 0 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    struct stat info;
    ASSERT_EQ(stat((host.path() + "/registry.reg").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, c.mode);
  }
}

// An environment that counts the file and lock calls that reach it.
class FileCallCountingEnv : public platform::EnvWrapper {
 public:
  FileCallCountingEnv() : EnvWrapper(platform::Env::Default()) {}
  base::Status openSequentialFile(const char* path,
                                  std::unique_ptr<platform::SequentialFile>* result) override {
    ++calls;
    return EnvWrapper::openSequentialFile(path, result);
  }
  base::Status openReplacingFile(const char* path, std::unique_ptr<platform::ReplacingFile>* result,
                                 platform::NewFileWriters writers) override {
    ++calls;
    return EnvWrapper::openReplacingFile(path, result, writers);
  }
  base::Status lockFile(const char* path, platform::FileLock* lock) override {
    ++calls;
    return EnvWrapper::lockFile(path, lock);
  }
  int calls = 0;
};

// With the counting environment in force, a write and two reads must leave calls at 0, so the
// registry's file access does not go through a substituted environment.
TEST(PlatformRegistry, ASubstituteEnvironmentSeesNoFileCallOfTheRegistry) {
  testsupport::ScopedHostDir host;
  host.writeRegistry(regFile("\"Text\"=\"x\"\n"));
  FileCallCountingEnv counting;
  testsupport::ScopedEnv inForce(&counting);
  EXPECT_EQ(setDword(kKey, "Number", 3), 0);
  EXPECT_EQ(query(kKey, "Text").bytes, std::string("x\0", 2));
  EXPECT_EQ(query(kKey, "Number").bytes, std::string("\x03\0\0\0", 4));
  EXPECT_EQ(counting.calls, 0);
}

// Four processes make 20 writes each, every one under a distinct name, on top of one existing
// value; every value must survive.
TEST(PlatformRegistry, ConcurrentWritersFromSeveralProcessesLoseNothing) {
  testsupport::ScopedHostDir host;
  host.writeRegistry(regFile("\"Kept\"=\"yes\"\n"));
  const int processes = 4;
  const int writes = 20;
  std::vector<pid_t> children;
  for (int p = 0; p < processes; ++p) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      int failures = 0;
      for (int w = 0; w < writes; ++w) {
        const std::string name = "P" + std::to_string(p) + "W" + std::to_string(w);
        // The child's exit status counts its failed writes, so 0 means all of them succeeded.
        if (setDword(kKey, name.c_str(), static_cast<uint32_t>(p * 1000 + w)) != 0) ++failures;
      }
      _exit(failures);
    }
    children.push_back(child);
  }
  for (pid_t child : children) {
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  for (int p = 0; p < processes; ++p) {
    for (int w = 0; w < writes; ++w) {
      const std::string name = "P" + std::to_string(p) + "W" + std::to_string(w);
      const Read read = query(kKey, name.c_str());
      ASSERT_EQ(read.result, 0) << name;
      // Only the low byte is compared; for p=3 and w=19 the value is 3019 = 0x0BCB, so the byte is
      // 0xCB.
      EXPECT_EQ(static_cast<unsigned char>(read.bytes[0]), static_cast<unsigned char>(p * 1000 + w));
    }
  }
  EXPECT_EQ(query(kKey, "Kept").bytes, std::string("yes\0", 4));
  // No temporary file is left behind, and the lock file goes with the last
  // writer's lock.
  platform::FolderEntries entries;
  testsupport::env().listFolder(host.path().c_str(), platform::FindDetail::Full, &entries);
  std::vector<std::string> names;
  for (size_t i = 0; i < entries.size(); ++i) {
    const platform::FindData data = entries[i];
    names.emplace_back(data.fileName);
  }
  // Only the registry file remains: no temporary file and no lock file is left behind.
  EXPECT_EQ(names, (std::vector<std::string>{".", "..", "registry.reg"}));
}

// The host folder is made read-only; an unprivileged process can still read it but cannot write
// it.
TEST(PlatformRegistry, AFolderThatCannotBeWrittenRefusesWithAccessDenied) {
  testsupport::ScopedTempDir dir;
  // Lets the unprivileged process reach files inside the temporary folder.
  platformtest::openToEveryone(dir.path());
  const std::string folder = dir.file("host");
  testsupport::makeDir(folder);
  const std::string content = regFile("\"A\"=\"x\"\n");
  testsupport::writeFile(folder + "/registry.reg", content);
  chmod(folder.c_str(), 0555);
  setenv("CVSPAM_HOST_DIR", folder.c_str(), 1);
  const int result = platformtest::runUnprivileged([] {
    // Each failure returns a distinct code, so the result shows which step went wrong.
    if (query(kKey, "A").result != 0) return 1;  // reading still works
    if (setDword(kKey, "A", 1) != static_cast<long>(platform::kErrorAccessDenied)) return 2;
    return 0;
  });
  EXPECT_EQ(result, 0);
  // A missing folder that cannot be made.
  setenv("CVSPAM_HOST_DIR", (folder + "/inner").c_str(), 1);
  // A missing folder inside the read-only one cannot be made, so the write fails.
  EXPECT_EQ(platformtest::runUnprivileged([] {
              return static_cast<int>(setDword(kKey, "A", 1));
            }),
            5);
  unsetenv("CVSPAM_HOST_DIR");
  // Neither refused write touched the file, and no folder was made.
  EXPECT_EQ(testsupport::readFile(folder + "/registry.reg"), content);
  EXPECT_FALSE(testsupport::fileExists(folder + "/inner"));
}

}  // namespace
