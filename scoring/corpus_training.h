// Trains the process-wide dictionary from a folder of spam and a folder of
// ham, or from lists of files in them, interleaved in the ratio of their
// sizes.
#pragma once

#include <string>
#include <vector>

#include "base/reporter.h"
#include "dictionary/token_dictionary.h"
#include "message/message_tokens.h"

// Reports every pass (Reporter::trainingPass) and returns the last counts.
base::TrainingCounts trainFromFolders(TokenDictionary& dictionary, const char* spamFolder,
                                      const char* hamFolder, base::Reporter& reporter);

// Trains the named message files of the two folders, in the order given,
// exactly as trainFromFolders trains the files its searches yield: the same
// interleaving, in the ratio of the two lists' sizes, the same progress
// lines and the same cleanse of a full table.
base::TrainingCounts trainFromFileLists(TokenDictionary& dictionary, const char* spamFolder,
                                        const std::vector<std::string>& spamNames,
                                        const char* hamFolder,
                                        const std::vector<std::string>& hamNames,
                                        base::Reporter& reporter);

// Hands every entry of the token list to addTokenOccurrence. A full table
// is told with "*" and cleansed (cleanseDictionary), and the entry tried
// once more. Returns 1.
int addMessageTokens(const MessageTokens& message, TokenDictionary& dictionary,
                     base::Reporter& reporter);
