// cvspamutil import: mail stores into folders of message files.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <unistd.h>
#include <sys/stat.h>
#endif

#include <cstdio>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "scoring/folder_search.h"
#include "tests/test_support.h"

namespace {

using testsupport::fileExists;
using testsupport::makeDir;
using testsupport::namesIn;
using testsupport::readBytes;
using testsupport::runUtilityInProcess;
using testsupport::writeFile;

#ifdef CVSPAM_HAVE_GMIME

// The names a listing of the folder gives, in its order, as training and
// verification walk it.
std::vector<std::string> listingOrder(const std::string& folder) {
  std::vector<std::string> names;
  platform::FindData entry;
  FolderSearch* search =
      openFolderSearch(testsupport::env(), folder.c_str(), &entry, testsupport::console());
  if (search == nullptr) return names;
  if (!isSkippedEntry(entry.attributes, entry.fileName)) names.push_back(entry.fileName);
  while (nextMessageEntry(search, &entry)) names.push_back(entry.fileName);
  closeFolderSearch(search);
  return names;
}

std::string numberedName(int number) {
  char name[32];
  std::snprintf(name, sizeof name, "%06d.eml", number);
  return name;
}

// Message number n of the generated mbox: its bodies hold "From " lines,
// lines already quoted once and twice, and lines that only look alike.
// Some end their lines with CR LF, some have folded and 8-bit headers, some
// are multipart, so that a byte GMime would write differently shows.
std::string generatedMessage(int n) {
  const char* eol = n % 7 == 3 ? "\r\n" : "\n";
  std::string m;
  m += "Return-Path: <sender" + std::to_string(n) + "@example.com>" + eol;
  m += "Subject:   message " + std::to_string(n) + "   with  odd   spacing" + eol;
  if (n % 5 == 0) m += std::string("X-Folded: first part,") + eol + "\tsecond part" + eol;
  if (n % 11 == 0) m += std::string("X-Eight-Bit: caf\xC3\xA9 na\xEFve") + eol;
  if (n % 4 == 1) {
    m += std::string("MIME-Version: 1.0") + eol +
         "Content-Type: multipart/alternative; boundary=\"b" + std::to_string(n) + "\"" + eol +
         eol + "--b" + std::to_string(n) + eol + "Content-Type: text/plain" + eol + eol +
         "From the multipart body" + eol + "--b" + std::to_string(n) + "--" + eol;
    return m;
  }
  m += eol;
  m += "Hello " + std::to_string(n) + eol;
  m += std::string("From me, a line that starts like a separator") + eol;
  m += std::string(">From a line quoted once already") + eol;
  m += std::string(">>From one quoted twice") + eol;
  m += std::string("From") + eol;  // no space: never quoted
  m += std::string(">From") + eol;
  m += std::string(" From indented") + eol;
  m += std::string("> From with a space after the quote") + eol;
  if (n % 3 == 0) m += std::string(eol) + "a paragraph after a blank line" + eol;
  return m;
}

// An mboxrd writer's quoting: one more '>' on every line that is ">*From ".
std::string mboxrdQuoted(const std::string& message) {
  std::string out;
  size_t start = 0;
  while (start < message.size()) {
    size_t end = message.find('\n', start);
    end = end == std::string::npos ? message.size() : end + 1;
    const std::string line = message.substr(start, end - start);
    const size_t quotes = line.find_first_not_of('>');
    if (quotes != std::string::npos && line.compare(quotes, 5, "From ") == 0) out += ">";
    out += line;
    start = end;
  }
  return out;
}

TEST(UtilImport, MboxOfAThousandMessagesRoundTrips) {
  testsupport::ScopedTempDir dir;
  constexpr int kMessages = 1000;
  std::string mbox;
  for (int n = 1; n <= kMessages; ++n) {
    mbox += "From sender" + std::to_string(n) + "@example.com Sat Jan  1 00:00:00 2000\n";
    mbox += mboxrdQuoted(generatedMessage(n));
    mbox += "\n";  // the blank line after each message
  }
  writeFile(dir.file("all.mbox"), mbox);

  const auto run = runUtilityInProcess({"import", "--mbox", dir.file("all.mbox"), dir.file("out")});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("Imported 1000 messages"), std::string::npos) << run.out;
  const std::vector<std::string> names = listingOrder(dir.file("out"));
  ASSERT_EQ(names.size(), static_cast<size_t>(kMessages));
  for (int n = 1; n <= kMessages; ++n) {
    ASSERT_EQ(names[n - 1], numberedName(n));
    ASSERT_EQ(readBytes(dir.file("out/" + names[n - 1])), generatedMessage(n)) << "message " << n;
  }
}

