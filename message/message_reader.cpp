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
  for (;;) {
    if (platform::readTextLine(file, line, kBodyLineSize) == nullptr) break;
    if (platform::atEndOfFile(file)) break;
    if (line[0] == '\r' || line[0] == '\n') break;

    if (startsWithNoCase(line, "Subject: ")) {
      const char* value = line + 9;
      const std::size_t length = std::strlen(value);
      std::memcpy(message.text, value, length + 1);
      message.textLength = static_cast<int32_t>(length);
    }
    if (startsWithNoCase(line, "Content-Type: multipart")) multipart = true;
    if (startsWithNoCase(line, "Content-Transfer-Encoding: ")) encoding = transferEncodingOf(line);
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
      const char* text = nullptr;
      int length = 0;
      while (platform::nextTextLine(file, line, kBodyLineSize, &text, &length)) {
        const void* nul = std::memchr(text, '\0', static_cast<std::size_t>(length));
        const std::size_t kept = nul != nullptr ? static_cast<std::size_t>(
                                                      static_cast<const char*>(nul) - text)
                                                : static_cast<std::size_t>(length);
        appendToMessageText(message, text, kept);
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
