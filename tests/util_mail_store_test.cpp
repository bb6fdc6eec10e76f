// The mail-store reader's pieces: an mbox split the same whatever pieces it
// is read in, and message digests taken piece by piece.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "util/mail_store.h"
#include "util/message_digest.h"

namespace {

// Feeds the mbox to the scanner `piece` bytes at a time, then feeds each message's range of
// offsets through a fresh FromUnquoter in pieces of the same size, so that both see piece
// boundaries at every place a given size can put them.
std::vector<std::string> splitInPieces(const std::string& mbox, size_t piece, bool* ok) {
  util::MboxScanner scanner;
  for (size_t at = 0; at < mbox.size(); at += piece) {
    // min trims the last piece to what is left: 11 bytes in pieces of 5 go in as 5, 5 and 1.
    scanner.feed(mbox.data() + at, std::min(piece, mbox.size() - at));
  }
  std::vector<util::MboxMessage> found;
  std::string error;
  *ok = scanner.finish(&found, &error);
  std::vector<std::string> messages;
  for (const util::MboxMessage& message : found) {
    util::FromUnquoter unquoter;
    std::string bytes;
    // Message offsets are uint64_t, so the min is taken in uint64_t and only then narrowed for
    // put.
    for (uint64_t at = message.begin; at < message.end; at += piece) {
      unquoter.put(mbox.data() + at, static_cast<size_t>(std::min<uint64_t>(piece, message.end - at)),
                   &bytes);
    }
    unquoter.finish(&bytes);
    messages.push_back(bytes);
  }
  return messages;
}

TEST(UtilMailStore, MboxSplitsTheSameInAnyPieces) {
  struct Case {
    const char* name;
    std::string mbox;
    bool ok;
    std::vector<std::string> messages;
  };
  const Case cases[] = {
      {"empty", "", true, {}},
      {"separators", "From a\nS: 1\n\nx\n\nFrom b\r\nS: 2\r\n\r\ny\r\n\r\n", true,
       {"S: 1\n\nx\n", "S: 2\r\n\r\ny\r\n"}},
      {"quoting", "From a\n\n>From q\n>>From r\n>From\n> From\nFrom\n", true,
       {"\nFrom q\n>From r\n>From\n> From\nFrom\n"}},
      {"blank lines first", "\r\n\nFrom a\nb\n", true, {"b\n"}},
      {"empty message", "From a\nFrom b\nc\n", true, {"", "c\n"}},
      {"From line last", "From a\nb\nFrom c\n", true, {"b\nFrom c\n"}},
      {"From line last, no end", "From a\nb\nFrom c", true, {"b\nFrom c"}},
      {"no From line", "Subject: x\n\nbody\n", false, {}},
      {"only a From line", "From a\n", false, {}},
      {"text first", "text\nFrom a\nb\n", false, {}},
      {"From alone first", "From\nFrom a\nb\n", false, {}},
  };
  for (const Case& c : cases) {
    // Pieces of 1 split every "\r\n" and every "From ", while 4096 is longer than any case, so the
    // whole mbox goes in as one piece.
    for (size_t piece : {size_t{1}, size_t{2}, size_t{5}, size_t{4096}}) {
      SCOPED_TRACE(std::string(c.name) + ", pieces of " + std::to_string(piece));
      bool ok = false;
      const std::vector<std::string> messages = splitInPieces(c.mbox, piece, &ok);
      EXPECT_EQ(ok, c.ok);
      // Messages are compared only where the split succeeded; the failing cases expect none.
      if (ok) {
        EXPECT_EQ(messages, c.messages);
      }
    }
  }
}

// Digests taken piece by piece are those of the whole, so that digests
// recorded before still match.
TEST(UtilMailStore, DigestsInPiecesAreThoseOfTheWhole) {
  std::string bytes;
  // 50 bytes running a to z and on again from a.
  for (int i = 0; i < 50; ++i) bytes += static_cast<char>('a' + i % 26);
  // As recorded before digests were taken in pieces.
  EXPECT_EQ(util::messageDigest(""), "809dc159a32c4be7010de6791e1200f3");
  EXPECT_EQ(util::messageDigest("Subject: x\n\nbody\n"), "01806d7595815514923667eaf38d7d51");
  // Lengths 7, 8 and 9 fall on either side of the 8-byte piece; pieces of 13 split 50 bytes as 13,
  // 13, 13 and 11.
  for (size_t length : {size_t{0}, size_t{7}, size_t{8}, size_t{9}, size_t{50}}) {
    const std::string whole = util::messageDigest(bytes.substr(0, length));
    for (size_t piece : {size_t{1}, size_t{3}, size_t{8}, size_t{13}}) {
      util::MessageDigest digest;
      // For length 0 no update is made, so finish must give the digest of "" from a digest that
      // saw no bytes.
      for (size_t at = 0; at < length; at += piece) {
        digest.update(bytes.data() + at, std::min(piece, length - at));
      }
      EXPECT_EQ(digest.finish(), whole) << length << " in pieces of " << piece;
    }
  }
}

}  // namespace
