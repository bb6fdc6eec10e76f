// Turns one message file into the text of a MessageTokens record: the
// subject line followed by the body text.
#pragma once

#include "message/body_text.h"
#include "message/message_tokens.h"
#include "platform/env.h"

// Reads the file named by message.path through env, its whole text or as much as
// extent asks for. processHtml as for walkMimeParts. 1 when the file was
// opened, 0 when it cannot be opened.
int readMessageFile(platform::Env& env, MessageTokens& message, bool processHtml,
                    ReadExtent extent = ReadExtent::WholeText);
