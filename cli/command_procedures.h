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

// Takes the lock of the dictionary at path for a caller that runs several
// procedures on it and reads or writes the files beside it in between: the
// procedures then find it held and leave it held. False, with nothing
// held, when it cannot be had (the last-error code tells why) or this
// process holds it already.
bool holdDictionaryLock(const char* path);
// Lets go of the lock holdDictionaryLock took; nothing when none is held.
void releaseDictionaryLock();

// True when path fits the dictionary's path field; otherwise prints the line
// that refuses it.
bool dictionaryPathFits(const char* path);
