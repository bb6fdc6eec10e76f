// Runs of the built tool on a host where the files it reads and writes are
// not what they should be: FIFOs, devices and links to them, read-only
// files, files of another owner, links in place of registry.reg. Each run
// is killed after kLimitSeconds, so that a run that waits on a FIFO or reads
// a device without end fails its test instead of holding the test run.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/test_support.h"

namespace {

using testsupport::readFile;
using testsupport::writeFile;

// Passed to alarm in the child just before the exec. A run still going after 20 seconds is ended
// by SIGALRM, so WIFEXITED is false and ToolRun::ended reads false.
constexpr unsigned kLimitSeconds = 20;

// The user and group that own a service's files in the tests run as the
// superuser: any but the superuser's.
constexpr uid_t kServiceUser = 65534;
// Used only by the superuser test. It gives a dictionary or registry.reg to this user and group
// before a save, then expects the same owner and group after it.
constexpr gid_t kServiceGroup = 65534;

// Section line that the event-log test writes into registry.reg, with the "XML Version" value
// under it.
const char kStoreKeyLine[] =
    "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Wow6432Node\\Corvistane\\Corvistane\\Providers\\Store]";

// What one run of the tool left: whether it exited by itself and the text of both streams, read
// back from capture files once the child has been reaped.
struct ToolRun {
  // Also false when fork fails, so each test's ASSERT on it stops before the output is read.
  bool ended;          // by itself, not killed at the time limit
  std::string output;  // standard output
  std::string errors;  // standard error
};

// Runs the built cvspamcmd with args and the host folder hostDir.
ToolRun runWithin(const std::vector<std::string>& args, const std::string& hostDir) {
  // Holds the files the child writes its streams to. It lives until after waitpid, so readFile at
  // the end sees each file complete.
  testsupport::ScopedTempDir captured;
  const std::string out = captured.file("out");
  const std::string err = captured.file("err");
  // argv[0] is the binary's path and the given arguments follow. The char pointers taken next
  // point into words, which stays unchanged and alive through the execv in the child.
  std::vector<std::string> words{CVSPAM_BINARY};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  // execv needs a null pointer after the last argument.
  argv.push_back(nullptr);
  const pid_t child = fork();
  // A failed fork is reported as a run that did not end, with a note in errors, so the caller's
  // ASSERT on ended fails.
  if (child < 0) return ToolRun{false, "", "cannot fork"};
  if (child == 0) {
    const int outFd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int errFd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int inFd = open("/dev/null", O_RDONLY);
    // Exit 126 when a stream cannot be redirected and 127 when execv fails. Both count as ended,
    // and the test then fails on the output it expects.
    if (outFd < 0 || errFd < 0 || inFd < 0) _exit(126);
    // Standard input is /dev/null, so any read from it meets end of file at once instead of
    // waiting on the terminal of the test run.
    dup2(inFd, 0);
    dup2(outFd, 1);
    dup2(errFd, 2);
    // Each run gets its host folder through this variable, overwriting any value inherited from
    // the test process.
    setenv("CVSPAM_HOST_DIR", hostDir.c_str(), 1);
    // The pending alarm survives the exec and ends the tool.
    alarm(kLimitSeconds);
    execv(CVSPAM_BINARY, argv.data());
    _exit(127);
  }
  int status = 0;
  // Retries only when a signal interrupts the wait. Any other failure leaves status at 0, which
  // WIFEXITED reads as a normal exit.
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  // ended is false for any death by signal, the alarm's SIGALRM included. The captured files are
  // read whether the run ended or not.
  return ToolRun{WIFEXITED(status), readFile(out), readFile(err)};
}

// Uses lstat rather than stat, so a link reports S_IFLNK and not its target's kind, and a missing
// path gives 0. Example: registry.reg linked to a FIFO gives S_IFLNK, while the FIFO itself gives
// S_IFIFO.
mode_t kindOf(const std::string& path) {
  struct stat info;
  return lstat(path.c_str(), &info) == 0 ? (info.st_mode & S_IFMT) : 0;
}


// Each test gets a fresh work folder holding an empty host folder for the tool's registry and
// event files, plus a three-line text dictionary; the sample messages come from the source tree.
class HostFilesTest : public testing::Test {
 protected:
  void SetUp() override {
    host = work.file("host");
    testsupport::makeDir(host);
    spam = testsupport::sourceDir() + "/samples/spam";
    ham = testsupport::sourceDir() + "/samples/ham";
    message = testsupport::sourceDir() + "/samples/score-me.eml";
    dictionary = work.file("words.txt");
    writeFile(dictionary, "Token\t2\t2\nhello\t1\t3\noffer\t3\t1\n");
  }

