// The filter settings when the registry fails: every setting that cannot be
// read takes its default, and the others are read as stored. Apart from
// filter_settings_test.cpp, which writes the host folder's registry file,
// so that it runs on every platform.
#include <gtest/gtest.h>

#include <functional>

#include "host/filter_settings.h"
#include "tests/fault_env.h"
#include "tests/test_support.h"

namespace {

using testsupport::Call;
using testsupport::FaultEnv;

class SettingsFaultTest : public testing::Test {
 protected:
  void TearDown() override { filterSettings = FilterSettings{}; }
  testsupport::ScopedHostDir host;
};

TEST_F(SettingsFaultTest, SettingsThatCannotBeReadTakeTheirDefaults) {
  // Where the tests own the registry it holds a value other than the
  // default for every setting, which only a failed read can hide.
  const bool stored = testsupport::ownsToolRegistry();
  if (stored) {
    for (const char* name : {"Bayesian Process HTML", "Bayesian Calculation Mode",
                             "Bayesian Minimum Token Count", "Bayesian Training Mode"}) {
      testsupport::setFilterSetting(host.path(), name, 7);
    }
  }
  const FilterSettings defaults{};
  struct Case {
    const char* name;
    std::function<void(FaultEnv&)> rule;
    bool processHtmlRead;  // the first setting read
    bool othersRead;
  };
  const Case cases[] = {
      {"every read", [](FaultEnv& e) { e.failEvery(Call::RegRead); }, false, false},
      {"the first read", [](FaultEnv& e) { e.failCall(Call::RegRead, 1); }, false, true},
      {"no fault", [](FaultEnv&) {}, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // What a read that goes through finds is the machine's own otherwise.
    if (!stored && (c.processHtmlRead || c.othersRead)) continue;
    FaultEnv env;
    c.rule(env);
    testsupport::ScopedEnv scoped(&env);
    filterSettings = FilterSettings{-1, -1, -1.0, -1, -1};
    loadFilterSettings(testsupport::registry(), filterSettings);
    EXPECT_GT(env.calls(Call::RegRead), 0);
    EXPECT_EQ(filterSettings.processHtml, stored && c.processHtmlRead ? 7 : defaults.processHtml);
    EXPECT_EQ(filterSettings.calculationMode, stored && c.othersRead ? 7 : defaults.calculationMode);
    EXPECT_EQ(filterSettings.minimumTokenCount,
              stored && c.othersRead ? 7 : defaults.minimumTokenCount);
    EXPECT_EQ(filterSettings.trainingMode, stored && c.othersRead ? 7 : defaults.trainingMode);
    EXPECT_DOUBLE_EQ(filterSettings.purgeSignificance, defaults.purgeSignificance);
  }
}

}  // namespace
