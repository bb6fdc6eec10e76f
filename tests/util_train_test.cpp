// cvspamutil train and restore: cvspamcmd's training behind checks, with
// backups and the digests of trained messages.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <unistd.h>
#endif

#include <algorithm>
#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "tests/fault_env.h"
#include "tests/test_support.h"
#include "util/message_digest.h"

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

std::string sampleName(const char* kind, int n) {
  char name[32];
  std::snprintf(name, sizeof name, "%s-%03d.eml", kind, n);
  return name;
}

// A folder of training mail beside the dictionaries: spam and ham with the
// sample messages 1 to 9, and more spam and ham with 10 to 18.
class UtilTrainTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* kind : {"spam", "ham"}) {
      makeDir(dir_.file(kind));
      makeDir(dir_.file(std::string("more-") + kind));
      for (int n = 1; n <= 18; ++n) {
        const std::string name = sampleName(kind, n);
        const std::string folder = n <= 9 ? kind : std::string("more-") + kind;
        writeFile(dir_.file(folder + "/" + name), sample(std::string(kind) + "/" + name));
      }
    }
    makeDir(dir_.file("dicts"));
  }

  std::string path(const std::string& name) const { return dir_.file(name); }
  std::string dict(const std::string& name = "prod.txt") const {
    return dir_.file("dicts/" + name);
  }
  std::vector<std::string> dictFolder() const { return namesIn(dir_.file("dicts")); }

  testsupport::UtilityRun train(std::vector<std::string> args) {
    args.insert(args.begin(), "train");
    return runUtilityInProcess(args);
  }

  // A dictionary created from spam and ham.
  void createProduction(const std::string& name = "prod.txt") {
    const auto run = train({"--create", dict(name), path("spam"), path("ham")});
    ASSERT_EQ(run.status, 0) << run.err;
  }

  testsupport::ScopedHostDir host_;
  testsupport::ScopedTempDir dir_;
};

// The case: a trained dictionary, a ham folder mistyped. Nothing is
// written, not even a backup, and the reason names the folder.
TEST_F(UtilTrainTest, MistypedFolderLeavesTheDictionaryAsItWas) {
  createProduction();
  const std::string before = readBytes(dict());
  const std::vector<std::string> names = dictFolder();
  const auto run = train({"--create", dict(), path("spam"), path("hma")});
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("ham folder " + path("hma") + ": no such folder or file"),
            std::string::npos)
      << run.err;
  EXPECT_NE(run.err.find("left as it was"), std::string::npos);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(readBytes(dict()), before);
  EXPECT_EQ(dictFolder(), names);
}

struct RefusalCase {
  const char* name;
  const char* spam;
  const char* ham;
  const char* reason;
};

void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

class UtilTrainRefusalTest : public UtilTrainTest,
                             public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(UtilTrainRefusalTest, RefusesBeforeWritingAnything) {
  const RefusalCase& c = GetParam();
  makeDir(path("empty"));
  makeDir(path("only-folders/sub"));
  writeFile(path("only-folders/.hidden"), "not a message file\n");
  createProduction();
  const std::string before = readBytes(dict());
  const std::vector<std::string> names = dictFolder();
  for (const char* mode : {"--create", "--merge"}) {
    const auto run = train({mode, dict(), path(c.spam), path(c.ham)});
    EXPECT_EQ(run.status, 1) << mode;
    EXPECT_NE(run.err.find(c.reason), std::string::npos) << mode << ": " << run.err;
    EXPECT_EQ(readBytes(dict()), before) << mode;
    EXPECT_EQ(dictFolder(), names) << mode;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Folders, UtilTrainRefusalTest,
    ::testing::Values(
        RefusalCase{"MissingSpam", "sapm", "ham", "spam folder"},
        RefusalCase{"EmptyHam", "spam", "empty", "holds no message files"},
        RefusalCase{"NoMessageFiles", "only-folders", "ham", "holds no message files"},
        RefusalCase{"SameFolderTwice", "spam", "spam/", "is given for spam and for ham"}),
    [](const ::testing::TestParamInfo<RefusalCase>& info) { return std::string(info.param.name); });

// A folder that is there but cannot be listed is refused with the reason.
TEST_F(UtilTrainTest, FolderThatCannotBeListedIsRefused) {
  createProduction();
  const std::string before = readBytes(dict());
  testsupport::FaultEnv env;
  env.failPath(Call::List, "more-ham");
  testsupport::ScopedEnv scoped(&env);
  const auto run = train({"--merge", dict(), path("more-spam"), path("more-ham")});
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("ham folder " + path("more-ham") + ": cannot be listed (permission denied)"),
            std::string::npos)
      << run.err;
  EXPECT_EQ(readBytes(dict()), before);
}