  // Uses EXPECT rather than ASSERT because ASSERT macros only work in functions returning void. On
  // failure the path is still returned and the test goes on with it.
  std::string fifo(const std::string& name) {
    const std::string path = work.file(name);
    EXPECT_EQ(mkfifo(path.c_str(), 0644), 0) << path;
    return path;
  }
  // The target need not exist; the link holds it as given, so a relative target is resolved from
  // the work folder.
  std::string link(const std::string& name, const std::string& target) {
    const std::string path = work.file(name);
    EXPECT_EQ(symlink(target.c_str(), path.c_str()), 0) << path;
    return path;
  }

  testsupport::ScopedTempDir work;
  std::string host;
  std::string spam;
  std::string ham;
  std::string message;
  std::string dictionary;
};

TEST_F(HostFilesTest, MessagesThatAreNoFilesArePassedOverOrFailAtOnce) {
  const std::string mail = work.file("mail");
  testsupport::makeDir(mail);
  // No process opens this FIFO for writing, so a tool that opened it to read would block until the
  // alarm.
  ASSERT_EQ(mkfifo((mail + "/fifo").c_str(), 0644), 0);
  // /dev/zero never reaches end of file, so reading it whole never finishes.
  ASSERT_EQ(symlink("/dev/zero", (mail + "/zero").c_str()), 0);
  writeFile(mail + "/ok.eml", readFile(message));
  const struct {
    std::vector<std::string> args;
    std::string expected;
  } cases[] = {
      {{"-s", dictionary, mail + "/fifo"}, "\nResult=<RESULT>FAIL</RESULT>\n"},
      {{"-s", dictionary, mail + "/zero"}, "\nResult=<RESULT>FAIL</RESULT>\n"},
      {{"-v", dictionary, mail}, "\nVerified: 3 files\n"},
      {{"-c", work.file("new.txt"), mail, mail}, "\nFiles Parsed: 2\n"},
      {{"-m", dictionary, mail, mail}, "\nHam added=1, Spam added=1\n\nReleasing Dictionary"},
  };
  // Each case only has to end and print its line. The trace names the command and the path or
  // folder it took last.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args.back());
    const ToolRun run = runWithin(c.args, host);
    ASSERT_TRUE(run.ended) << "killed after " << kLimitSeconds << " seconds";
    EXPECT_NE(run.output.find(c.expected), std::string::npos) << run.output;
  }
}

