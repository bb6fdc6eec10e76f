#include "dictionary/storage.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <set>
#include <string>

#include "host/filter_settings.h"
#include "platform/platform_types.h"
#include "tests/test_support.h"

namespace {

// The hidden files kept beside a dictionary (its lock, the cleanse's copy)
// fit a folder entry whatever the dictionary's name, and two dictionaries
// never share one.
TEST(HiddenSiblingPath, HiddenBesideTheDictionaryAndShortEnough) {
  const std::string sep(1, platform::kPathSeparator);
  const std::string a248(248, 'a');
  struct {
    std::string path;
    std::string expected;
  } fitting[] = {
      {"words.txt", ".words.txt.lock"},
      {"/data/words.txt", "/data/.words.txt.lock"},
      {"/data" + sep + "words.xml", "/data" + sep + ".words.xml.lock"},
      // 254 bytes: the longest name left whole, as 255 bytes is the length
      // of every shortened one.
      {"/data/" + a248, "/data/." + a248 + ".lock"},
  };
  for (const auto& c : fitting) EXPECT_EQ(hiddenSiblingPath(c.path.c_str(), ".lock"), c.expected);

  // Names too long with "." and ".lock" (255 and 256 bytes), and
  // dictionary names of 253 and 255 bytes.
  const std::string tooLong[] = {std::string(249, 'a'), std::string(250, 'a'),
                                 "/data/" + std::string(249, 'w') + ".txt",
                                 "/data/" + std::string(251, 'w') + ".txt"};
  std::set<std::string> names;
  for (const std::string& path : tooLong) {
    const std::string hidden = hiddenSiblingPath(path.c_str(), ".lock");
    const size_t folder = path.rfind('/') + 1;  // 0 without a folder
    const std::string name = hidden.substr(folder);
    EXPECT_EQ(hidden.compare(0, folder, path, 0, folder), 0) << hidden;
    EXPECT_EQ(name[0], '.') << hidden;
    EXPECT_EQ(name.substr(name.size() - 5), ".lock") << hidden;
    EXPECT_EQ(name.size(), 255u) << hidden;
    names.insert(name);
  }
  EXPECT_EQ(names.size(), 4u) << "two dictionaries share a file";

  // A character of UTF-8 is never cut in two.
  std::string accented;
  while (accented.size() < 300) accented += "\xc3\xa9";
  const std::string hidden = hiddenSiblingPath(accented.c_str(), ".lock");
  EXPECT_EQ(static_cast<unsigned char>(hidden[hidden.find('~') - 1]), 0xa9u) << hidden;
}

// A release saves the dictionary it is given, in training mode only, and
// frees its texts and index while its counts and totals stay.
TEST(StorageLifecycle, ReleaseSavesTheDictionaryItIsGivenInTrainingMode) {
  testsupport::ScopedTempDir dir;
  const FilterSettings saved = filterSettings;
  for (int32_t mode : {0, 1, 2}) {
    auto dictionary = std::make_unique<TokenDictionary>();
    dictionary->env = &testsupport::env();
    dictionary->services = &testSession().services;
    const std::string path = dir.file("own" + std::to_string(mode) + ".txt");
    std::snprintf(dictionary->dictionaryPath, sizeof dictionary->dictionaryPath, "%s",
                  path.c_str());
    clearDictionary(*dictionary);
    LoadedEntry row{"word", 4, 1, 2};
    addLoadedEntry(*dictionary, row);
    dictionary->hamMessageTotal = 3;
    dictionary->spamMessageTotal = 5;
    filterSettings.trainingMode = mode;
    testing::internal::CaptureStdout();
    EXPECT_TRUE(releaseDictionary(*dictionary, filterSettings.trainingMode, testsupport::console())
                    .status.ok());
    const std::string printed = testing::internal::GetCapturedStdout();
    const std::string released = "Releasing Dictionary...\nDictionary Released.\n";
    if (mode == 1) {
      EXPECT_EQ(printed, "Saving Dictionary...\nDictionary Saved.\n" + released);
      EXPECT_EQ(testsupport::readFile(path), "Token\t5\t3\nword\t2\t1\n");
    } else {
      EXPECT_EQ(printed, released);
      EXPECT_FALSE(testsupport::fileExists(path));
    }
    EXPECT_EQ(dictionary->entryCount, 1);
    EXPECT_EQ(dictionary->hamMessageTotal, 3);
  }
  filterSettings = saved;
}

}  // namespace
