#include "util/message_digest.h"

#include <cstdio>

#include "dictionary/storage.h"
#include "dictionary/token_table.h"
#include "util/file_access.h"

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

bool isDigestLine(const std::string& line) {
  if (line.size() != 32) return false;
  for (char c : line) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

}  // namespace

std::string messageDigest(const std::string& bytes) {
  char text[33];
  std::snprintf(text, sizeof text, "%016llx%016llx",
                static_cast<unsigned long long>(sipHash<2, 4>(kFirstKey, bytes.data(), bytes.size())),
                static_cast<unsigned long long>(sipHash<2, 4>(kSecondKey, bytes.data(), bytes.size())));
  return text;
}

std::string digestFilePath(const std::string& dictionary) {
  return sideFilePath(dictionary.c_str(), SideFile::Digests);
}

bool readDigests(const std::string& path, std::set<std::string>* digests, std::string* error) {
  digests->clear();
  std::string bytes;
  bool missing = false;
  if (!readSideFile(path, &bytes, error, &missing)) return missing;
  size_t start = 0;
  bool first = true;
  while (start < bytes.size()) {
    size_t end = bytes.find('\n', start);
    if (end == std::string::npos) end = bytes.size();
    std::string line = bytes.substr(start, end - start);
    start = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (first) {
      first = false;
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

bool writeDigests(const std::string& path, const std::string& dictionary,
                  const std::set<std::string>& digests, std::string* error) {
  std::string bytes = std::string(kHeader) + "\n";
  bytes.reserve(bytes.size() + digests.size() * 33);
  for (const std::string& digest : digests) bytes += digest + "\n";
  return writeSideFile(path, dictionary, bytes, error);
}

}  // namespace util