// Text and XML dictionaries, each as a FIFO and as a link to /dev/zero. Each load must fail
// without blocking.
TEST_F(HostFilesTest, ADictionaryThatIsNoFileIsRefusedAtOnce) {
  const struct {
    std::string path;
    std::string expected;
    std::string reason;  // on standard error
  } cases[] = {
      {fifo("fifo.txt"), "\nLoading Dictionary Failed.\n", "cannot open " + work.file("fifo.txt")},
      {link("zero.txt", "/dev/zero"), "\nLoading Dictionary Failed.\n",
       "cannot open " + work.file("zero.txt")},
      {fifo("fifo.xml"),
       "Error:\nCode = 0x800c0005\nSource = Line : 0; Char : 0\n"
       "Error Description = The system cannot locate the resource specified.\n", ""},
      {link("zero.xml", "/dev/zero"), "Error:\nCode = 0x800c0005\n", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const ToolRun run = runWithin({"-s", c.path, message}, host);
    ASSERT_TRUE(run.ended) << "killed after " << kLimitSeconds << " seconds";
    EXPECT_NE(run.output.find(c.expected), std::string::npos) << run.output;
    // The XML cases expect no reason on standard error, and their empty reason skips this check.
    if (!c.reason.empty()) {
      EXPECT_NE(run.errors.find(c.reason + "\n"), std::string::npos) << run.errors;
    }
    // Even after the failed load, scoring still reaches its result line.
    EXPECT_NE(run.output.find("\nResult=<RESULT>"), std::string::npos) << run.output;
  }
}

TEST_F(HostFilesTest, ARegistryThatIsNoFileGivesEverySettingItsDefault) {
  // Baseline run with no registry.reg in the host folder; each link case must match its output.
  const ToolRun defaults = runWithin({"-s", dictionary, message}, host);
  ASSERT_TRUE(defaults.ended);
  const std::string registry = host + "/registry.reg";
  for (const std::string& target : {fifo("fifo.reg"), std::string("/dev/zero")}) {
    SCOPED_TRACE(target);
    // Drops the link the previous pass made. On the first pass there is nothing to remove and the
    // failure is ignored.
    std::remove(registry.c_str());
    ASSERT_EQ(symlink(target.c_str(), registry.c_str()), 0);
    const ToolRun run = runWithin({"-s", dictionary, message}, host);
    ASSERT_TRUE(run.ended) << "killed after " << kLimitSeconds << " seconds";
    // Both outputs go through testsupport::maskTimes before the comparison, so only what that
    // helper leaves must match the baseline.
    EXPECT_EQ(testsupport::maskTimes(run.output), testsupport::maskTimes(defaults.output));
    EXPECT_EQ(run.errors, "registry.reg cannot be read (it is not a regular file); " + registry +
                              " is ignored\n");
    // A notification cannot be written there either, and changes nothing.
    const ToolRun notify = runWithin({"-w"}, host);
    ASSERT_TRUE(notify.ended) << "killed after " << kLimitSeconds << " seconds";
    EXPECT_EQ(kindOf(registry), static_cast<mode_t>(S_IFLNK));
  }
  // The FIFO itself survives both passes, so no save went through the link to it.
  EXPECT_EQ(kindOf(work.file("fifo.reg")), static_cast<mode_t>(S_IFIFO));
}

TEST_F(HostFilesTest, AnEventLogThatIsNoFileTakesNoEvent) {
  // An XML component version that cannot be created: the one event the tool
  // writes.
  writeFile(host + "/registry.reg", std::string("Windows Registry Editor Version 5.00\n\n") +
                                        kStoreKeyLine + "\n\"XML Version\"=\"6\"\n");
  // The one event the tool writes would go to this FIFO, which has no reader, so the write must
  // not wait on it.
  ASSERT_EQ(mkfifo((host + "/events.log").c_str(), 0644), 0);
  // words.xml was never written, so this dictionary does not exist.
  const ToolRun run = runWithin({"-s", work.file("words.xml"), message}, host);
  ASSERT_TRUE(run.ended) << "killed after " << kLimitSeconds << " seconds";
  EXPECT_NE(run.output.find("Unable to load MSXML Library\n"), std::string::npos) << run.output;
  // The FIFO was neither replaced nor removed.
  EXPECT_EQ(kindOf(host + "/events.log"), static_cast<mode_t>(S_IFIFO));
}

TEST_F(HostFilesTest, ASaveReplacesOnlyARegularFile) {
  // Made once, so the direct case and the link.xml case use the same FIFO.
  const std::string fifoXml = fifo("fifo.xml");
  const struct {
    std::string path;
    std::string expected;
  } cases[] = {
      {fifo("fifo.txt"), "Saving Dictionary Failed: cannot write " + work.file("fifo.txt") + "\n"},
      {link("link.txt", fifo("linked-fifo.txt")),
       "Saving Dictionary Failed: cannot write " + work.file("link.txt") + "\n"},
      {fifoXml, "Error:\nCode = 80070005\nCode meaning = Access is denied.\n"},
      {link("link.xml", fifoXml), "Error:\nCode = 80070005\n"},
  };
  // Taken after the case array is built, so the FIFOs and links it made are in the list.
  const std::vector<std::string> before = testsupport::namesIn(work.path());
  for (const auto& c : cases) {
    for (const char* command : {"-c", "-m"}) {
      SCOPED_TRACE(std::string(command) + " " + c.path);
      // Kind of the path itself before the run: afterwards a link must still be a link and a FIFO
      // still a FIFO.
      const mode_t kind = kindOf(c.path);
      const ToolRun run = runWithin({command, c.path, spam, ham}, host);
      ASSERT_TRUE(run.ended) << "killed after " << kLimitSeconds << " seconds";
      // A merge already finds at its load that the path is no file, and its
      // save leaves it alone; a create, which loads nothing, finds it when
      // it saves.
      const bool merged = std::string(command) == "-m";
      // Example: -m on link.txt expects the not-read message, and -c on it expects the
      // cannot-write message of the case.
      const std::string expected =
          merged ? "Saving Dictionary Failed: " + c.path +
                       " was not read as a dictionary and is left as it was\n"
                 : c.expected;
      EXPECT_NE(run.output.find(expected), std::string::npos) << run.output;
      EXPECT_EQ(kindOf(c.path), kind);
    }
  }
  // The FIFO behind link.txt is still a FIFO after both commands.
  EXPECT_EQ(kindOf(work.file("linked-fifo.txt")), static_cast<mode_t>(S_IFIFO));
  // No temporary file is left, and no lock file but those of the saves.
  std::vector<std::string> after;
  for (const std::string& name : testsupport::namesIn(work.path())) {
    // Keeps every name that does not end in ".lock", names shorter than five characters included.
    // For example, "fifo.txt.lock" is dropped and "ok" is kept.
    if (name.size() < 5 || name.compare(name.size() - 5, 5, ".lock") != 0) after.push_back(name);
  }
  EXPECT_EQ(after, before);
}

TEST_F(HostFilesTest, AReadOnlyDictionaryIsLeftAsItWas) {
  const std::string xml = work.file("words.xml");
  // An XML dictionary beside the text one, so both formats are saved over a read-only file.
  writeFile(xml, "<ELEMENTS><ENTRIES W=\"2\" B=\"2\"><E W=\"1\" B=\"3\">offer</E></ENTRIES></ELEMENTS>");
  const struct {
    std::vector<std::string> args;
    std::string expected;
  } cases[] = {
      {{"-m", dictionary, spam, ham}, "Saving Dictionary Failed: cannot write " + dictionary + "\n"},
      {{"-p", dictionary}, "Saving Dictionary Failed: cannot write " + dictionary + "\n"},
      {{"-m", xml, spam, ham}, "Error:\nCode = 80070005\nCode meaning = Access is denied.\n"},
      {{"-p", xml}, "Error:\nCode = 80070005\n"},
  };
  for (const auto& c : cases) {
    // The dictionary is always the second argument. The second case on each file finds it already
    // at 0444 from the case before.
    const std::string& path = c.args[1];
    SCOPED_TRACE(c.args[0] + " " + path);
    ASSERT_EQ(chmod(path.c_str(), 0444), 0);
    const std::string content = readFile(path);
    const ToolRun run = runWithin(c.args, host);
    ASSERT_TRUE(run.ended) << "killed after " << kLimitSeconds << " seconds";
    EXPECT_NE(run.output.find(c.expected), std::string::npos) << run.output;
    // Content and mode bits both stay as they were, whatever the tool reports.
    EXPECT_EQ(readFile(path), content);
    struct stat info;
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0444u);
  }
}