// train writes the very bytes cvspamcmd writes, for a create and a merge,
// in both formats.
class UtilTrainSameBytesTest : public UtilTrainTest,
                               public ::testing::WithParamInterface<const char*> {};

TEST_P(UtilTrainSameBytesTest, AsCvspamcmd) {
  const std::string ours = dict(std::string("ours.") + GetParam());
  const std::string theirs = dict(std::string("theirs.") + GetParam());
  testsupport::runCommandInProcess({"-c", theirs, path("spam"), path("ham")});
  auto run = train({"--create", ours, path("spam"), path("ham")});
  ASSERT_EQ(run.status, 0) << run.err;
  ASSERT_FALSE(readBytes(theirs).empty());
  EXPECT_EQ(readBytes(ours), readBytes(theirs));

  testsupport::runCommandInProcess({"-m", theirs, path("more-spam"), path("more-ham")});
  run = train({"--merge", ours, path("more-spam"), path("more-ham")});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(readBytes(ours), readBytes(theirs));
  EXPECT_NE(run.out.find("18 messages trained"), std::string::npos) << run.out;
}

INSTANTIATE_TEST_SUITE_P(Formats, UtilTrainSameBytesTest, ::testing::Values("txt", "xml"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           return std::string(info.param);
                         });

// Spam and ham given the wrong way round: most of the "spam" scores as
// ham against the dictionary, which is told, and refused without --force.
TEST_F(UtilTrainTest, SwappedFoldersAreWarnedOf) {
  createProduction();
  const std::string before = readBytes(dict());
  const auto refused = train({"--merge", dict(), path("more-ham"), path("more-spam")});
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.err.find("7 of 9 messages of the spam folder " + path("more-ham") +
                             " score as ham"),
            std::string::npos)
      << refused.err;
  EXPECT_NE(refused.err.find("swapped"), std::string::npos);
  EXPECT_EQ(readBytes(dict()), before);

  // The right way round, no warning.
  const auto right = train({"--merge", dict(), path("more-spam"), path("more-ham")});
  EXPECT_EQ(right.status, 0) << right.err;
  EXPECT_EQ(right.err, "");

  const auto forced = train({"--merge", "--force", dict("forced.txt"), path("more-ham"),
                             path("more-spam")});
  EXPECT_EQ(forced.status, 1);  // no such dictionary to merge into
  createProduction("forced.txt");
  const auto trained = train({"--merge", "--force", dict("forced.txt"), path("more-ham"),
                              path("more-spam")});
  EXPECT_EQ(trained.status, 0) << trained.err;
  EXPECT_NE(trained.err.find("swapped"), std::string::npos);
}

