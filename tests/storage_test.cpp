#include "dictionary/storage.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

#include "host/filter_settings.h"
#include "tests/test_support.h"

namespace {

TEST(StorageKind, ChosenFromThePath) {
  struct {
    const char* path;
    StorageKind kind;
  } cases[] = {{"dict.txt", StorageKind::Text},
               {"dict.Xml", StorageKind::Xml},
               {"/data.xml.d/words.txt", StorageKind::Xml},
               {"http://host/words.XML", StorageKind::Xml},
               {"HTTP://host/words", StorageKind::Remote},
               {"xml", StorageKind::Text}};
  for (const auto& c : cases) EXPECT_EQ(storageKindOf(c.path), c.kind) << c.path;
}

// A release saves the dictionary it is given, in training mode only, and
// frees its texts and index while its counts and totals stay.
TEST(StorageLifecycle, ReleaseSavesTheDictionaryItIsGivenInTrainingMode) {
  testsupport::ScopedTempDir dir;
  const FilterSettings saved = filterSettings;
  for (int32_t mode : {0, 1, 2}) {
    auto dictionary = std::make_unique<TokenDictionary>();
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
    EXPECT_EQ(releaseDictionary(*dictionary), 1);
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
