#include "dictionary/format.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The markers are found anywhere in the path and in any case, and ".XML"
// wins over "HTTP://".
TEST(DictionaryFormat, ChosenFromThePath) {
  struct {
    const char* path;
    const char* format;
  } cases[] = {{"dict.txt", "text"},
               {"dict.Xml", "xml"},
               {"/data.xml.d/words.txt", "xml"},
               {"http://host/words.XML", "xml"},
               {"HTTP://host/words", "remote"},
               {"Http://host/words", "remote"},
               {"/srv/http:/words", "text"},
               {"xml", "text"}};
  for (const auto& c : cases) {
    EXPECT_EQ(std::string(dictionaryFormatOf(c.path).name), c.format) << c.path;
  }
}

}  // namespace