// The digests recorded beside the dictionary catch mail trained before,
// and a create starts them anew.
TEST_F(UtilTrainTest, RepeatedTrainingIsCaught) {
  createProduction();
  const std::string before = readBytes(dict());
  const auto again = train({"--merge", dict(), path("spam"), path("more-ham")});
  EXPECT_EQ(again.status, 1);
  EXPECT_NE(again.err.find("9 of 18 messages were trained into " + dict() + " before"),
            std::string::npos)
      << again.err;
  EXPECT_EQ(readBytes(dict()), before);

  // A copy under another name is the same message.
  writeFile(path("more-spam/copy.eml"), sample("ham/ham-001.eml"));
  const auto copy = train({"--merge", dict(), path("more-spam"), path("more-ham")});
  EXPECT_EQ(copy.status, 1);
  EXPECT_NE(copy.err.find("1 of 19 messages were trained"), std::string::npos) << copy.err;
  ASSERT_EQ(std::remove(path("more-spam/copy.eml").c_str()), 0);

  const auto fresh = train({"--merge", dict(), path("more-spam"), path("more-ham")});
  ASSERT_EQ(fresh.status, 0) << fresh.err;
  const auto twice = train({"--merge", dict(), path("more-spam"), path("more-ham")});
  EXPECT_EQ(twice.status, 1);
  EXPECT_NE(twice.err.find("18 of 18 messages were trained"), std::string::npos) << twice.err;

  // A new dictionary from the first folders holds only them.
  createProduction();
  const auto afterCreate = train({"--merge", dict(), path("more-spam"), path("more-ham")});
  EXPECT_EQ(afterCreate.status, 0) << afterCreate.err;
}

// Training opens each message file once, and its digest is that of the
// whole file, though training reads only the start of a long message.
TEST_F(UtilTrainTest, EachMessageIsReadOnceAndDigestedWhole) {
  std::string body;
  while (body.size() < 40000) body += "lorem ipsum dolor sit amet\n";
  // Alike but for their last line, far past what training reads.
  const std::string longOne = "Subject: long\n\n" + body + "first ending\n";
  const std::string longTwo = "Subject: long\n\n" + body + "second ending\n";
  writeFile(path("more-spam/long-1.eml"), longOne);
  writeFile(path("more-spam/long-2.eml"), longTwo);
  auto opensOf = [&](const std::vector<std::string>& args) {
    testsupport::FaultEnv env;
    testsupport::ScopedEnv scoped(&env);
    const auto run = train(args);
    EXPECT_EQ(run.status, 0) << run.err;
    return env.calls(Call::OpenForRead);
  };
  // 18 message files, then 20: two more opens, one for each.
  const int eighteen = opensOf({"--create", dict("a.txt"), path("spam"), path("ham")});
  const int twenty = opensOf({"--create", dict("b.txt"), path("more-spam"), path("more-ham")});
  EXPECT_EQ(twenty - eighteen, 2);

  const std::string digests = readBytes(dict(".b.txt.digests"));
  for (const std::string& bytes : {longOne, longTwo}) {
    EXPECT_NE(digests.find(util::messageDigest(bytes)), std::string::npos) << digests;
  }
  // So a merge of the same mail is caught, the long messages among it.
  const auto again = train({"--merge", dict("b.txt"), path("more-spam"), path("more-ham")});
  EXPECT_EQ(again.status, 1);
  EXPECT_NE(again.err.find("20 of 20 messages were trained"), std::string::npos) << again.err;
}

