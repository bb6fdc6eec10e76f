/*
 * Turns arbitrary bytes into printable text. Runs of well-formed UTF-8 are kept as UTF-8, and
 * every other byte is converted as one ANSI code page character through the Windows conversion
 * services. displayText builds on this, replacing control characters with '?' before converting
 * back to UTF-8. The quoting, CSV and padding helpers work on that displayed form.
 */
#include "util/text.h"

#include "platform/platform.h"
#include "winservices/code_page.h"

namespace util {

namespace {

// The length of the UTF-8 sequence that lead opens, or 0 when no
// well-formed sequence begins with it.
size_t sequenceLength(unsigned char lead) {
  // 0xC0 and 0xC1 can only open overlong forms, and 0xF5 and above would exceed U+10FFFF, so they
  // return 0.
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

// Converts length bytes of UTF-8 that must be well-formed (no overlong
// form, surrogate or code point beyond U+10FFFF); false when they are not.
bool strictUtf8(const char* bytes, size_t length, std::u16string* out) {
  // The first call, with no buffer, returns the count of UTF-16 units needed. With
  // kMbErrInvalidChars it fails on malformed input instead of substituting characters.
  const int needed = winservices::multiByteToWideChar(winservices::kCodePageUtf8,
                                                   winservices::kMbErrInvalidChars, bytes,
                                                   static_cast<int>(length), nullptr, 0);
  if (needed <= 0) return false;
  std::u16string units(static_cast<size_t>(needed), u'\0');
  if (winservices::multiByteToWideChar(winservices::kCodePageUtf8, winservices::kMbErrInvalidChars, bytes,
                                    static_cast<int>(length), &units[0], needed) != needed) {
    return false;
  }
  *out += units;
  return true;
}

}  // namespace

std::u16string textCharacters(const std::string& text) {
  std::u16string out;
  if (text.empty()) return out;
  // Most names and tokens are well-formed UTF-8 (ASCII above all) as a whole.
  if (text.size() <= 0x7FFFFFFF && strictUtf8(text.data(), text.size(), &out)) return out;
  out.clear();
  size_t at = 0;
  while (at < text.size()) {
    const auto lead = static_cast<unsigned char>(text[at]);
    const size_t length = sequenceLength(lead);
    if (length == 1) {
      out += static_cast<char16_t>(lead);
      ++at;
      continue;
    }
    // A lead byte whose sequence would run past the end, or whose sequence is malformed, falls
    // through to the single-byte conversion.
    if (length != 0 && at + length <= text.size() && strictUtf8(text.data() + at, length, &out)) {
      at += length;
      continue;
    }
    // Not UTF-8: the byte is a Windows-1252 character.
    char16_t unit = u'\uFFFD';
    // If the code page cannot convert the byte, U+FFFD stands in for it.
    if (winservices::multiByteToWideChar(winservices::kCodePageAnsi, 0, &text[at], 1, &unit, 1) != 1) {
      unit = u'\uFFFD';
    }
    out += unit;
    ++at;
  }
  return out;
}

// C0 controls, DEL and the C1 range; tab and newline count too.
bool isControlCharacter(char16_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

std::string utf8Of(const std::u16string& text) {
  if (text.empty()) return std::string();
  const int length = static_cast<int>(text.size());
  const int needed =
      winservices::wideCharToMultiByte(winservices::kCodePageUtf8, 0, text.data(), length, nullptr, 0);
  if (needed <= 0) return std::string();
  std::string out(static_cast<size_t>(needed), '\0');
  const int written = winservices::wideCharToMultiByte(winservices::kCodePageUtf8, 0, text.data(), length,
                                                    &out[0], needed);
  // A failed conversion yields an empty string rather than a partly filled one.
  out.resize(written > 0 ? static_cast<size_t>(written) : 0);
  return out;
}

std::string displayText(const std::string& text) {
  std::u16string characters = textCharacters(text);
  for (char16_t& c : characters) {
    if (isControlCharacter(c)) c = u'?';
  }
  return utf8Of(characters);
}

std::string quotedToken(const std::string& text) {
  std::string out = "\"";
  for (char c : displayText(text)) {
    // Escaping runs on the displayed text, after control characters have become '?'.
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

std::string padded(const std::string& text, size_t width) {
  size_t characters = 0;
  // Counts bytes that are not UTF-8 continuation bytes, that is, code points. For example, "é" is
  // 2 bytes but 1 character, so width 4 adds 3 spaces.
  for (const char c : text) characters += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return characters >= width ? text : text + std::string(width - characters, ' ');
}

std::string csvField(const std::string& text) {
  const std::string shown = displayText(text);
  // displayText has already replaced newlines, so only commas and quotes call for quoting; a quote
  // is written twice inside the quoted field.
  if (shown.find_first_of(",\"") == std::string::npos) return shown;
  std::string quoted = "\"";
  for (char c : shown) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + "\"";
}

}  // namespace util