TEST(UtilImport, MboxThatIsNoneIsRefusedAndWritesNothing) {
  testsupport::ScopedTempDir dir;
  writeFile(dir.file("text.mbox"), "Subject: no From line\n\nbody\nFrom x Sat Jan  1 2000\n\nb\n");
  const auto run = runUtilityInProcess({"import", "--mbox", dir.file("text.mbox"), dir.file("out")});
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("not an mbox file"), std::string::npos) << run.err;
  EXPECT_FALSE(fileExists(dir.file("out")));

  const auto missing = runUtilityInProcess({"import", "--mbox", dir.file("none"), dir.file("out")});
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.err.find("cannot be opened"), std::string::npos) << missing.err;
}

// A Maildir: cur/ and new/ in name order, tmp/ never, and the Maildir++
// sub-folders after it with --recursive.
class UtilImportMaildir : public ::testing::TestWithParam<bool> {};

TEST_P(UtilImportMaildir, ReadsCurAndNewInNameOrder) {
  const bool recursive = GetParam();
  testsupport::ScopedTempDir dir;
  const std::string box = dir.file("Maildir");
  for (const char* part : {"", "/cur", "/new", "/tmp", "/.Sub", "/.Sub/cur", "/.Sub/new",
                           "/.Sub/tmp", "/.A", "/.A/new", "/notmail"}) {
    makeDir(box + part);
  }
  writeFile(box + "/cur/1700000002.M2.host:2,S", "second\n");
  writeFile(box + "/new/1700000003.M3.host", "third\n");
  writeFile(box + "/cur/1700000001.M1.host:2,", "first\n");
  writeFile(box + "/tmp/1700000000.M0.host", "being delivered\n");
  writeFile(box + "/cur/.hidden", "not a message\n");
  writeFile(box + "/.Sub/new/1600000000.M9.host", "sub\n");
  writeFile(box + "/.Sub/tmp/1600000001.M9.host", "sub, being delivered\n");
  writeFile(box + "/.A/new/1800000000.M1.host", "a\n");
  writeFile(box + "/notmail/x", "not in a Maildir folder\n");

  std::vector<std::string> args = {"import", "--maildir", box, dir.file("out")};
  if (recursive) args.push_back("--recursive");
  const auto run = runUtilityInProcess(args);
  ASSERT_EQ(run.status, 0) << run.err;
  std::vector<std::string> expected = {"first\n", "second\n", "third\n"};
  if (recursive) expected.insert(expected.end(), {"a\n", "sub\n"});
  const std::vector<std::string> names = listingOrder(dir.file("out"));
  ASSERT_EQ(names.size(), expected.size());
  for (size_t i = 0; i < names.size(); ++i) {
    EXPECT_EQ(names[i], numberedName(static_cast<int>(i + 1)));
    EXPECT_EQ(readBytes(dir.file("out/" + names[i])), expected[i]);
  }
}

INSTANTIATE_TEST_SUITE_P(Recursion, UtilImportMaildir, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? std::string("Recursive") : std::string("TopOnly");
                         });

#ifndef _WIN32

// Links in a Maildir, in place of a message, of "cur" or of a sub-folder,
// are named (control characters as '?') and passed over: what they lead to
// is never copied, however readable.
TEST(UtilImport, LinksInAMaildirAreNamedAndPassedOver) {
  testsupport::ScopedTempDir dir;
  const std::string box = dir.file("Maildir");
  for (const char* part : {"", "/cur", "/.Sub", "/.Sub/cur"}) makeDir(box + part);
  makeDir(dir.file("other"));
  makeDir(dir.file("other/cur"));
  writeFile(dir.file("other/cur/1"), "secret folder\n");
  writeFile(dir.file("secret"), "secret file\n");
  writeFile(box + "/cur/1700000001.M1.host:2,", "first\n");
  writeFile(box + "/.Sub/cur/1700000002.M1.host:2,", "sub\n");
  ASSERT_EQ(symlink(dir.file("secret").c_str(), (box + "/cur/1700000000.ev\x1bil:2,").c_str()), 0);
  ASSERT_EQ(symlink(dir.file("other/cur").c_str(), (box + "/.Sub/new").c_str()), 0);
  ASSERT_EQ(symlink(dir.file("other").c_str(), (box + "/.Linked").c_str()), 0);

  const auto run = runUtilityInProcess(
      {"import", "--recursive", "--maildir", box, dir.file("out")});
  ASSERT_EQ(run.status, 0) << run.err;
  const std::vector<std::string> names = listingOrder(dir.file("out"));
  std::vector<std::string> copied;
  for (const std::string& name : names) copied.push_back(readBytes(dir.file("out/" + name)));
  EXPECT_EQ(copied, (std::vector<std::string>{"first\n", "sub\n"}));
  for (const std::string& link :
       {box + "/cur/1700000000.ev?il:2,", box + "/.Sub/new", box + "/.Linked"}) {
    EXPECT_NE(run.err.find("import: " + link + ": a symbolic link, passed over\n"),
              std::string::npos)
        << link << "\n"
        << run.err;
  }
}