TEST_F(UtilTrainTest, BackupsRotateAndRestorePutsThemBack) {
  createProduction();
  const std::string first = readBytes(dict());
  // No dictionary was replaced: no backup.
  EXPECT_EQ(dictFolder(), (std::vector<std::string>{".prod.txt.digests", "prod.txt"}));
  ASSERT_EQ(train({"--merge", "--keep", "2", dict(), path("more-spam"), path("more-ham")}).status, 0);
  const std::string second = readBytes(dict());
  ASSERT_EQ(train({"--create", "--keep", "2", dict(), path("more-spam"), path("more-ham")}).status,
            0);
  const std::string third = readBytes(dict());
  ASSERT_EQ(train({"--merge", "--keep", "2", dict(), path("spam"), path("ham")}).status, 0);
  const std::string fourth = readBytes(dict());
  ASSERT_NE(first, second);
  ASSERT_NE(second, third);
  EXPECT_EQ(readBytes(path("dicts/.prod.txt.1")), third);
  EXPECT_EQ(readBytes(path("dicts/.prod.txt.2")), second);
  EXPECT_FALSE(fileExists(path("dicts/.prod.txt.3")));

  const auto list = runUtilityInProcess({"restore", "--list", dict()});
  EXPECT_EQ(list.status, 0);
  EXPECT_NE(list.out.find(" 1  "), std::string::npos) << list.out;
  EXPECT_NE(list.out.find(std::to_string(third.size()) + " bytes"), std::string::npos) << list.out;
  EXPECT_NE(list.out.find(" 2  "), std::string::npos);
  EXPECT_EQ(list.out.find(" 3  "), std::string::npos);

  // Backup 2 back; what it replaced becomes backup 1.
  const auto restored = runUtilityInProcess({"restore", dict(), "2"});
  ASSERT_EQ(restored.status, 0) << restored.err;
  EXPECT_EQ(readBytes(dict()), second);
  EXPECT_EQ(readBytes(path("dicts/.prod.txt.1")), fourth);
  EXPECT_EQ(readBytes(path("dicts/.prod.txt.2")), third);
  EXPECT_EQ(readBytes(path("dicts/.prod.txt.3")), second);
  // Its digests came back with it: what it was trained from is caught.
  const auto repeat = train({"--merge", dict(), path("more-spam"), path("more-ham")});
  EXPECT_EQ(repeat.status, 1);
  EXPECT_NE(repeat.err.find("18 of 18 messages were trained"), std::string::npos) << repeat.err;

  // Undone by restoring the newest.
  ASSERT_EQ(runUtilityInProcess({"restore", dict()}).status, 0);
  EXPECT_EQ(readBytes(dict()), fourth);
  EXPECT_EQ(runUtilityInProcess({"restore", dict(), "9"}).status, 1);
  EXPECT_EQ(readBytes(dict()), fourth);
}

TEST_F(UtilTrainTest, DryRunWritesNothing) {
  createProduction();
  const std::string before = readBytes(dict());
  const std::vector<std::string> names = dictFolder();
  const auto run = train({"--merge", "--dry-run", dict(), path("spam"), path("more-ham")});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("spam: " + path("spam") + " (folder): 9 message files, 9 trained before"),
            std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find("ham:  " + path("more-ham") + " (folder): 9 message files, 0 trained"),
            std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find("Warning: 9 of 18 messages were trained"), std::string::npos);
  EXPECT_NE(run.out.find("would be refused"), std::string::npos);
  EXPECT_EQ(readBytes(dict()), before);
  EXPECT_EQ(dictFolder(), names);
  const auto create = train({"--create", "--dry-run", dict("new.txt"), path("spam"), path("ham")});
  EXPECT_EQ(create.status, 0) << create.err;
  EXPECT_EQ(dictFolder(), names);
}

// A save that fails, and a training that reads no message, leave the
// dictionary as it was and fail with the reason.
TEST_F(UtilTrainTest, FailedSaveOrNothingTrainedFails) {
  createProduction();
  const std::string before = readBytes(dict());
  {
    testsupport::FaultEnv env;
    env.failPath(Call::Commit, "prod.txt");
    testsupport::ScopedEnv scoped(&env);
    const auto run = train({"--create", "--force", dict(), path("more-spam"), path("more-ham")});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("was not saved: Saving Dictionary Failed"), std::string::npos)
        << run.err;
  }
  EXPECT_EQ(readBytes(dict()), before);
  {
    testsupport::FaultEnv env;
    env.failPath(Call::OpenForRead, ".eml");
    testsupport::ScopedEnv scoped(&env);
    const auto run = train({"--create", dict(), path("more-spam"), path("more-ham")});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("nothing was trained: none of the 18 message files could be read"),
              std::string::npos)
        << run.err;
  }
  EXPECT_EQ(readBytes(dict()), before);
}