TEST_F(HostFilesTest, ASaveByTheSuperuserKeepsTheOwnerGroupAndMode) {
  // Skipped unless the effective user is the superuser, since chown to another user needs it.
  if (geteuid() != 0) {
    GTEST_SKIP() << "needs the superuser, to give the files to another user";
  }
  const std::string registry = host + "/registry.reg";
  // A registry with only its header line, for the -w and -r cases.
  writeFile(registry, "Windows Registry Editor Version 5.00\n");
  // Each file ends with a line that a save does not write back: a second
  // line of a token, a comment.
  const struct {
    std::vector<std::string> args;
    std::string path;
    mode_t mode;
    std::string dropped;
  } cases[] = {
      {{"-m", dictionary, spam, ham}, dictionary, 0640, "hello\t7\t7\n"},
      {{"-p", dictionary}, dictionary, 0604, "hello\t7\t7\n"},
      {{"-w"}, registry, 0640, "; by hand\n"},
      {{"-r"}, registry, 0600, "; by hand\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[0]);
    // Appends the line a save drops, so its absence afterwards shows that a save really replaced
    // the file.
    writeFile(c.path, readFile(c.path) + c.dropped);
    // Owner and group are set first and the mode after; the save must then keep all three.
    ASSERT_EQ(chown(c.path.c_str(), kServiceUser, kServiceGroup), 0);
    ASSERT_EQ(chmod(c.path.c_str(), c.mode), 0);
    const ToolRun run = runWithin(c.args, host);
    ASSERT_TRUE(run.ended) << "killed after " << kLimitSeconds << " seconds";
    EXPECT_EQ(readFile(c.path).find(c.dropped), std::string::npos) << "not saved";
    struct stat info;
    ASSERT_EQ(stat(c.path.c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, kServiceUser);
    EXPECT_EQ(info.st_gid, kServiceGroup);
    EXPECT_EQ(info.st_mode & 07777, c.mode);
  }
}

TEST_F(HostFilesTest, NotificationsThroughALinkedRegistryReplaceTheLinkedFile) {
  // Targets live in a separate temporary folder, so the link leads out of the host folder.
  testsupport::ScopedTempDir elsewhere;
  const struct {
    const char* command;
    bool targetExists;  // a link to a file still to be made is followed too
    const char* written;
  } cases[] = {
      {"-r", true, "\"Bayesian-Reload\"=dword:00000001\n"},
      {"-w", true, "\"Bayesian-Save\"=dword:00000001\n"},
      {"-w", false, "\"Bayesian-Save\"=dword:00000001\n"},
  };
  const std::string registry = host + "/registry.reg";
  // Numbered target names give each case its own file. The third one, shared3.reg, is never
  // written before its run.
  int round = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.command) + (c.targetExists ? "" : " to a missing file"));
    const std::string target = elsewhere.file("shared" + std::to_string(++round) + ".reg");
    if (c.targetExists) {
      writeFile(target, "Windows Registry Editor Version 5.00\n\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\"
                        "Elsewhere]\n\"Kept\"=\"yes\"\n");
    }
    // Removes the link the previous case left; there is none on the first pass.
    std::remove(registry.c_str());
    ASSERT_EQ(symlink(target.c_str(), registry.c_str()), 0);
    const ToolRun run = runWithin({c.command}, host);
    ASSERT_TRUE(run.ended) << "killed after " << kLimitSeconds << " seconds";
    // The link is not replaced by a regular file: the write went through it to the target.
    EXPECT_EQ(kindOf(registry), static_cast<mode_t>(S_IFLNK));
    const std::string written = readFile(target);
    EXPECT_NE(written.find(c.written), std::string::npos) << written;
    if (c.targetExists) {
      // Content of the target that the notification does not touch is kept.
      EXPECT_NE(written.find("\"Kept\"=\"yes\"\n"), std::string::npos) << written;
    }
  }
  // Only the link remains in the host folder, so no temporary or other file was left beside it.
  EXPECT_EQ(testsupport::namesIn(host), (std::vector<std::string>{"registry.reg"}));
}

}  // namespace
