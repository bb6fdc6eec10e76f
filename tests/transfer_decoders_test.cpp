#include "message/transfer_decoders.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct Base64Case {
  const char* source;
  int expectedCount;     // -1: rejected
  std::string expected;  // bytes decoded (for -1: bytes decoded before the fault)
};

TEST(Base64DecoderTest, DecodesAndRejectsLines) {
  const Base64Case cases[] = {
      {"SGVsbG8=", 5, "Hello"},
      {"SGVsbA==", 4, "Hell"},
      {"SGVsbG8gd29ybGQh", 12, "Hello world!"},
      {"SGVs bG8g\td29y bGQh\r\n", 12, "Hello world!"},
      {"SGVsbA= =\n", 4, "Hell"},
      {"SGVsbG8=\r\n", 5, "Hello"},
      {"", 0, ""},
      {" \t\r\n", 0, ""},
      {"+/+/", 3, "\xfb\xff\xbf"},
      // A partial group, a missing or misplaced pad, data after the pads.
      {"SGVsbG8", -1, ""},
      {"SGVsbA=", -1, ""},
      {"SGVsbA==x", -1, ""},
      {"SGVsbG8=SGVs", -1, ""},
      {"=GVs", -1, ""},
      {"S===", -1, ""},
      // Leftover bits in a padded group (Hell with its last character one
      // step up the alphabet).
      {"SGVsbB==", -1, ""},
      // A character outside the alphabet.
      {"SGV-bG8=", -1, "He"},
      {"SGVs\xc3\xa9", -1, ""},
  };
  for (const Base64Case& c : cases) {
    unsigned char out[64] = {};
    const int count = decodeBase64(c.source, out, sizeof out);
    EXPECT_EQ(count, c.expectedCount) << c.source;
    const size_t shown = count >= 0 ? static_cast<size_t>(count) : c.expected.size();
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out), shown), c.expected) << c.source;
  }
}

TEST(Base64DecoderTest, RejectsADestinationTooSmall) {
  unsigned char out[4] = {};
  EXPECT_EQ(decodeBase64("SGVsbG8=", out, 4), -1);
  unsigned char exact[6] = {};
  EXPECT_EQ(decodeBase64("SGVsbG8=", exact, 6), 5);
}

TEST(Base64DecoderTest, LongestLineFitsTheLineBuffer) {
  // 2044 characters of data and a line feed: 511 groups, 1533 bytes.
  std::string line;
  for (int i = 0; i < 511; ++i) line += "QUJD";
  line += "\n";
  unsigned char out[2048];
  ASSERT_EQ(decodeBase64(line.c_str(), out, sizeof out), 1533);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(out), 3), "ABC");
}

struct QuotedPrintableCase {
  const char* source;
  const char* expected;
};

TEST(QuotedPrintableDecoderTest, DecodesLines) {
  const QuotedPrintableCase cases[] = {
      {"a=3Db", "a=b"},
      {"a=3db", "a=b"},
      {"Caf=C3=A9 =\n", "Caf\xc3\xa9 \n"},
      {"x=4", "x4"},
      {"x=", "x="},
      {"x=4\n", "x4\n"},
      {"=ZZ", "ZZ"},
      {"=", "="},
      {"", ""},
      {"   \n", "   \n"},
      {"100% =3D done=\r\n", "100% = done\r\n"},
  };
  for (const QuotedPrintableCase& c : cases) {
    char out[64];
    std::memset(out, 'q', sizeof out);
    EXPECT_EQ(decodeQuotedPrintable(c.source, out), 1);
    EXPECT_STREQ(out, c.expected) << c.source;
  }
}

TEST(QuotedPrintableDecoderTest, EncodedNulEndsTheDecodedText) {
  char out[16];
  decodeQuotedPrintable("ab=00cd", out);
  EXPECT_EQ(std::string(out, 6), std::string("ab\0cd\0", 6));
}

// The decoding rules applied one character at a time, as the decoder is
// specified: the last character is copied as it is, "=" and two hex digits
// give one byte, any other "=" is dropped, every other character is kept.
std::string decodeOneByOne(const std::string& source) {
  auto hex = [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; };
  auto value = [](char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; };
  std::string out;
  const size_t length = source.size();
  for (size_t i = 0; i < length;) {
    if (i + 1 == length) {
      out += source[i++];
    } else if (source[i] == '=' && hex(source[i + 1]) && i + 2 < length && hex(source[i + 2])) {
      out += static_cast<char>(value(source[i + 1]) << 4 | value(source[i + 2]));
      i += 3;
    } else if (source[i] == '=') {
      ++i;
    } else {
      out += source[i++];
    }
  }
  return out;
}

TEST(QuotedPrintableDecoderTest, DecodesWhatAOneByOneDecodingGives) {
  // Random lines rich in "=", hex digits and line ends, "=" among them at
  // the start, the end and next to each other, of lengths around the runs
  // the decoder copies whole.
  const char alphabet[] = "==3Dd0aFgz \t\r\n\xe9";
  uint32_t seed = 12345;
  auto next = [&seed]() { return (seed = seed * 1103515245u + 12345u) >> 16; };
  for (int round = 0; round < 2000; ++round) {
    std::string source;
    const size_t length = next() % 90;
    for (size_t i = 0; i < length; ++i) source += alphabet[next() % (sizeof alphabet - 1)];
    std::vector<char> out(source.size() + 1, 'q');
    decodeQuotedPrintable(source.c_str(), out.data());
    // The decoded bytes, NULs among them, then the NUL that ends them.
    const std::string expected = decodeOneByOne(source);
    EXPECT_EQ(std::string(out.data(), expected.size()), expected) << source;
    EXPECT_EQ(out[expected.size()], '\0') << source;
  }
}

}  // namespace
