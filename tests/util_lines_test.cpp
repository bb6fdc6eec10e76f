#include "util/lines.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The digest record and the procedures' output are read line by line: a
// record written on Windows has "\r\n" ends, and a last line may have none.
TEST(UtilLinesTest, SplitsOnEitherLineEnd) {
  struct Case {
    const char* name;
    std::string text;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"empty", "", {}},
      {"one line without an end", "abc", {"abc"}},
      {"one line with an end", "abc\n", {"abc"}},
      {"Windows line ends", "a\r\nb\r\n", {"a", "b"}},
      {"mixed ends, last without one", "a\nb\r\nc", {"a", "b", "c"}},
      {"empty lines kept", "\n\r\n\nx\n", {"", "", "", "x"}},
      {"a lone carriage return inside stays", "a\rb\n", {"a\rb"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(util::splitLines(c.text), c.lines) << c.name;
  }
}

}  // namespace
