// Digests of trained messages, kept beside a dictionary, so that training
// the same mail into it twice is caught.
#pragma once

#include <set>
#include <string>

namespace util {

// The digest of a message's bytes: 32 hexadecimal digits.
std::string messageDigest(const std::string& bytes);

// The hidden file beside the dictionary that holds its digests
// (".words.txt.digests" beside "words.txt").
std::string digestFilePath(const std::string& dictionary);

// The digests recorded in the file at path, beside a dictionary (never
// read through a symbolic link); none when there is no file.
// False, with the reason in *error, when it cannot be read or is not a
// digest file.
bool readDigests(const std::string& path, std::set<std::string>* digests, std::string* error);

// Replaces the file at path, beside dictionary, with the digests, one a
// line; it takes the dictionary's owner and permissions.
bool writeDigests(const std::string& path, const std::string& dictionary,
                  const std::set<std::string>& digests, std::string* error);

}  // namespace util
