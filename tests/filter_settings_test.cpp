/*
 * Tests how filter settings are read from a registry file written into a scoped host folder, and
 * the string and dword readers underneath. The fixture's load writes the registry text, empties
 * the global filterSettings, loads into it and returns a copy. TearDown empties the global again
 * so that no other test sees values loaded here. The cases cover defaults when the key or host
 * folder is missing, values read as stored, dword reads that take raw bytes of any value type,
 * significance converted like atof, and string reads held to their destination.
 */
#include "host/filter_settings.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tests/test_support.h"

namespace {

using testsupport::filterKeyRegistry;

class FilterSettingsTest : public testing::Test {
 protected:
  FilterSettings load(const std::string& registry) {
    host.writeRegistry(registry);
    // Each load starts from the default-constructed settings, so no value from an earlier case is
    // left behind.
    filterSettings = FilterSettings{};
    loadFilterSettings(testsupport::registry(), filterSettings);
    return filterSettings;
  }
  void TearDown() override { filterSettings = FilterSettings{}; }
  testsupport::ScopedHostDir host;
};

TEST_F(FilterSettingsTest, MissingKeyGivesEveryDefault) {
  const FilterSettings s = load("Windows Registry Editor Version 5.00\n\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Other]\n\"x\"=dword:00000001\n");
  EXPECT_EQ(s.processHtml, 1);
  EXPECT_EQ(s.calculationMode, 2);
  EXPECT_DOUBLE_EQ(s.purgeSignificance, 0.0005);
  EXPECT_EQ(s.minimumTokenCount, 2);
  EXPECT_EQ(s.trainingMode, 0);
}

TEST_F(FilterSettingsTest, MissingHostFolderGivesDefaults) {
  setenv("CVSPAM_HOST_DIR", (host.path() + "/nowhere").c_str(), 1);
  filterSettings = FilterSettings{};
  // The 9 shows that a load with no host folder writes the default 0 rather than leaving the field
  // alone.
  filterSettings.trainingMode = 9;
  loadFilterSettings(testsupport::registry(), filterSettings);
  EXPECT_EQ(filterSettings.trainingMode, 0);
  EXPECT_EQ(filterSettings.calculationMode, 2);
}

TEST_F(FilterSettingsTest, ReadsEveryValueAsStored) {
  const FilterSettings s = load(filterKeyRegistry({
      "\"Bayesian Process HTML\"=dword:00000000",
      "\"Bayesian Calculation Mode\"=dword:00000001",
      "\"Bayesian Purge Significance\"=\"0.01\"",
      "\"Bayesian Minimum Token Count\"=dword:00000005",
      "\"Bayesian Training Mode\"=dword:00000001",
  }));
  EXPECT_EQ(s.processHtml, 0);
  EXPECT_EQ(s.calculationMode, 1);
  EXPECT_DOUBLE_EQ(s.purgeSignificance, 0.01);
  EXPECT_EQ(s.minimumTokenCount, 5);
  EXPECT_EQ(s.trainingMode, 1);
}

// The stored bytes are read little-endian whatever the value's type: the string "5" is the bytes
// 35 00, read as 0x0035, or 53. "1234" with its terminator is five bytes, more than four, so the
// read fails and the default 2 stays. ffffffff reads as a signed -1.
TEST_F(FilterSettingsTest, DwordReaderTakesRawBytesOfAnyType) {
  struct {
    const char* line;
    int32_t expected;
  } cases[] = {
      {"\"Bayesian Minimum Token Count\"=\"5\"", 0x0035},           // 35 00
      {"\"Bayesian Minimum Token Count\"=hex(1):35,00", 0x0035},
      {"\"Bayesian Minimum Token Count\"=hex:07", 7},               // one byte fills the low byte
      {"\"Bayesian Minimum Token Count\"=\"1234\"", 2},             // five bytes: too large
      {"\"Bayesian Minimum Token Count\"=dword:ffffffff", -1},
      {"\"bayesian minimum token COUNT\"=dword:00000009", 9},       // names ignore case
  };
  for (const auto& c : cases) {
    EXPECT_EQ(load(filterKeyRegistry({c.line})).minimumTokenCount, c.expected) << c.line;
  }
}

// Text is converted up to its first byte that is not part of a number, so "0.25abc" gives 0.25,
// and text with no number gives 0.0. A hex(1) value with no data counts as missing and keeps the
// default 0.0005, while a dword of zeros gives 0.0.
TEST_F(FilterSettingsTest, SignificanceConvertsLikeAtof) {
  struct {
    const char* line;
    double expected;
  } cases[] = {{"\"Bayesian Purge Significance\"=\"0.25abc\"", 0.25},
               {"\"Bayesian Purge Significance\"=\"letters\"", 0.0},
               {"\"Bayesian Purge Significance\"=\"\"", 0.0},
               {"\"Bayesian Purge Significance\"=hex(1):", 0.0005},  // no data: missing
               {"\"Bayesian Purge Significance\"=dword:00000000", 0.0}};
  for (const auto& c : cases) {
    EXPECT_DOUBLE_EQ(load(filterKeyRegistry({c.line})).purgeSignificance, c.expected) << c.line;
  }
}

TEST_F(FilterSettingsTest, StringReaderStaysWithinItsDestination) {
  host.writeRegistry(filterKeyRegistry({"\"Long\"=\"" + std::string(100, 'x') + "\"",
                                        "\"Raw\"=hex(1):41,42,43,44,45,46,47,48"}));
  // Nine bytes filled with '#' while only 8 are offered, so the last byte shows that nothing is
  // written past the given size.
  char destination[9];
  std::memset(destination, '#', sizeof destination);
  // 101 bytes do not fit a buffer of 8: the query fails, the text is empty.
  EXPECT_EQ(readSettingString(testsupport::registry(), kFilterKey, "Long", destination, 8), 0);
  EXPECT_STREQ(destination, "");
  // Eight bytes without a terminator fit the query but are cut to fit.
  EXPECT_EQ(readSettingString(testsupport::registry(), kFilterKey, "Raw", destination, 8), 1);
  EXPECT_STREQ(destination, "ABCDEFG");
  EXPECT_EQ(destination[8], '#');
  // A size of zero leaves no room for even the terminator, so the read returns 0.
  EXPECT_EQ(readSettingString(testsupport::registry(), kFilterKey, "Raw", destination, 0), 0);
}

TEST_F(FilterSettingsTest, StringReaderAddsWow6432NodeToPlainPaths) {
  host.writeRegistry(
      "Windows Registry Editor Version 5.00\n\n"
      "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Wow6432Node\\Corvistane\\Corvistane\\Providers\\Store]\n"
      "\"XML Version\"=\"6.0\"\n");
  char text[64];
  // The path names no Wow6432Node, yet the value is found under SOFTWARE\Wow6432Node\..., so the
  // reader inserts that node after SOFTWARE.
  EXPECT_EQ(readSettingString(testsupport::registry(),
                              "SOFTWARE\\Corvistane\\Corvistane\\Providers\\Store", "XML Version",
                              text, sizeof text),
            1);
  EXPECT_STREQ(text, "6.0");
}

TEST_F(FilterSettingsTest, EmptyKeyPathReadsNothing) {
  int32_t value = 77;
  EXPECT_EQ(readSettingDword(testsupport::registry(), "", "Bayesian Training Mode", &value), 0);
  // A failed read leaves the destination untouched: 77 is still there.
  EXPECT_EQ(value, 77);
}

}  // namespace