// A merge whose save fails, onto a dictionary that cannot be written or
// onto a full disk, fails, leaves the dictionary and its digest record as
// they were, and never says it merged. The failure reaches the command as
// the procedure's result: nothing depends on what the procedure printed, nor
// on a temporary file to hold it.
TEST_F(UtilTrainTest, MergeWhoseSaveFailsRecordsNothing) {
  createProduction();
  const std::string before = readBytes(dict());
  const std::string digests = dict(".prod.txt.digests");
  const std::string digestsBefore = readBytes(digests);
  const struct {
    const char* name;
    Call call;  // fails on the dictionary's own file
  } cases[] = {{"read-only dictionary", Call::OpenForReplace}, {"full disk", Call::Append}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::FaultEnv env;
    env.failPath(c.call, "prod.txt");
    testsupport::UtilityRun run;
    {
      testsupport::ScopedEnv scoped(&env);
      run = train({"--merge", "--force", dict(), path("more-spam"), path("more-ham")});
    }
    EXPECT_GT(env.faultsFired(), 0);
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("was not saved: Saving Dictionary Failed: cannot write " + dict()),
              std::string::npos)
        << run.err;
    EXPECT_EQ(run.out.find("Merged"), std::string::npos) << run.out;
    EXPECT_EQ(readBytes(dict()), before);
    EXPECT_EQ(readBytes(digests), digestsBefore);
  }
}

#ifdef CVSPAM_HAVE_GMIME

// An mbox and a Maildir train as the folders of their messages do, and the
// private folders they were written to are gone afterwards.
TEST_F(UtilTrainTest, MailStoresTrainAsTheirMessages) {
  std::string mbox;
  for (int n = 1; n <= 9; ++n) {
    mbox += "From x Sat Jan  1 00:00:00 2000\n" + sample("spam/" + sampleName("spam", n)) + "\n";
  }
  writeFile(path("spam.mbox"), mbox);
  for (const char* part : {"Maildir", "Maildir/cur", "Maildir/new", "Maildir/tmp"}) {
    makeDir(path(part));
  }
  for (int n = 1; n <= 9; ++n) {
    writeFile(path("Maildir/cur/17000000" + std::to_string(n) + ".M1.host:2,S"),
              sample("ham/" + sampleName("ham", n)));
  }
  const auto stores = train({"--create", dict("stores.txt"), path("spam.mbox"), path("Maildir")});
  ASSERT_EQ(stores.status, 0) << stores.err;
  EXPECT_NE(stores.out.find("(mbox) and " + path("Maildir") + " (maildir)"), std::string::npos)
      << stores.out;
  createProduction("folders.txt");
  EXPECT_EQ(readBytes(dict("stores.txt")), readBytes(dict("folders.txt")));
  EXPECT_EQ(dictFolder(), (std::vector<std::string>{".folders.txt.digests", ".stores.txt.digests",
                                                    "folders.txt", "stores.txt"}));
  // The messages are the same, so are their digests.
  EXPECT_EQ(readBytes(dict(".stores.txt.digests")), readBytes(dict(".folders.txt.digests")));
}

