// Text coding of the POSIX stand-in.
#include "winservices/unicode.h"

namespace winservices {

namespace {

// Code points of the bytes 0x80 to 0x9F in Windows-1252; the rest of the code
// page is ISO 8859-1, where byte and code point are equal.
constexpr char16_t kPosixWindows1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

bool isSurrogate(char32_t c) { return c >= 0xD800 && c <= 0xDFFF; }

}  // namespace

char32_t decodeUtf8(const char* text, size_t length, size_t* position, bool* valid) {
  const size_t start = *position;
  // Each byte is cast to unsigned so that a lead such as 0xE2 compares as 226, not as a negative
  // char; the lead itself is read without a bound check, so callers must keep *position below
  // length.
  const auto byteAt = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byteAt(start);
  if (valid != nullptr) *valid = true;
  if (lead < 0x80) {
    *position = start + 1;
    return lead;
  }
  int sequenceLength;
  char32_t codePoint;
  // Only the second byte gets this narrowed range; the later continuation bytes keep the full 0x80
  // to 0xBF. For example, lead 0xE0 followed by 0x9F would spell a value below U+0800 in three
  // bytes, so that second byte is refused.
  unsigned char low = 0x80;  // the range allowed for the second byte
  unsigned char high = 0xBF;
  // 0xC0 and 0xC1 are left out because they can only begin overlong forms; they, leads from 0xF5
  // up and stray continuation bytes all reach the else branch and consume one byte.
  if (lead >= 0xC2 && lead <= 0xDF) {
    sequenceLength = 2;
    codePoint = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    sequenceLength = 3;
    codePoint = lead & 0x0F;
    if (lead == 0xE0) low = 0xA0;   // no overlong forms
    if (lead == 0xED) high = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    sequenceLength = 4;
    codePoint = lead & 0x07;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;  // nothing beyond U+10FFFF
  } else {
    *position = start + 1;
    if (valid != nullptr) *valid = false;
    return kReplacementCharacter;
  }
  size_t i = start + 1;
  // On a mismatch *position stops at the offending byte, which then starts the next decode: E2 82
  // 41 gives U+FFFD after two bytes, and then 'A'.
  for (int k = 1; k < sequenceLength; ++k, ++i) {
    const bool fits = i < length && (k == 1 ? (byteAt(i) >= low && byteAt(i) <= high)
                                            : (byteAt(i) >= 0x80 && byteAt(i) <= 0xBF));
    if (!fits) {
      *position = i;
      if (valid != nullptr) *valid = false;
      return kReplacementCharacter;
    }
    // Each continuation byte adds six bits: E2 82 AC gives 0x2, then 0x82, then 0x20AC.
    codePoint = (codePoint << 6) | (byteAt(i) & 0x3F);
  }
  *position = i;
  return codePoint;
}

void appendUtf8(std::string& out, char32_t codePoint) {
  // Substituting before the length is chosen keeps the output well-formed UTF-8.
  if (codePoint > 0x10FFFF || isSurrogate(codePoint)) codePoint = kReplacementCharacter;
  if (codePoint < 0x80) {
    out += static_cast<char>(codePoint);
  } else if (codePoint < 0x800) {
    out += static_cast<char>(0xC0 | (codePoint >> 6));
    out += static_cast<char>(0x80 | (codePoint & 0x3F));
  } else if (codePoint < 0x10000) {
    out += static_cast<char>(0xE0 | (codePoint >> 12));
    out += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (codePoint & 0x3F));
  } else {
    // For U+1F600 this writes F0, 9F, 98, 80.
    out += static_cast<char>(0xF0 | (codePoint >> 18));
    out += static_cast<char>(0x80 | ((codePoint >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (codePoint & 0x3F));
  }
}

bool isValidUtf8(const std::string& text) {
  size_t position = 0;
  while (position < text.size()) {
    bool valid;
    // decodeUtf8 always advances at least one byte, so the loop ends; it stops at the first bad
    // sequence.
    decodeUtf8(text.data(), text.size(), &position, &valid);
    if (!valid) return false;
  }
  return true;
}

char32_t decodeUtf16(const char16_t* text, size_t length, size_t* position, bool* valid) {
  // The unit is read without a bound check, so callers must keep *position below length.
  const char32_t unit = text[*position];
  ++*position;
  if (valid != nullptr) *valid = true;
  if (!isSurrogate(unit)) return unit;
  // Only a high surrogate followed by a low one pairs up; otherwise a single unit is consumed.
  // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
  if (unit <= 0xDBFF && *position < length && text[*position] >= 0xDC00 &&
      text[*position] <= 0xDFFF) {
    const char32_t next = text[(*position)++];
    return 0x10000 + ((unit - 0xD800) << 10) + (next - 0xDC00);
  }
  if (valid != nullptr) *valid = false;
  return kReplacementCharacter;
}

void appendUtf16(std::u16string& out, char32_t codePoint) {
  if (codePoint >= 0x10000) {
    // U+1F600 leaves 0xF600, which splits into D83D and DE00.
    codePoint -= 0x10000;
    out += static_cast<char16_t>(0xD800 + (codePoint >> 10));
    out += static_cast<char16_t>(0xDC00 + (codePoint & 0x3FF));
  } else {
    out += static_cast<char16_t>(codePoint);
  }
}

std::string utf16ToUtf8(const char16_t* text, size_t length) {
  std::string out;
  // This is a starting capacity only; the UTF-8 output may grow beyond length.
  out.reserve(length);
  size_t position = 0;
  while (position < length) appendUtf8(out, decodeUtf16(text, length, &position));
  return out;
}

std::u16string utf8ToUtf16(const char* text, size_t length) {
  std::u16string out;
  out.reserve(length);
  size_t position = 0;
  while (position < length) appendUtf16(out, decodeUtf8(text, length, &position));
  return out;
}

char32_t ansiToCodePoint(unsigned char byte) {
  // Only bytes 0x80 to 0x9F differ from ISO 8859-1; every other byte is its own code point.
  if (byte >= 0x80 && byte < 0xA0) return kPosixWindows1252High[byte - 0x80];
  return byte;
}

int codePointToAnsi(char32_t codePoint) {
  // Code points 0x80 to 0x9F take no shortcut, since those bytes stand for other characters in
  // this code page; they get a byte only if the table lists them.
  if (codePoint < 0x80 || (codePoint >= 0xA0 && codePoint <= 0xFF)) {
    return static_cast<int>(codePoint);
  }
  for (int i = 0; i < 32; ++i) {
    if (kPosixWindows1252High[i] == codePoint) return 0x80 + i;
  }
  return -1;
}

std::string ansiToUtf8(const std::string& ansi) {
  std::string out;
  out.reserve(ansi.size());
  for (char c : ansi) appendUtf8(out, ansiToCodePoint(static_cast<unsigned char>(c)));
  return out;
}

std::string utf8ToAnsi(const std::string& utf8) {
  std::string out;
  out.reserve(utf8.size());
  size_t position = 0;
  while (position < utf8.size()) {
    const int byte = codePointToAnsi(decodeUtf8(utf8.data(), utf8.size(), &position));
    // Each decoded code point yields exactly one byte, so one malformed sequence also becomes a
    // single '?' when its U+FFFD has no byte.
    out += byte < 0 ? '?' : static_cast<char>(byte);
  }
  return out;
}

}  // namespace winservices
