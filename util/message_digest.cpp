/*
 * Computes a 128-bit message digest from two SipHash-2-4 states that run side by side under two
 * fixed keys. MessageDigest is fed bytes in pieces of any size and buffers partial 8-byte words
 * until they are whole. finish() closes both states and prints them as 32 lowercase hex digits.
 * fileDigest streams a file through it. The digest file beside a dictionary is a header line
 * followed by one digest per line, read through readSideFile and written through writeSideFile.
 */
#include "util/message_digest.h"

#include <cstdio>
#include <memory>

#include "dictionary/storage.h"
#include "message/token_table.h"
#include "platform/platform.h"
#include "util/file_access.h"
#include "util/lines.h"

namespace util {

namespace {

constexpr char kHeader[] = "# cvspamutil message digests";

// A digest only has to tell one message from another, not to stand up to
// someone who forges messages: the worst a forged match can do is a
// warning that --force passes. Two SipHash-2-4 values under two fixed keys
// give 128 bits, so that among a million messages the chance of any two
// different ones sharing a digest is below one in 10^26.
constexpr SipHashKey kFirstKey = {0x63767370616d7574ULL, 0x696c206469676573ULL};
constexpr SipHashKey kSecondKey = {0x74206f662061206dULL, 0x6573736167652e31ULL};

// Accepts exactly the form finish() produces: 32 characters, digits or lowercase a to f only.
bool isDigestLine(const std::string& line) {
  if (line.size() != 32) return false;
  for (char c : line) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

// The key halves are XORed into SipHash's four fixed starting words.
siphash_detail::State startState(const SipHashKey& key) {
  return {key.k0 ^ 0x736f6d6570736575ULL, key.k1 ^ 0x646f72616e646f6dULL,
          key.k0 ^ 0x6c7967656e657261ULL, key.k1 ^ 0x7465646279746573ULL};
}

// Works on a copy of the state. The last word is compressed with 2 rounds, then 0xff goes into v2
// and 4 more rounds run. The result is the XOR of the four words.
uint64_t closeState(siphash_detail::State s, uint64_t last) {
  s.v3 ^= last;
  s.rounds(2);
  s.v0 ^= last;
  s.v2 ^= 0xff;
  s.rounds(4);
  return s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
}

}  // namespace

// SipHash-2-4, a word at a time as sipHash<2, 4> takes them.
MessageDigest::MessageDigest() : first_(startState(kFirstKey)), second_(startState(kSecondKey)) {}

// Each whole 8-byte word goes into both states, so the two halves of the digest cover the same
// input.
void MessageDigest::word(uint64_t value) {
  for (siphash_detail::State* s : {&first_, &second_}) {
    s->v3 ^= value;
    s->rounds(2);
    s->v0 ^= value;
  }
}

// length_ counts every byte fed in, but only its low 8 bits reach the digest (finish shifts it
// left by 56).
void MessageDigest::update(const char* data, size_t length) {
  const unsigned char* bytes = reinterpret_cast<const unsigned char*>(data);
  length_ += length;
  // First tops up a partly filled word left by the previous call. After this loop, either the
  // input is used up or pending_ is empty, so pendingCount_ stays below 8.
  while (length > 0 && pendingCount_ > 0) {
    pending_[pendingCount_++] = *bytes++;
    --length;
    if (pendingCount_ == 8) {
      word(siphash_detail::readLittleEndian(pending_));
      pendingCount_ = 0;
    }
  }
  for (; length >= 8; bytes += 8, length -= 8) word(siphash_detail::readLittleEndian(bytes));
  // For example, 11 bytes fed as 5 and then 6: the first call leaves 5 pending; the second call
  // completes that word with 3 bytes and leaves 3 pending.
  for (size_t i = 0; i < length; ++i) pending_[pendingCount_++] = bytes[i];
}

std::string MessageDigest::finish() {
  // In that example, last is 11 shifted left by 56, with the 3 pending bytes in the low bytes,
  // least significant first.
  uint64_t last = length_ << 56;
  for (size_t i = 0; i < pendingCount_; ++i) last |= static_cast<uint64_t>(pending_[i]) << (8 * i);
  char text[33];
  std::snprintf(text, sizeof text, "%016llx%016llx",
                static_cast<unsigned long long>(closeState(first_, last)),
                static_cast<unsigned long long>(closeState(second_, last)));
  return text;
}

std::string messageDigest(const std::string& bytes) {
  MessageDigest digest;
  digest.update(bytes.data(), bytes.size());
  return digest.finish();
}

bool fileDigest(platform::Env& env, const std::string& path, std::string* digest) {
  std::unique_ptr<platform::SequentialFile> file;
  if (!env.openSequentialFile(path.c_str(), &file).ok()) return false;
  MessageDigest running;
  // The file is read 16384 bytes at a time and is never held whole.
  char buffer[16384];
  for (;;) {
    size_t got = 0;
    if (!file->read(buffer, sizeof buffer, &got).ok()) return false;
    if (got == 0) break;
    running.update(buffer, static_cast<size_t>(got));
  }
  *digest = running.finish();
  return true;
}

std::string digestFilePath(const std::string& dictionary) {
  return sideFilePath(dictionary.c_str(), SideFile::Digests);
}

bool readDigests(platform::Env& env, const std::string& path, std::set<std::string>* digests,
                 std::string* error) {
  digests->clear();
  std::string bytes;
  bool missing = false;
  // A missing file is not a failure: the set stays empty and true is returned.
  if (!readSideFile(env, path, &bytes, error, &missing)) return missing;
  bool first = true;
  for (const std::string& line : splitLines(bytes)) {
    if (first) {
      first = false;
      // The header is skipped only when it is the first line; elsewhere it fails the digest test.
      if (line == kHeader) continue;
    }
    if (line.empty()) continue;
    if (!isDigestLine(line)) {
      *error = path + ": not a digest file";
      return false;
    }
    digests->insert(line);
  }
  return true;
}

bool writeDigests(platform::Env& env, const std::string& path, const std::string& dictionary,
                  const std::set<std::string>& digests, std::string* error) {
  std::string bytes = std::string(kHeader) + "\n";
  // 33 bytes for each digest: 32 digits and a newline. The set iterates in sorted order, so the
  // file is written sorted.
  bytes.reserve(bytes.size() + digests.size() * 33);
  for (const std::string& digest : digests) bytes += digest + "\n";
  return writeSideFile(env, path, dictionary, bytes, error);
}

}  // namespace util