// A mail store is read where it is: nothing is made beside the dictionary
// for it (no folder, no file but the dictionary's own), so nothing there
// can be swapped for a link during the run or be left behind by a run that
// is stopped; a folder at the name such a private folder once had is no
// business of the training.
TEST_F(UtilTrainTest, MailStoresAreReadWithoutWritingAnything) {
  std::string mbox;
  for (int n = 1; n <= 9; ++n) {
    mbox += "From x Sat Jan  1 00:00:00 2000\n" + sample("spam/" + sampleName("spam", n)) + "\n";
  }
  writeFile(path("spam.mbox"), mbox);
  for (const char* part : {"Maildir", "Maildir/cur", "Maildir/new"}) makeDir(path(part));
  for (int n = 1; n <= 9; ++n) {
    writeFile(path("Maildir/new/17000000" + std::to_string(n) + ".M1.host"),
              sample("ham/" + sampleName("ham", n)));
  }
  for (const char* role : {"spam", "ham"}) {
    const std::string left = dict(std::string(".prod.txt.") + role + ".import");
    makeDir(left);
    writeFile(left + "/000001.eml", "left by a run that was stopped\n");
  }
  const std::vector<std::string> before = dictFolder();
  for (const char* mode : {"--dry-run", "--create"}) {
    SCOPED_TRACE(mode);
    testsupport::FaultEnv env;
    testsupport::ScopedEnv scoped(&env);
    const auto run = train({"--create", mode, dict(), path("spam.mbox"), path("Maildir")});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(env.calls(Call::MakeFolder), 0);
    EXPECT_EQ(env.calls(Call::CreateNew), 0);
  }
  std::vector<std::string> expected = before;
  expected.insert(expected.end(), {".prod.txt.digests", "prod.txt"});
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(dictFolder(), expected);
  EXPECT_EQ(readBytes(dict(".prod.txt.spam.import/000001.eml")), "left by a run that was stopped\n");
}

#ifndef _WIN32

// A link in a Maildir is named and passed over: a file it leads to is
// never trained, however readable.
TEST_F(UtilTrainTest, LinksInAMaildirArePassedOver) {
  for (const char* part : {"Maildir", "Maildir/cur", "Maildir/new"}) makeDir(path(part));
  for (int n = 1; n <= 9; ++n) {
    writeFile(path("Maildir/cur/17000000" + std::to_string(n) + ".M1.host:2,S"),
              sample("ham/" + sampleName("ham", n)));
  }
  writeFile(path("secret"), "Subject: secret\n\nsecret words\n");
  ASSERT_EQ(symlink(path("secret").c_str(), path("Maildir/cur/1800000000.M2.ho\x1bst:2,S").c_str()), 0);
  const auto run = train({"--create", "--dry-run", dict(), path("spam"), path("Maildir")});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("(maildir): 9 message files"), std::string::npos) << run.out;
  EXPECT_NE(run.err.find("train: " + path("Maildir/cur/1800000000.M2.ho?st:2,S") +
                         ": a symbolic link, passed over\n"),
            std::string::npos)
      << run.err;
}

// The same folder or mbox given for both, by any path, is refused before
// anything is read or written.
TEST_F(UtilTrainTest, TheSameFolderByAnyPathIsRefused) {
  writeFile(path("spam.mbox"), "From x Sat Jan  1 00:00:00 2000\nSubject: s\n\nbody\n");
  ASSERT_EQ(symlink(path("spam").c_str(), path("spam-link").c_str()), 0);
  ASSERT_EQ(symlink(path("spam.mbox").c_str(), path("mbox-link").c_str()), 0);
  struct Case {
    const char* name;
    std::string spam;
    std::string ham;
  };
  const Case cases[] = {
      {"dot", path("spam") + "/.", path("spam")},
      {"dot-dot", path("ham/../spam"), path("spam")},
      {"trailing separator", path("spam"), path("spam") + "/"},
      {"link", path("spam"), path("spam-link")},
      {"mbox by a link", path("mbox-link"), path("spam.mbox")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto run = train({"--create", dict(), c.spam, c.ham});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("is given for spam and for ham"), std::string::npos) << run.err;
    EXPECT_FALSE(fileExists(dict()));
  }
}

#endif

#else

TEST_F(UtilTrainTest, MailStoresNeedGMime) {
  writeFile(path("spam.mbox"), "From x Sat Jan  1 00:00:00 2000\n\nbody\n\n");
  const auto run = train({"--create", dict(), path("spam.mbox"), path("ham")});
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("reading mail stores needs GMime"), std::string::npos) << run.err;
  EXPECT_FALSE(fileExists(dict()));
}

#endif

}  // namespace
