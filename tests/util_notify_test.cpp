// cvspamutil notify, which fails where cvspamcmd -r and -w pass a failed
// write over, and the program's own -q and -V.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "host/filter_settings.h"
#include "platform/platform.h"
#include "tests/fault_env.h"
#include "tests/test_support.h"

#ifndef _WIN32
#include "winservices/registry.h"
#endif

namespace {

using testsupport::Call;
using testsupport::runUtilityInProcess;

TEST(UtilNotifyTest, WritesTheValueAndReadsItBack) {
  for (const char* what : {"reload", "save"}) {
    SCOPED_TRACE(what);
    testsupport::ScopedHostDir host;
    const std::string name = std::string(what) == "reload" ? "Bayesian-Reload" : "Bayesian-Save";
    const auto run = runUtilityInProcess({"notify", what});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find(name + " set to 1"), std::string::npos) << run.out;
    uint32_t value = 0;
    EXPECT_TRUE(testsupport::readFilterSetting(host.path(), name, &value));
    EXPECT_EQ(value, 1u);
  }
  EXPECT_EQ(runUtilityInProcess({"notify", "restart"}).status, 2);
}

// A value that was not written is a failure with the reason: the registry
// refused the key or the value (access denied, as for a user without the
// right on Windows).
TEST(UtilNotifyTest, AValueNotWrittenFails) {
  for (const Call call : {Call::RegWrite}) {
    SCOPED_TRACE(testsupport::callName(call));
    testsupport::ScopedHostDir host;
    testsupport::FaultEnv env;
    env.failEvery(call);
    testsupport::UtilityRun run;
    {
      testsupport::ScopedEnv scoped(&env);
      run = runUtilityInProcess({"notify", "reload"});
    }
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("Bayesian-Reload was not written"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("permission denied"), std::string::npos) << run.err;
    EXPECT_EQ(run.out, "");
  }
}

#ifndef _WIN32
// A host folder that cannot be made (a file stands where it would be).
TEST(UtilNotifyTest, AHostFolderThatCannotBeMadeFails) {
  testsupport::ScopedHostDir host;
  testsupport::writeFile(host.path() + "/file", "not a folder\n");
  const std::string inside = host.path() + "/file/host";
  setenv("CVSPAM_HOST_DIR", inside.c_str(), 1);
  winservices::forgetRegistryFile();
  const auto run = runUtilityInProcess({"notify", "save"});
  setenv("CVSPAM_HOST_DIR", host.path().c_str(), 1);
  winservices::forgetRegistryFile();
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("Bayesian-Save was not written"), std::string::npos) << run.err;
}
#endif

// -q leaves only errors, before the command or among its arguments; -V is
// --version.
TEST(UtilNotifyTest, QuietAndVersion) {
  testsupport::ScopedHostDir host;
  for (const auto& args : {std::vector<std::string>{"-q", "notify", "reload"},
                           std::vector<std::string>{"notify", "--quiet", "reload"}}) {
    const auto run = runUtilityInProcess(args);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "");
  }
  const auto failed = runUtilityInProcess({"-q", "notify", "restart"});
  EXPECT_EQ(failed.status, 2);
  EXPECT_NE(failed.err.find("give reload or save"), std::string::npos);
  // After "--" it is an operand, not the option.
  EXPECT_EQ(runUtilityInProcess({"notify", "--", "-q"}).status, 2);
  EXPECT_EQ(runUtilityInProcess({"-V"}).out, runUtilityInProcess({"--version"}).out);
  EXPECT_NE(runUtilityInProcess({"-V"}).out.find("cvspamutil "), std::string::npos);
}

}  // namespace
