// Trains the process-wide dictionary from a folder of spam and a folder of
// ham, interleaved in the ratio of their sizes.
#pragma once

#include "dictionary/token_dictionary.h"
#include "message/message_tokens.h"

int trainFromFolders(TokenDictionary& dictionary, const char* spamFolder,
                     const char* hamFolder);

// Hands every entry of the token list to addTokenOccurrence. Returns 1.
int addMessageTokens(const MessageTokens& message, TokenDictionary& dictionary);
