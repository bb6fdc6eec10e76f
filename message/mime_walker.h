// Walks the parts of a MIME multipart body and keeps the decoded text of
// its text/plain and text/html parts.
#pragma once

#include "message/body_text.h"
#include "message/message_tokens.h"
#include "platform/platform.h"

// Deepest nesting of multipart/alternative parts that is walked; a part
// nested deeper is skipped whole.
constexpr int kMimeNestingLimit = 64;

// Reads the rest of file (positioned after the headers of the enclosing
// entity), or as much of it as extent asks for, and appends the kept text to
// message.text. processHtml: the text of an HTML part is kept without its
// tags (the setting "Process HTML" is 1). depth is the number of walker
// calls already under way (0 for the message's own body). Returns 1.
int walkMimeParts(platform::TextFile file, MessageTokens& message, const char* delimiter,
                  bool processHtml, ReadExtent extent = ReadExtent::WholeText, int depth = 0);
