// The example registry file shipped in docs/ holds every setting at its
// default with its value commented out: as shipped it sets nothing (so that
// importing it cannot change a live filter's settings), and with the
// comment marks removed the POSIX registry stand-in reads every value whole,
// at its default, with nothing reported as damage on standard error.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "host/filter_settings.h"
#include "tests/test_support.h"

#ifndef _WIN32

namespace {

std::string exampleRegistry() {
  return testsupport::readFile(testsupport::sourceDir() + "/docs/registry.example.reg");
}

// The example with the comment mark removed from every value line, as an
// administrator who uncomments them all has it.
std::string uncommented(std::string registry) {
  size_t at = 0;
  int values = 0;
  while ((at = registry.find("\n;\"", at)) != std::string::npos) {
    registry.erase(at + 1, 1);
    ++values;
  }
  EXPECT_EQ(values, 6) << "the example should hold the six settings, commented out";
  return registry;
}

class RegistryExampleTest : public testing::Test {
 protected:
  void TearDown() override { filterSettings = FilterSettings{}; }
  testsupport::ScopedHostDir host;
};

TEST_F(RegistryExampleTest, AsShippedItSetsNothing) {
  host.writeRegistry(exampleRegistry());
  testing::internal::CaptureStderr();
  for (const char* name : {"Bayesian Process HTML", "Bayesian Calculation Mode",
                           "Bayesian Minimum Token Count", "Bayesian Training Mode"}) {
    int32_t value = -7;
    EXPECT_EQ(readSettingDword(testsupport::registry(), kFilterKey, name, &value), 0) << name;
    EXPECT_EQ(value, -7) << name;
  }
  char text[64] = "";
  EXPECT_EQ(readSettingString(testsupport::registry(), kFilterKey, "Bayesian Purge Significance",
                              text, sizeof text),
            0);
  EXPECT_EQ(readSettingString(testsupport::registry(), kStoreKey, "XML Version", text, sizeof text),
            0);

  filterSettings = FilterSettings{};
  filterSettings.trainingMode = 9;
  loadFilterSettings(testsupport::registry(), filterSettings);
  EXPECT_EQ(filterSettings.trainingMode, 0);
  EXPECT_EQ(filterSettings.calculationMode, 2);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST_F(RegistryExampleTest, EveryValueUncommentedIsAtItsDefault) {
  host.writeRegistry(uncommented(exampleRegistry()));
  testing::internal::CaptureStderr();

  struct DwordCase {
    const char* name;
    int32_t expected;
  };
  const DwordCase dwords[] = {
      {"Bayesian Process HTML", 1},
      {"Bayesian Calculation Mode", 2},
      {"Bayesian Minimum Token Count", 2},
      {"Bayesian Training Mode", 0},
  };
  for (const DwordCase& c : dwords) {
    int32_t value = -7;
    EXPECT_EQ(readSettingDword(testsupport::registry(), kFilterKey, c.name, &value), 1) << c.name;
    EXPECT_EQ(value, c.expected) << c.name;
  }
  char text[64] = "";
  EXPECT_EQ(readSettingString(testsupport::registry(), kFilterKey, "Bayesian Purge Significance",
                              text, sizeof text),
            1);
  EXPECT_STREQ(text, "0.0005");
  EXPECT_EQ(readSettingString(testsupport::registry(), kStoreKey, "XML Version", text, sizeof text),
            1);
  EXPECT_STREQ(text, "3");

  filterSettings = FilterSettings{};
  filterSettings.trainingMode = 9;
  loadFilterSettings(testsupport::registry(), filterSettings);
  EXPECT_EQ(filterSettings.processHtml, 1);
  EXPECT_EQ(filterSettings.calculationMode, 2);
  EXPECT_DOUBLE_EQ(filterSettings.purgeSignificance, 0.0005);
  EXPECT_EQ(filterSettings.minimumTokenCount, 2);
  EXPECT_EQ(filterSettings.trainingMode, 0);

  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

// An administrator uncomments and edits one value in place: it is the one
// the tool runs with, and the others keep their defaults.
TEST_F(RegistryExampleTest, EditedValueIsTheOneRead) {
  std::string registry = exampleRegistry();
  const std::string line = ";\"Bayesian Training Mode\"=dword:00000000";
  const size_t at = registry.find(line);
  ASSERT_NE(at, std::string::npos);
  registry.replace(at, line.size(), "\"Bayesian Training Mode\"=dword:00000001");
  host.writeRegistry(registry);
  filterSettings = FilterSettings{};
  loadFilterSettings(testsupport::registry(), filterSettings);
  EXPECT_EQ(filterSettings.trainingMode, 1);
  EXPECT_EQ(filterSettings.calculationMode, 2);
}

}  // namespace

#endif
