// Code-page conversion of the POSIX stand-in: the ANSI code page is
// Windows-1252 with Windows' own table, so that every byte string survives a
// round trip through UTF-16; UTF-8 is the other code page offered.
#include <string>

#include "platform/platform.h"
#include "winservices/code_page.h"
#include "winservices/unicode.h"

namespace winservices {

using namespace platform;  // last-error codes and the files of the environment

namespace {

constexpr uint32_t kPosixErrorNoUnicodeTranslation = 1113;

// The source length the caller gave, or the length of the text with its
// terminator for -1. Negative otherwise invalid.
template <typename Char>
int posixSourceLength(const Char* source, int sourceLength) {
  if (sourceLength != -1) return sourceLength;
  int length = 0;
  while (source[length] != 0) ++length;
  return length + 1;
}

// Hands the converted text to the caller: the size needed when
// destinationSize is 0, the count written when it fits, 0 and
// ERROR_INSUFFICIENT_BUFFER otherwise.
template <typename Char, typename Text>
int posixDeliver(const Text& converted, Char* destination, int destinationSize) {
  const int needed = static_cast<int>(converted.size());
  if (destinationSize == 0) return needed;
  if (needed > destinationSize) {
    setLastError(kErrorInsufficientBuffer);
    return 0;
  }
  for (int i = 0; i < needed; ++i) destination[i] = static_cast<Char>(converted[i]);
  return needed;
}

}  // namespace

int multiByteToWideChar(unsigned codePage, uint32_t flags, const char* source,
                        int sourceLength, char16_t* destination, int destinationSize) {
  if (source == nullptr || sourceLength == 0 || sourceLength < -1 || destinationSize < 0 ||
      (destinationSize > 0 && destination == nullptr)) {
    setLastError(kErrorInvalidParameter);
    return 0;
  }
  const int length = posixSourceLength(source, sourceLength);
  std::u16string converted;
  converted.reserve(static_cast<size_t>(length));
  if (codePage == kCodePageAnsi) {
    for (int i = 0; i < length; ++i) {
      appendUtf16(converted, ansiToCodePoint(static_cast<unsigned char>(source[i])));
    }
  } else if (codePage == kCodePageUtf8) {
    size_t position = 0;
    while (position < static_cast<size_t>(length)) {
      bool valid;
      const char32_t codePoint =
          decodeUtf8(source, static_cast<size_t>(length), &position, &valid);
      if (!valid && (flags & kMbErrInvalidChars) != 0) {
        setLastError(kPosixErrorNoUnicodeTranslation);
        return 0;
      }
      appendUtf16(converted, codePoint);
    }
  } else {
    setLastError(kErrorInvalidParameter);
    return 0;
  }
  return posixDeliver(converted, destination, destinationSize);
}

int wideCharToMultiByte(unsigned codePage, uint32_t, const char16_t* source, int sourceLength,
                        char* destination, int destinationSize) {
  if (source == nullptr || sourceLength == 0 || sourceLength < -1 || destinationSize < 0 ||
      (destinationSize > 0 && destination == nullptr)) {
    setLastError(kErrorInvalidParameter);
    return 0;
  }
  if (codePage != kCodePageAnsi && codePage != kCodePageUtf8) {
    setLastError(kErrorInvalidParameter);
    return 0;
  }
  const int length = posixSourceLength(source, sourceLength);
  std::string converted;
  converted.reserve(static_cast<size_t>(length));
  size_t position = 0;
  while (position < static_cast<size_t>(length)) {
    // An unpaired surrogate reads as U+FFFD.
    const char32_t codePoint = decodeUtf16(source, static_cast<size_t>(length), &position);
    if (codePage == kCodePageAnsi) {
      // A character the code page lacks becomes the default character '?'.
      const int byte = codePointToAnsi(codePoint);
      converted += byte < 0 ? '?' : static_cast<char>(byte);
    } else {
      appendUtf8(converted, codePoint);
    }
  }
  return posixDeliver(converted, destination, destinationSize);
}

}  // namespace winservices
