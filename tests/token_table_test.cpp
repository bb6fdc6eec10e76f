#include "message/token_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

// ---------------------------------------------------------------------------
// The keyed hash

// The key 00 01 .. 0f and the messages 00 01 .. n-1 of the SipHash authors'
// test vectors.
const SipHashKey kVectorKey{0x0706050403020100ULL, 0x0f0e0d0c0b0a0908ULL};

std::vector<unsigned char> vectorMessage(size_t length) {
  std::vector<unsigned char> message(length);
  for (size_t i = 0; i < length; ++i) message[i] = static_cast<unsigned char>(i);
  return message;
}

struct HashVector {
  size_t length;
  uint64_t expected;
};

TEST(SipHashTest, SipHash24GivesTheReferenceVectors) {
  // Every length of a last word from 0 to 7 bytes, after none, one and two
  // whole words, and longer messages.
  const HashVector cases[] = {
      {0, 0x726fdb47dd0e0e31ULL},  {1, 0x74f839c593dc67fdULL},  {2, 0x0d6c8009d9a94f5aULL},
      {3, 0x85676696d7fb7e2dULL},  {4, 0xcf2794e0277187b7ULL},  {5, 0x18765564cd99a68dULL},
      {6, 0xcbc9466e58fee3ceULL},  {7, 0xab0200f58b01d137ULL},  {8, 0x93f5f5799a932462ULL},
      {9, 0x9e0082df0ba9e4b0ULL},  {10, 0x7a5dbbc594ddb9f3ULL}, {11, 0xf4b32f46226bada7ULL},
      {12, 0x751e8fbc860ee5fbULL}, {13, 0x14ea5627c0843d90ULL}, {14, 0xf723ca908e7af2eeULL},
      {15, 0xa129ca6149be45e5ULL}, {16, 0x3f2acc7f57c29bdbULL}, {31, 0x32d892fad841c342ULL},
      {63, 0x958a324ceb064572ULL},
  };
  for (const HashVector& c : cases) {
    const std::vector<unsigned char> message = vectorMessage(c.length);
    EXPECT_EQ((sipHash<2, 4>(kVectorKey, message.data(), c.length)), c.expected)
        << "length " << c.length;
  }
}

TEST(SipHashTest, SipHash13GivesTheValuesOfOtherImplementations) {
  // The same key and messages with one round per word and three closing
  // rounds, the variant tokens are hashed with.
  const HashVector cases[] = {
      {0, 0xabac0158050fc4dcULL},  {1, 0xc9f49bf37d57ca93ULL},  {7, 0xd3927d989bb11140ULL},
      {8, 0x369095118d299a8eULL},  {9, 0x25a48eb36c063de4ULL},  {15, 0xd320d86d2a519956ULL},
      {16, 0xcc4fdd1a7d908b66ULL}, {31, 0x2370dd1f8c21d1bcULL}, {63, 0x9d199062b7bbb3a8ULL},
  };
  for (const HashVector& c : cases) {
    const std::vector<unsigned char> message = vectorMessage(c.length);
    EXPECT_EQ((sipHash<1, 3>(kVectorKey, message.data(), c.length)), c.expected)
        << "length " << c.length;
  }
  // A text key: "money" under the all-zero key.
  EXPECT_EQ((sipHash<1, 3>(SipHashKey{0, 0}, "money", 5)), 0x5517df3497010bebULL);
}

TEST(TokenHashTest, ReadsExactlyTheTextsBytes) {
  // The length decides, not a NUL: a token and the same token cut short or
  // with a byte more hash apart, and bytes after the length are not read.
  const char text[] = "pills\0pills";
  EXPECT_EQ(tokenHash(text, 5), tokenHash("pills"));
  EXPECT_NE(tokenHash(text, 5), tokenHash(text, 4));
  EXPECT_NE(tokenHash(text, 5), tokenHash(text, 6));
  EXPECT_EQ(tokenHash("pillsXYZ", 5), tokenHash("pills"));
}

