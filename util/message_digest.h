// Digests of trained messages, kept beside a dictionary, so that training
// the same mail into it twice is caught.
#pragma once

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>

#include "message/token_table.h"
#include "platform/env.h"

namespace util {

// The digest of a message's bytes, fed piece by piece in any pieces: the
// same as messageDigest of all of them.
class MessageDigest {
 public:
  MessageDigest();
  void update(const char* data, size_t length);
  // 32 hexadecimal digits. The digest is used up.
  std::string finish();

 private:
  void word(uint64_t value);

  siphash_detail::State first_;
  siphash_detail::State second_;
  unsigned char pending_[8];  // bytes of a word not yet whole
  size_t pendingCount_ = 0;
  uint64_t length_ = 0;
};

// The digest of a message's bytes: 32 hexadecimal digits.
std::string messageDigest(const std::string& bytes);

// The digest of the file at path, read piece by piece through env.
// False when it cannot be opened or read.
bool fileDigest(platform::Env& env, const std::string& path, std::string* digest);

// The hidden file beside the dictionary that holds its digests
// (".words.txt.digests" beside "words.txt").
std::string digestFilePath(const std::string& dictionary);

// The digests recorded in the file at path, beside a dictionary (never
// read through a symbolic link); none when there is no file.
// False, with the reason in *error, when it cannot be read or is not a
// digest file.
bool readDigests(platform::Env& env, const std::string& path, std::set<std::string>* digests,
                 std::string* error);

// Replaces the file at path, beside dictionary, with the digests, one a
// line; it takes the dictionary's owner and permissions.
bool writeDigests(platform::Env& env, const std::string& path, const std::string& dictionary,
                  const std::set<std::string>& digests, std::string* error);

}  // namespace util
