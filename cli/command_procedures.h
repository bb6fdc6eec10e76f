// The procedures the dictionary commands run: create, merge, prune, and
// open and close around scoring and verification.
#pragma once

#include <string>
#include <vector>

// 1 while a dictionary is open for scoring.
extern int dictionaryLoaded;

int createDictionary(const char* spamFolder, const char* hamFolder, const char* dictionaryPath);
// The same creation, trained from the named files of the two folders in the
// order given (trainFromFileLists) instead of the folders' whole listings.
int createDictionaryFromLists(const char* spamFolder, const std::vector<std::string>& spamNames,
                              const char* hamFolder, const std::vector<std::string>& hamNames,
                              const char* dictionaryPath);
int mergeIntoDictionary(const char* spamFolder, const char* hamFolder,
                        const char* dictionaryPath);
int pruneDictionary(const char* dictionaryPath);
// Loads the dictionary for scoring. 0, with nothing loaded, when the
// dictionary is to be written back (training mode) and its lock cannot be
// had; 1 otherwise.
int openDictionary(const char* dictionaryPath);
int closeDictionary();

// True when path fits the dictionary's path field; otherwise prints the line
// that refuses it.
bool dictionaryPathFits(const char* path);
