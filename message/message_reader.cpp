#include "message/message_reader.h"

#include <cstring>

#include "message/body_text.h"
#include "message/mime_walker.h"
#include "base/text_search.h"
#include "platform/platform.h"

int readMessageFile(platform::Env& env, MessageTokens& message, bool processHtml,
                    ReadExtent extent) {
  message.text[0] = '\0';
  message.textLength = 0;

  platform::TextFile file = platform::openTextFileForReading(env, message.path);
  if (file == nullptr) return 0;

  char line[kBodyLineSize];
  bool multipart = false;
  TransferEncoding encoding = TransferEncoding::None;
  char boundary[kDelimiterSize] = "";
  char delimiter[kDelimiterSize] = "";

  // Header phase. A last line without a line end is not examined: the read
  // that returned it also met the end of the file.
  //
  // A line is taken where it lies in the read buffer when it can be, and
  // read as its NUL-terminated copy would be: the prefix tests and the value
  // stop at its length or a NUL; a line searched through is copied first.
  const char* text = nullptr;
  int length = 0;
  for (;;) {
    if (!platform::nextTextLine(file, line, kBodyLineSize, &text, &length)) break;
    if (platform::atEndOfFile(file)) break;
    if (text[0] == '\r' || text[0] == '\n') break;

    // The names looked for begin with an S or a C, of either case; a line
    // that begins otherwise is passed over at its first character.
    const unsigned char first = static_cast<unsigned char>(text[0]) | 0x20;
    const bool named = first == 's' || first == 'c';
    const std::size_t size = static_cast<std::size_t>(length);
    if (named && startsWithNoCase(text, size, "Subject: ")) {
      const std::size_t value = keptLength(text + 9, size - 9);
      std::memcpy(message.text, text + 9, value);
      message.text[value] = '\0';
      message.textLength = static_cast<int32_t>(value);
    }
    if (named && startsWithNoCase(text, size, "Content-Type: multipart")) multipart = true;
    const bool encodingLine = named && startsWithNoCase(text, size, "Content-Transfer-Encoding: ");
    if (!encodingLine && !multipart) continue;
    terminatedLine(text, length, line);
    if (encodingLine) encoding = transferEncodingOf(line);
    // Also a folded continuation line of the content type, starting with a
    // blank or a tab.
    if (multipart && findNoCase(line, "boundary=", -1, -1) != nullptr) {
      getHeaderParameter(line, "boundary=", boundary, kDelimiterSize);
      if (std::strlen(boundary) > kLongestBoundary) {
        // Too long for the delimiter buffers: the body is read as one part.
        boundary[0] = '\0';
        delimiter[0] = '\0';
      } else {
        delimiter[0] = '-';
        delimiter[1] = '-';
        std::strcpy(delimiter + 2, boundary);
      }
    }
  }

  if (multipart && boundary[0] != '\0') {
    walkMimeParts(file, message, delimiter, processHtml, extent);
  } else {
    if (encoding == TransferEncoding::None) {
      // Lines kept as they are need no copy of their own: they are taken
      // where they lie in the read buffer, up to a NUL as a copied line is.
      while (platform::nextTextLine(file, line, kBodyLineSize, &text, &length)) {
        appendToMessageText(message, text, keptLength(text, static_cast<std::size_t>(length)));
        if (readEnough(message, extent)) break;
      }
    } else {
      char decoded[kBodyLineSize];
      while (platform::readTextLine(file, line, kBodyLineSize) != nullptr) {
        const char* kept = decodeBodyLine(encoding, line, decoded);
        // A line the decoder rejects contributes nothing.
        if (kept != nullptr) appendToMessageText(message, kept, std::strlen(kept));
        if (readEnough(message, extent)) break;
      }
    }
  }

  platform::closeTextFile(file);
  return 1;
}