TEST(TokenHashTest, TakesEveryByteOfEveryLengthAndNothingBeyond) {
  // Lengths across the short forms (under 4, 4 to 7, 8 to 16) and the
  // sixteen-byte blocks of longer texts. Each text is hashed from a buffer
  // of exactly its length, so that a read past its end shows under the
  // address sanitizer, and must hash as the same bytes followed by others.
  // Changing any one byte, or taking one byte less, changes the hash.
  for (size_t length = 0; length <= 70; ++length) {
    std::string text;
    for (size_t i = 0; i < length; ++i) text += static_cast<char>('a' + (i * 7 + length) % 26);
    std::unique_ptr<char[]> exact(new char[length == 0 ? 1 : length]);
    std::memcpy(exact.get(), text.data(), length);
    const uint64_t hash = tokenHash(exact.get(), length);
    EXPECT_EQ(hash, tokenHash((text + "tail").c_str(), length)) << "length " << length;
    if (length > 0) {
      EXPECT_NE(hash, tokenHash(exact.get(), length - 1)) << "length " << length;
    }
    for (size_t i = 0; i < length; ++i) {
      std::string changed = text;
      changed[i] = static_cast<char>(changed[i] ^ 0x20);
      EXPECT_NE(hash, tokenHash(changed.data(), length)) << "length " << length << " byte " << i;
    }
  }
}

// ---------------------------------------------------------------------------
// The table

// A table over slots of its own, with each key's text kept by its number.
class TokenTableTest : public testing::Test {
 protected:
  void SetUp() override { use(16); }

  void use(uint32_t count) {
    slots_.assign(count, TokenTableSlot{});
    table_.reset(slots_.data(), count);
  }

  // Adds text as the key numbered value (0 or more) under hash (tokenHash
  // by default); false when it was there already.
  bool add(const std::string& text, int32_t value) {
    return add(text, value, tokenHash(text.c_str()));
  }
  bool add(const std::string& text, int32_t value, uint64_t hash) {
    TokenTableSlot* slot = table_.locate(text.c_str(), text.size(), hash, KeyText{texts_});
    if (!TokenTable::isFree(slot)) return false;
    EXPECT_TRUE(table_.hasRoom()) << text;
    EXPECT_EQ(texts_.count(value), 0u) << "number " << value << " is taken";
    texts_[value] = text;
    table_.fill(slot, text.size(), hash, value);
    return true;
  }

  // The number of the key text, or -2 when the table does not hold it.
  int32_t valueOf(const std::string& text) const { return valueOf(text, tokenHash(text.c_str())); }
  int32_t valueOf(const std::string& text, uint64_t hash) const {
    const TokenTableSlot* slot = table_.locate(text.c_str(), text.size(), hash, KeyText{texts_});
    return TokenTable::isFree(slot) ? -2 : slot->value;
  }

  // Doubles the slots, as the dictionary's index does.
  void grow() {
    std::vector<TokenTableSlot> larger(table_.slotCount() * 2);
    EXPECT_EQ(table_.moveTo(larger.data(), static_cast<uint32_t>(larger.size())), slots_.data());
    slots_.swap(larger);
  }

  // The most slots a find has to look at: how well the keys are spread.
  size_t longestProbe() const {
    const uint32_t mask = table_.slotCount() - 1;
    size_t longest = 0;
    for (uint32_t at = 0; at <= mask; ++at) {
      const TokenTableSlot& slot = table_.slots()[at];
      if (!TokenTable::isFree(&slot)) {
        longest = std::max<size_t>(longest, ((at - slot.check) & mask) + 1);
      }
    }
    return longest;
  }

  struct KeyText {
    const std::map<int32_t, std::string>& texts;
    const char* operator()(int32_t value) const { return texts.at(value).c_str(); }
  };

  TokenTable table_;
  std::vector<TokenTableSlot> slots_;
  std::map<int32_t, std::string> texts_;  // each key's text by its number
};

TEST_F(TokenTableTest, FindsEveryKeyWithItsValue) {
  EXPECT_EQ(valueOf("offer"), -2);
  EXPECT_TRUE(add("offer", 7));
  EXPECT_TRUE(add("Offer", 1));   // letter case makes another key
  EXPECT_TRUE(add("offers", 0));  // and so does a longer text
  EXPECT_FALSE(add("offer", 9));  // a key is held once
  EXPECT_EQ(table_.size(), 3u);
  EXPECT_EQ(valueOf("offer"), 7);
  EXPECT_EQ(valueOf("Offer"), 1);
  EXPECT_EQ(valueOf("offers"), 0);
  EXPECT_EQ(valueOf("offe"), -2);
}

TEST_F(TokenTableTest, KeysOfTheSameHashAreToldApartByTheirText) {
  // Every key hashes alike, the last slot first, so the probes wrap round
  // to the start of the slots.
  const uint64_t hash = 15;
  const char* keys[] = {"alpha", "bravo", "charlie", "delta"};
  for (int32_t i = 0; i < 4; ++i) EXPECT_TRUE(add(keys[i], i, hash));
  for (int32_t i = 0; i < 4; ++i) EXPECT_EQ(valueOf(keys[i], hash), i) << keys[i];
  EXPECT_EQ(valueOf("echo", hash), -2);
  EXPECT_FALSE(TokenTable::isFree(&slots_[0]));  // the wrap round happened
  // The same text under another hash is another slot chain: not found.
  EXPECT_EQ(valueOf("alpha", hash + 1), -2);
}

