/*
 * Turns raw body lines into message text. A header line picks the transfer encoding, and each body
 * line is either decoded into the caller's buffer or kept as read. The kept text is cut at its
 * first NUL and appended to the message text while that text stays under its limit. readEnough
 * tells a reader when it may stop early.
 */
#include "message/body_text.h"

#include <cstring>

#include "base/text_search.h"
#include "message/tokenizers.h"
#include "message/transfer_decoders.h"

TransferEncoding transferEncodingOf(const char* headerLine) {
  // Quoted-printable is tested first, so a line naming both encodings decodes as quoted-printable.
  if (findNoCase(headerLine, "quoted-printable", -1, -1) != nullptr) {
    return TransferEncoding::QuotedPrintable;
  }
  if (findNoCase(headerLine, "base64", -1, -1) != nullptr) return TransferEncoding::Base64;
  return TransferEncoding::None;
}

const char* decodeBodyLine(TransferEncoding encoding, const char* line, char* decoded) {
  switch (encoding) {
    case TransferEncoding::QuotedPrintable:
      decodeQuotedPrintable(line, decoded);
      return decoded;
    case TransferEncoding::Base64: {
      const int count =
          decodeBase64(line, reinterpret_cast<unsigned char*>(decoded), kBodyLineSize);
      // A negative count marks a rejected line, and the null makes the reader skip it.
      if (count < 0) return nullptr;
      // A line of at most 2047 characters decodes to at most 1535 bytes.
      decoded[count] = '\0';
      return decoded;
    }
    case TransferEncoding::None:
      break;
  }
  return line;
}

bool readEnough(const MessageTokens& message, ReadExtent extent) {
  // Only a ScannedText read stops early, and only once tokensSettled holds.
  return extent == ReadExtent::ScannedText && tokensSettled(message);
}

std::size_t keptLength(const char* line, std::size_t length) {
  const void* nul = std::memchr(line, '\0', length);
  return nul != nullptr ? static_cast<std::size_t>(static_cast<const char*>(nul) - line) : length;
}

char* terminatedLine(const char* text, int length, char* line) {
  // The copy is skipped when the line was already read into line.
  if (text != line) std::memcpy(line, text, static_cast<std::size_t>(length));
  line[length] = '\0';
  return line;
}

void appendToMessageText(MessageTokens& message, const char* data, std::size_t length) {
  // The test ">=" keeps one byte for the terminator: with textLength 10 and a limit of 16, a
  // 6-byte piece is dropped but a 5-byte piece fits.
  if (static_cast<std::size_t>(message.textLength) + length >=
      static_cast<std::size_t>(kMessageTextLimit)) {
    return;
  }
  std::memcpy(message.text + message.textLength, data, length);
  message.textLength += static_cast<int32_t>(length);
  message.text[message.textLength] = '\0';
}
