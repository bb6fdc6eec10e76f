// Code pages: the conversions between the ANSI code page, UTF-8 and wide
// text (UTF-16, as COM strings are), shaped as MultiByteToWideChar and
// WideCharToMultiByte. The POSIX side converts through winservices/unicode.h
// with Windows-1252 as the ANSI code page; the Windows side calls kernel32.
#pragma once

#include <cstdint>

namespace winservices {

constexpr unsigned kCodePageAnsi = 0;  // CP_ACP
constexpr unsigned kCodePageUtf8 = 65001;
// MB_ERR_INVALID_CHARS: a byte sequence that is not well-formed in the code
// page makes the conversion fail (last-error 1113) instead of turning into
// U+FFFD. For UTF-8, overlong forms, surrogates and code points beyond
// U+10FFFF are not well-formed.
constexpr uint32_t kMbErrInvalidChars = 0x08;

// MultiByteToWideChar: converts sourceLength bytes (-1: the whole text and its
// terminator). With destinationSize 0 returns the number of UTF-16 units
// needed. Returns 0 on failure (destination too small: last-error 122).
int multiByteToWideChar(unsigned codePage, uint32_t flags, const char* source,
                        int sourceLength, char16_t* destination, int destinationSize);

// WideCharToMultiByte: the reverse. With destinationSize 0 returns the bytes
// needed. Returns 0 on failure (destination too small: last-error 122).
int wideCharToMultiByte(unsigned codePage, uint32_t flags, const char16_t* source,
                        int sourceLength, char* destination, int destinationSize);

}  // namespace winservices