TEST_F(TokenTableTest, KeysOfTheSameHashThatArePrefixesOfEachOtherStayApart) {
  // One hash for all: only the texts tell the keys apart. Lengths on each
  // side of the word sizes compared, and lengths 64 apart, which a check
  // holding the length modulo 64 cannot separate by itself.
  use(128);
  const uint64_t hash = 5;
  const std::string text(140, 'q');
  const size_t lengths[] = {1, 2, 3, 4, 5, 7, 8, 9, 15, 16, 17, 31, 63, 64, 65, 67, 127, 128, 129};
  int32_t value = 0;
  for (size_t length : lengths) {
    EXPECT_TRUE(add(text.substr(0, length), value++, hash)) << length;
    // The same length, differing only in the last character.
    EXPECT_TRUE(add(text.substr(0, length - 1) + "r", value++, hash)) << length;
  }
  value = 0;
  for (size_t length : lengths) {
    EXPECT_EQ(valueOf(text.substr(0, length), hash), value++) << length;
    EXPECT_EQ(valueOf(text.substr(0, length - 1) + "r", hash), value++) << length;
  }
  for (size_t length : {6, 10, 66, 130}) {
    EXPECT_EQ(valueOf(text.substr(0, length), hash), -2) << length;
  }
}

TEST_F(TokenTableTest, TakesKeysUntilHalfOfTheSlotsAreUsed) {
  for (int32_t i = 0; i < 8; ++i) {
    ASSERT_TRUE(table_.hasRoom()) << i;
    add("key" + std::to_string(i), i);
  }
  EXPECT_FALSE(table_.hasRoom());
  grow();
  EXPECT_EQ(table_.slotCount(), 32u);
  EXPECT_TRUE(table_.hasRoom());
  EXPECT_EQ(table_.size(), 8u);
}

TEST_F(TokenTableTest, KeysMoveWithTheirValues) {
  // Keys that share a chain in the small table, and keys that do not.
  for (int32_t i = 0; i < 4; ++i) add("same" + std::to_string(i), i, 3);
  for (int32_t i = 0; i < 4; ++i) add("own" + std::to_string(i), 10 + i);
  grow();
  grow();
  EXPECT_EQ(table_.size(), 8u);
  for (int32_t i = 0; i < 4; ++i) {
    EXPECT_EQ(valueOf("same" + std::to_string(i), 3), i);
    EXPECT_EQ(valueOf("own" + std::to_string(i)), 10 + i);
  }
}

TEST_F(TokenTableTest, ResetEmptiesTheTable) {
  add("alpha", 1);
  add("bravo", 2);
  table_.reset(slots_.data(), 16);
  texts_.clear();
  EXPECT_EQ(table_.size(), 0u);
  EXPECT_EQ(valueOf("alpha"), -2);
  EXPECT_TRUE(add("bravo", 5));
  EXPECT_EQ(valueOf("bravo"), 5);
}

TEST_F(TokenTableTest, WithoutSlotsHoldsAndTakesNothing) {
  table_.reset(nullptr, 0);
  EXPECT_EQ(table_.locate("alpha", 5, tokenHash("alpha"), KeyText{texts_}), nullptr);
  EXPECT_FALSE(table_.hasRoom());
  EXPECT_EQ(table_.slotCount(), 0u);
  EXPECT_EQ(table_.size(), 0u);
}

TEST_F(TokenTableTest, ProbesStayShortForKeysThatArriveSortedOrDifferOnlyAtTheEnd) {
  // Sorted numbered keys, as an administrator's sort or another tool's
  // export writes them, are the case a poor hash degrades on. The table
  // grows as the dictionary's index does, to its most rows.
  struct Case {
    const char* what;
    const char* format;
  } cases[] = {{"numbered at the end", "tok%07d"}, {"numbered at the start", "%07dtok"}};
  for (const Case& c : cases) {
    use(1024);
    texts_.clear();
    char token[32];
    for (int32_t i = 0; i < 200000; ++i) {
      std::snprintf(token, sizeof token, c.format, i);
      if (!table_.hasRoom()) grow();
      ASSERT_TRUE(add(token, i)) << token;
    }
    EXPECT_LE(longestProbe(), 64u) << c.what;
    for (int32_t i = 0; i < 200000; i += 997) {
      std::snprintf(token, sizeof token, c.format, i);
      EXPECT_EQ(valueOf(token), i) << c.what;
    }
  }
}

}  // namespace
