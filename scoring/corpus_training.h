// Trains a dictionary from a folder of spam and a folder of
// ham, or from lists of files in them, interleaved in the ratio of their
// sizes.
#pragma once

#include <string>
#include <vector>

#include "base/reporter.h"
#include "dictionary/token_dictionary.h"
#include "host/filter_settings.h"
#include "message/message_tokens.h"

// Reports every pass (Reporter::trainingPass) and returns the last counts.
// settings: whether HTML parts lose their tags, and what a cleanse of a
// full table purges.
base::TrainingCounts trainFromFolders(TokenDictionary& dictionary, const FilterSettings& settings,
                                      const char* spamFolder, const char* hamFolder,
                                      base::Reporter& reporter);

// Trains the named message files of the two folders, in the order given,
// exactly as trainFromFolders trains the files its searches yield: the same
// interleaving, in the ratio of the two lists' sizes, the same progress
// lines and the same cleanse of a full table.
base::TrainingCounts trainFromFileLists(TokenDictionary& dictionary, const FilterSettings& settings,
                                        const char* spamFolder,
                                        const std::vector<std::string>& spamNames,
                                        const char* hamFolder,
                                        const std::vector<std::string>& hamNames,
                                        base::Reporter& reporter);

// The first half of training one message, the file at message.path, in
// the class asHam gives (1 ham, 0 spam): it is read, its class's message
// total counted and its tokens listed in message, with the dictionary's
// phrase state carried on. addMessageTokens then adds them. False, with
// nothing counted, when the file cannot be read. *tokenized, when given, is
// false when the token scan could not run for want of memory: the message
// is counted all the same, as training counts it, without its tokens.
bool readMessageForTraining(MessageTokens& message, int32_t asHam, TokenDictionary& dictionary,
                            const FilterSettings& settings, bool* tokenized = nullptr);

// Hands every entry of the token list to addTokenOccurrence. A full table
// is told with "*" and cleansed (cleanseDictionary), and the entry tried
// once more. Returns 1.
int addMessageTokens(const MessageTokens& message, TokenDictionary& dictionary,
                     const FilterSettings& settings, base::Reporter& reporter);
