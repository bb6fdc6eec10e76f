// What the message reader and the MIME walker share: the body line buffers,
// the transfer encoding named by a header line, the decoding of one body
// line, the part of a line a copy of it keeps, and the append to the
// message text under its limit.
#pragma once

#include <cstddef>

#include "message/message_tokens.h"

// One read takes at most 2047 characters up to and including a line feed.
constexpr int kBodyLineSize = 2048;
// The delimiter buffers: "--" + boundary, and "--" + boundary + "--".
constexpr int kDelimiterSize = 256;
// The longest boundary value whose closing delimiter still fits.
constexpr std::size_t kLongestBoundary = kDelimiterSize - 1 - 4;

enum class TransferEncoding { None, QuotedPrintable, Base64 };

// How much of a message's text a read gathers: all of it, up to the text's
// limit; or only what its tokens can depend on, so that training and
// scoring stop reading a long message once the token scan has all it looks
// at (the header lines are always read whole).
enum class ReadExtent { WholeText, ScannedText };

// True when a read of the given extent has gathered enough text.
bool readEnough(const MessageTokens& message, ReadExtent extent);

// The encoding a "Content-Transfer-Encoding: " line names anywhere in it:
// quoted-printable, else base64, else none.
TransferEncoding transferEncodingOf(const char* headerLine);

// Decodes one body line into decoded (kBodyLineSize bytes) and returns the
// text to keep, which ends at its first NUL byte: decoded, or line itself
// when there is no encoding. Null when the base64 decoder rejects the line,
// which then contributes nothing.
const char* decodeBodyLine(TransferEncoding encoding, const char* line, char* decoded);

// Appends length bytes to the message text when the text stays under its
// limit; otherwise leaves them out, since a later, shorter piece may still
// fit.
void appendToMessageText(MessageTokens& message, const char* data, std::size_t length);

// The characters of a line of length characters that a NUL-terminated copy
// of it keeps: those before its first NUL. A line read where it lies in
// the file's buffer is taken as far as a copy of it would be.
std::size_t keptLength(const char* line, std::size_t length);

// The line of length characters at text as a NUL-terminated string in line
// (kBodyLineSize bytes): copied there, unless it was read into line already.
// Returns line.
char* terminatedLine(const char* text, int length, char* line);
