/*
 * Tests the winservices conversions between byte strings and UTF-16 for the ANSI and UTF-8 code
 * pages. The two helpers make each conversion in two calls: first with a null destination and zero
 * size to learn the length, then into a buffer of that length, checking that both calls agree. The
 * tests cover a round trip of every nonzero byte, single-byte mappings, replacement of unmappable
 * or malformed input, the -1 length that counts the terminator, and the insufficient-buffer error
 * read back through platform's last error.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/platform.h"
#include "winservices/code_page.h"

namespace {

// The returned string has exactly the unit count the sizing call reported, with no terminator
// added.
std::u16string toWide(unsigned codePage, const std::string& text) {
  const int needed = winservices::multiByteToWideChar(codePage, 0, text.data(),
                                                   static_cast<int>(text.size()), nullptr, 0);
  std::u16string wide(static_cast<size_t>(needed), u'\0');
  const int written = winservices::multiByteToWideChar(
      codePage, 0, text.data(), static_cast<int>(text.size()), wide.data(), needed);
  EXPECT_EQ(written, needed);
  return wide;
}

std::string toNarrow(unsigned codePage, const std::u16string& wide) {
  const int needed = winservices::wideCharToMultiByte(codePage, 0, wide.data(),
                                                   static_cast<int>(wide.size()), nullptr, 0);
  std::string text(static_cast<size_t>(needed), '\0');
  const int written = winservices::wideCharToMultiByte(
      codePage, 0, wide.data(), static_cast<int>(wide.size()), text.data(), needed);
  EXPECT_EQ(written, needed);
  return text;
}

TEST(PlatformCodePage, EveryAnsiByteSurvivesARoundTrip) {
  std::string all;
  // Starting at 1 keeps a zero byte out, giving 255 bytes.
  for (int byte = 1; byte < 256; ++byte) all += static_cast<char>(byte);
  const std::u16string wide = toWide(winservices::kCodePageAnsi, all);
  // Each ANSI byte must become exactly one UTF-16 unit, so the lengths match.
  ASSERT_EQ(wide.size(), all.size());
  EXPECT_EQ(toNarrow(winservices::kCodePageAnsi, wide), all);
}

TEST(PlatformCodePage, AnsiUsesTheWindows1252Table) {
  struct Case {
    unsigned char byte;
    char16_t unit;
  };
  const Case cases[] = {{0x41, u'A'},    {0x80, 0x20AC}, {0x81, 0x0081}, {0x8D, 0x008D},
                        {0x8F, 0x008F},  {0x90, 0x0090}, {0x9D, 0x009D}, {0x92, 0x2019},
                        {0x9F, 0x0178},  {0xA0, 0x00A0}, {0xE9, 0x00E9}, {0xFF, 0x00FF}};
  for (const Case& c : cases) {
    const std::string byte(1, static_cast<char>(c.byte));
    EXPECT_EQ(toWide(winservices::kCodePageAnsi, byte), std::u16string(1, c.unit)) << int(c.byte);
  }
}

TEST(PlatformCodePage, CharactersMissingFromAnsiBecomeQuestionMarks) {
  // U+0100, a lone surrogate and a surrogate pair (one character) each give
  // one '?'.
  const std::u16string wide = {u'a', 0x0100, 0xD800, u'b', 0xD83D, 0xDE00, u'c'};
  EXPECT_EQ(toNarrow(winservices::kCodePageAnsi, wide), "a??b?c");
}

TEST(PlatformCodePage, Utf8ConvertsBothWaysWithSurrogatePairs) {
  // The four characters take 1, 2, 3 and 4 bytes, ten in all, and become 1, 1, 1 and 2 units, five
  // in all.
  const std::string utf8 = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80";
  const std::u16string wide = {u'a', 0x00E9, 0x20AC, 0xD83D, 0xDE00};
  EXPECT_EQ(toWide(winservices::kCodePageUtf8, utf8), wide);
  EXPECT_EQ(toNarrow(winservices::kCodePageUtf8, wide), utf8);
}

TEST(PlatformCodePage, InvalidUtf8BecomesReplacementCharacters) {
  struct Case {
    std::string input;
    std::u16string expected;
  };
  const Case cases[] = {
      {"a\xFF" "b", {u'a', 0xFFFD, u'b'}},
      {"\xC0\xAF", {0xFFFD, 0xFFFD}},          // overlong
      {"\xED\xA0\x80", {0xFFFD, 0xFFFD, 0xFFFD}},  // encoded surrogate
      {"\xE2\x82", {0xFFFD}},                  // truncated at the end
      {"\xE2\x82x", {0xFFFD, u'x'}},
  };
  for (const Case& c : cases) EXPECT_EQ(toWide(winservices::kCodePageUtf8, c.input), c.expected);
  const std::u16string loneSurrogate = {0xDC00};
  EXPECT_EQ(toNarrow(winservices::kCodePageUtf8, loneSurrogate), "\xEF\xBF\xBD");
}

TEST(PlatformCodePage, MinusOneCountsTheTerminator) {
  // With -1 the input runs to its terminator, which is converted and counted too: three letters
  // plus one gives 4.
  EXPECT_EQ(winservices::multiByteToWideChar(winservices::kCodePageAnsi, 0, "abc", -1, nullptr, 0), 4);
  char16_t wide[4];
  ASSERT_EQ(winservices::multiByteToWideChar(winservices::kCodePageAnsi, 0, "abc", -1, wide, 4), 4);
  EXPECT_EQ(wide[3], u'\0');
  // The character takes two UTF-8 bytes, plus the terminator, so 3.
  EXPECT_EQ(winservices::wideCharToMultiByte(winservices::kCodePageUtf8, 0, u"\u00e9", -1, nullptr, 0), 3);
}

TEST(PlatformCodePage, TooSmallADestinationFailsWithInsufficientBuffer) {
  char16_t wide[3];
  // Clearing the last error first means the check below sees only what this call set.
  platform::setLastError(0);
  // "abc" with -1 needs 4 units, but the destination holds 3, so the call returns 0.
  EXPECT_EQ(winservices::multiByteToWideChar(winservices::kCodePageAnsi, 0, "abc", -1, wide, 3), 0);
  EXPECT_EQ(platform::getLastError(), platform::kErrorInsufficientBuffer);
  char narrow[2];
  platform::setLastError(0);
  // The character needs two bytes, but only one fits.
  EXPECT_EQ(winservices::wideCharToMultiByte(winservices::kCodePageUtf8, 0, u"\u00e9", 1, narrow, 1), 0);
  EXPECT_EQ(platform::getLastError(), platform::kErrorInsufficientBuffer);
}

}  // namespace
