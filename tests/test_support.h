// Shared fixtures of the tests: temporary folders, files, the host folder
// and running the built tool.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "base/reporter.h"
#include "host/filter_settings.h"
#include "host/host_services.h"
#include "procedures/command_procedures.h"
#include "procedures/session.h"

// The session the tests that call the core directly work on, in place of
// the one a program's entry point owns; its dictionary, settings and open
// flag under the names the session gives them.
Session& testSession();
extern TokenDictionary& tokenDictionary;
extern FilterSettings& filterSettings;
extern int& dictionaryLoaded;
extern int32_t& xmlVersion;

namespace testsupport {

// The environment, registry and event log the tests hand to the code under
// test: the machine's, or the substitutes a ScopedEnv, ScopedRegistry or
// ScopedEventLog put in force. The test session and the in-process runs of
// the programs take them.
platform::Env& env();
winservices::Registry& registry();
winservices::EventLog& eventLog();
HostServices services();

// Puts a substitute in force for the tests for the life of the object (the
// test session's too), and the previous one back afterwards.
template <typename Service>
class ScopedSubstitute {
 public:
  explicit ScopedSubstitute(Service* substitute);
  ~ScopedSubstitute();
  ScopedSubstitute(const ScopedSubstitute&) = delete;
  ScopedSubstitute& operator=(const ScopedSubstitute&) = delete;

 private:
  Service* previous_;
};
using ScopedEnv = ScopedSubstitute<platform::Env>;
using ScopedRegistry = ScopedSubstitute<winservices::Registry>;
using ScopedEventLog = ScopedSubstitute<winservices::EventLog>;

// The reporter cvspamcmd prints with: for tests that call the core directly
// and read what it printed.
base::Reporter& console();

// A fresh folder under the system's temporary folder, removed with all it
// holds when the object goes away.
class ScopedTempDir {
 public:
  ScopedTempDir();
  ~ScopedTempDir();
  ScopedTempDir(const ScopedTempDir&) = delete;
  ScopedTempDir& operator=(const ScopedTempDir&) = delete;

  const std::string& path() const { return path_; }
  // path() + "/" + name
  std::string file(const std::string& name) const;

 private:
  std::string path_;
};

// Points the platform layer's host folder (registry.reg, events.log) at a
// fresh temporary folder for the life of the object, and restores the
// previous setting afterwards.
class ScopedHostDir {
 public:
  ScopedHostDir();
  ~ScopedHostDir();
  const std::string& path() const { return dir_.path(); }
  // Writes registry.reg with the given content (exact bytes), as a new run
  // of the tool will find it: this process reads the file again.
  void writeRegistry(const std::string& content) const;
  std::string readRegistry() const;
  std::string readEvents() const;

 private:
  ScopedTempDir dir_;
  std::string previous_;
  bool hadPrevious_;
};

// A registry file holding the filter agent's key with the given value lines
// (for example "\"Bayesian Training Mode\"=dword:00000001").
std::string filterKeyRegistry(const std::vector<std::string>& valueLines);

// Sets a DWORD value (for example "Bayesian Training Mode") under the filter
// agent's key for the tool runs made with hostDir. On POSIX it goes into
// hostDir's registry.reg; on Windows into the registry itself, whose
// filter agent key starts empty for every new host folder the tests use.
void setFilterSetting(const std::string& hostDir, const std::string& name, uint32_t value);

// Reads a DWORD value under the filter agent's key as the tool runs made
// with hostDir left it. False when there is none.
bool readFilterSetting(const std::string& hostDir, const std::string& name, uint32_t* value);

// True where the tests own the machine-wide state of the tool runs: always
// on POSIX (the host folder); on Windows only under Wine or when
// CVSPAM_TEST_REGISTRY is 1, since the filter agent's key of the registry is
// emptied between tests. Tests that set or read filter settings skip
// otherwise.
bool ownsToolRegistry();

void writeFile(const std::string& path, const std::string& content);
// The whole file; on Windows, where the tool writes text files with CR LF
// line ends, every CR LF reads as LF, so that expected texts are the same
// on every platform.
std::string readFile(const std::string& path);
// The whole file exactly as it is on disk.
std::string readBytes(const std::string& path);
// A saved XML document as readFile gives it, without the line end that the
// Windows XML component writes after the document element, so that it
// compares equal to what the POSIX stand-in writes.
std::string readXmlFile(const std::string& path);
bool fileExists(const std::string& path);
// The names in a folder, sorted, without "." and "..".
std::vector<std::string> namesIn(const std::string& folder);
void makeDir(const std::string& path);

// The whole standard output of the built cvspamcmd run with args, with the
// host folder set to hostDir (on Windows: with the registry as the filter
// settings given for hostDir left it). Line ends are LF on every platform.
std::string runTool(const std::vector<std::string>& args, const std::string& hostDir);

// Runs a cvspamcmd command line (the arguments after the program's name)
// inside this process, with the environment in force (env()), and returns what it
// printed on standard output, with LF line ends. The session state a
// command leaves (the dictionary, the filter settings, the loaded flag,
// the XML component's version) is reset before and after, so each run
// starts as a new process would. Standard output must not be captured
// already.
std::string runCommandInProcess(const std::vector<std::string>& args);

// What a cvspamutil run gave: its exit status and its two outputs, with LF
// line ends.
struct UtilityRun {
  int status;
  std::string out;
  std::string err;
};

// Runs a cvspamutil command line (the arguments after the program's name)
// inside this process, with the same resets as runCommandInProcess.
UtilityRun runUtilityInProcess(const std::vector<std::string>& args);

// Replaces the figure of every "Time Taken: N milliseconds" line with X,
// since timings vary from run to run.
std::string maskTimes(std::string text);

// The banner every run prints first.
std::string banner();

// Empties the test session's dictionary whatever state a test left it in:
// frees its texts and index and clears the table.
void resetProcessDictionary();

// Adds a row to the test session's dictionary as a dictionary file's loader
// does; returns what addLoadedEntry returned.
int addDictionaryRow(const char* token, int hamCount, int spamCount);

// The source folder of the project, for fixtures and the sample corpus.
std::string sourceDir();

// A fixture for tests of scoring against the test session's dictionary: each
// test starts with a fresh dictionary, and the filter settings and the
// loaded flag it changes are put back afterwards. Fixtures that derive from
// it call its SetUp and TearDown first and last.
class ScoringFixture : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  // Adds a dictionary row; the test fails when it cannot.
  void addRow(const char* token, int32_t hamCount, int32_t spamCount);

 private:
  FilterSettings savedSettings_{};
  int savedLoaded_ = 0;
};

}  // namespace testsupport