// A hard link in someone's Maildir to a file of another owner (one they may
// not read, planted where hard links to others' files are allowed) is not
// copied; a message stored under two names in the Maildir, as a mail server
// copies one between folders, is read as any other.
TEST(UtilImport, HardLinksToAnotherOwnersFileAreNotCopied) {
  if (geteuid() != 0) GTEST_SKIP() << "giving the Maildir to another user needs the superuser";
  testsupport::ScopedTempDir dir;
  const std::string box = dir.file("Maildir");
  for (const char* part : {"", "/cur", "/.Sub", "/.Sub/cur"}) makeDir(box + part);
  writeFile(dir.file("secret"), "root's secret\n");
  ASSERT_EQ(chmod(dir.file("secret").c_str(), 0600), 0);
  writeFile(box + "/cur/1700000001.M1.host:2,", "first\n");
  ASSERT_EQ(link((box + "/cur/1700000001.M1.host:2,").c_str(),
                 (box + "/.Sub/cur/1700000001.M1.host:2,").c_str()),
            0);
  for (const char* part : {"", "/cur", "/.Sub", "/.Sub/cur", "/cur/1700000001.M1.host:2,"}) {
    ASSERT_EQ(chown((box + part).c_str(), 65534, 65534), 0) << part;
  }
  const auto shared = runUtilityInProcess(
      {"import", "--recursive", "--maildir", box, dir.file("shared")});
  ASSERT_EQ(shared.status, 0) << shared.err;
  EXPECT_EQ(listingOrder(dir.file("shared")).size(), 2u);

  ASSERT_EQ(link(dir.file("secret").c_str(), (box + "/cur/1700000000.M1.host:2,").c_str()), 0);
  const auto run = runUtilityInProcess({"import", "--maildir", box, dir.file("out")});
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("hard link"), std::string::npos) << run.err;
  for (const std::string& name : listingOrder(dir.file("out"))) {
    EXPECT_EQ(readBytes(dir.file("out/" + name)).find("secret"), std::string::npos) << name;
  }
}

#endif

// A folder that holds files is refused, and with --force added to: the
// numbers go on after the highest there, and nothing is written over.
TEST(UtilImport, DestinationWithFilesIsAddedToOnlyWithForce) {
  testsupport::ScopedTempDir dir;
  writeFile(dir.file("one.mbox"), "From a Sat Jan  1 00:00:00 2000\nSubject: new\n\nnew\n\n");
  makeDir(dir.file("out"));
  writeFile(dir.file("out/000007.eml"), "old seven\n");
  writeFile(dir.file("out/notes.txt"), "notes\n");

  const auto refused = runUtilityInProcess({"import", "--mbox", dir.file("one.mbox"), dir.file("out")});
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.err.find("not empty"), std::string::npos) << refused.err;
  EXPECT_EQ(namesIn(dir.file("out")), (std::vector<std::string>{"000007.eml", "notes.txt"}));

  const auto forced =
      runUtilityInProcess({"import", "--force", "--mbox", dir.file("one.mbox"), dir.file("out")});
  ASSERT_EQ(forced.status, 0) << forced.err;
  EXPECT_EQ(namesIn(dir.file("out")),
            (std::vector<std::string>{"000007.eml", "000008.eml", "notes.txt"}));
  EXPECT_EQ(readBytes(dir.file("out/000007.eml")), "old seven\n");
  EXPECT_EQ(readBytes(dir.file("out/000008.eml")), "Subject: new\n\nnew\n");
}

TEST(UtilImport, CommandLineNeedsOneSource) {
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"import", "out"},
        std::vector<std::string>{"import", "--mbox", "a", "--maildir", "b", "out"},
        std::vector<std::string>{"import", "--mbox", "a", "--recursive", "out"}}) {
    EXPECT_EQ(runUtilityInProcess(args).status, 2);
  }
}

#else

// Without GMime there are no mail stores: import says so and fails.
TEST(UtilImport, UnavailableWithoutGMime) {
  testsupport::ScopedTempDir dir;
  writeFile(dir.file("one.mbox"), "From a Sat Jan  1 00:00:00 2000\n\nbody\n\n");
  const auto run = runUtilityInProcess({"import", "--mbox", dir.file("one.mbox"), dir.file("out")});
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("not available in this build: reading mail stores needs GMime"),
            std::string::npos)
      << run.err;
  EXPECT_FALSE(fileExists(dir.file("out")));
  const auto help = runUtilityInProcess({"help", "import"});
  EXPECT_NE(help.out.find("available in this build: reading mail stores needs GMime"),
            std::string::npos)
      << help.out;
}

#endif

}  // namespace
