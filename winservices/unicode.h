// Text coding of the POSIX stand-in: UTF-8, UTF-16 and the ANSI code page
// (Windows-1252), and the conversions between them. The code-page functions,
// the registry file and the XML DOM component all convert through here, so
// a malformed sequence turns into the same replacement characters wherever
// it is met. Private to the POSIX side of the services.
#pragma once

#include <cstddef>
#include <string>

namespace winservices {

// U+FFFD, what a malformed sequence or an unpaired surrogate reads as.
constexpr char32_t kReplacementCharacter = 0xFFFD;

// ---- UTF-8

// Decodes one UTF-8 sequence starting at text[*position] (of length bytes),
// advances *position past it and returns its code point. An invalid or
// truncated sequence gives U+FFFD and advances past its longest valid
// beginning (at least one byte); *valid tells which happened when it is not
// null. Overlong forms, encoded surrogates and values beyond U+10FFFF are
// invalid.
char32_t decodeUtf8(const char* text, size_t length, size_t* position, bool* valid = nullptr);

// Appends the UTF-8 form of a code point (a surrogate or a value beyond
// U+10FFFF is written as U+FFFD).
void appendUtf8(std::string& out, char32_t codePoint);

// True when the whole text is well-formed UTF-8.
bool isValidUtf8(const std::string& text);

// ---- UTF-16

// Decodes one code point starting at text[*position] (of length units): a
// surrogate pair gives one code point, an unpaired surrogate U+FFFD with
// *valid false.
char32_t decodeUtf16(const char16_t* text, size_t length, size_t* position,
                     bool* valid = nullptr);

// Appends the UTF-16 form of a code point: two units beyond U+FFFF.
void appendUtf16(std::u16string& out, char32_t codePoint);

// Whole texts, each malformed sequence or unpaired surrogate becoming U+FFFD.
std::string utf16ToUtf8(const char16_t* text, size_t length);
std::u16string utf8ToUtf16(const char* text, size_t length);

// ---- The ANSI code page, Windows-1252

// The code point of a byte. Every byte has one: the five bytes the code page
// leaves undefined map to the C1 control of the same value, so that any byte
// string survives a round trip.
char32_t ansiToCodePoint(unsigned char byte);
// The byte of a code point, or -1 when the code page has none.
int codePointToAnsi(char32_t codePoint);

// Windows-1252 bytes to UTF-8 and back. Code points without a byte become
// '?', the code page's default character.
std::string ansiToUtf8(const std::string& ansi);
std::string utf8ToAnsi(const std::string& utf8);

}  // namespace winservices
