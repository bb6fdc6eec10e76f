// The token table: a map from a token's text to a 32-bit number. The
// dictionary's index maps each token to its row with one, and a message's
// token list maps each of its tokens to its entry with another; both hash
// their keys with tokenHash, so a token hashed once for its message is found
// in the dictionary with the same hash.
//
// Open addressing with linear probing over a power-of-two number of slots.
// The table keeps at most half of its slots taken, so that a probe seldom
// passes more than a slot or two, and always ends at a free slot. Keys are
// never removed one by one; a table is emptied as a whole.
//
// The table only probes and fills slots: the owner provides the slots and
// keeps each key's text where it stays put for as long as the table holds
// it, found by the key's number. The dictionary's index keeps its slots and
// key copies on the heap, a key's number being its row, and moves to more
// slots as it grows; a message keeps a fixed number of slots and its token
// texts in its own record, a key's number being its entry.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

// ---- The keyed hash

// SipHash's 128-bit key: the first and second eight key bytes, each read as
// a little-endian number.
struct SipHashKey {
  uint64_t k0;
  uint64_t k1;
};

namespace siphash_detail {

inline uint64_t rotateLeft(uint64_t value, int bits) {
  return (value << bits) | (value >> (64 - bits));
}

// Eight bytes read as a little-endian number, whatever the processor's order.
inline uint64_t readLittleEndian(const unsigned char* bytes) {
  return static_cast<uint64_t>(bytes[0]) | static_cast<uint64_t>(bytes[1]) << 8 |
         static_cast<uint64_t>(bytes[2]) << 16 | static_cast<uint64_t>(bytes[3]) << 24 |
         static_cast<uint64_t>(bytes[4]) << 32 | static_cast<uint64_t>(bytes[5]) << 40 |
         static_cast<uint64_t>(bytes[6]) << 48 | static_cast<uint64_t>(bytes[7]) << 56;
}

inline uint64_t readLittleEndian32(const unsigned char* bytes) {
  return static_cast<uint64_t>(bytes[0]) | static_cast<uint64_t>(bytes[1]) << 8 |
         static_cast<uint64_t>(bytes[2]) << 16 | static_cast<uint64_t>(bytes[3]) << 24;
}

struct State {
  uint64_t v0, v1, v2, v3;

  void rounds(int count) {
    for (int i = 0; i < count; ++i) {
      v0 += v1;
      v1 = rotateLeft(v1, 13);
      v1 ^= v0;
      v0 = rotateLeft(v0, 32);
      v2 += v3;
      v3 = rotateLeft(v3, 16);
      v3 ^= v2;
      v0 += v3;
      v3 = rotateLeft(v3, 21);
      v3 ^= v0;
      v2 += v1;
      v1 = rotateLeft(v1, 17);
      v1 ^= v2;
      v2 = rotateLeft(v2, 32);
    }
  }
};

}  // namespace siphash_detail

// SipHash with CompressionRounds rounds per eight-byte word and FinalRounds
// closing rounds, 64-bit result: SipHash-1-3 is sipHash<1, 3>, the original
// SipHash-2-4 sipHash<2, 4>.
template <int CompressionRounds, int FinalRounds>
uint64_t sipHash(const SipHashKey& key, const void* data, size_t length) {
  siphash_detail::State s{key.k0 ^ 0x736f6d6570736575ULL, key.k1 ^ 0x646f72616e646f6dULL,
                          key.k0 ^ 0x6c7967656e657261ULL, key.k1 ^ 0x7465646279746573ULL};
  const unsigned char* bytes = static_cast<const unsigned char*>(data);
  const unsigned char* const wholeEnd = bytes + (length & ~static_cast<size_t>(7));
  for (; bytes != wholeEnd; bytes += 8) {
    const uint64_t word = siphash_detail::readLittleEndian(bytes);
    s.v3 ^= word;
    s.rounds(CompressionRounds);
    s.v0 ^= word;
  }
  // The last word: the bytes left over, and the length's low byte on top.
  // They are read as a few loads that stay within the data: the eight bytes
  // that end it, shifted down, when there are that many; else two loads of
  // four, or single bytes, that may overlap.
  const size_t left = length & 7;
  uint64_t last = static_cast<uint64_t>(length) << 56;
  if (left != 0) {
    if (length >= 8) {
      last |= siphash_detail::readLittleEndian(bytes + left - 8) >> (8 * (8 - left));
    } else if (left >= 4) {
      last |= siphash_detail::readLittleEndian32(bytes) |
              siphash_detail::readLittleEndian32(bytes + left - 4) << (8 * (left - 4));
    } else {
      last |= static_cast<uint64_t>(bytes[0]) |
              static_cast<uint64_t>(bytes[left / 2]) << (8 * (left / 2)) |
              static_cast<uint64_t>(bytes[left - 1]) << (8 * (left - 1));
    }
  }
  s.v3 ^= last;
  s.rounds(CompressionRounds);
  s.v0 ^= last;
  s.v2 ^= 0xff;
  s.rounds(FinalRounds);
  return s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
}

// The key every token of the process is hashed with, drawn when it is first
// needed and kept until the process ends. It differs from run to run, so
// that tokens chosen in advance, in a crafted message or dictionary file,
// cannot be made to pile onto the same slots.
const SipHashKey& tokenHashKey();

// The hash of the length bytes of text under tokenHashKey: each word of the
// text, offset by key words, is multiplied with another and the two halves
// of the 128-bit product folded together, twice over. Both factors of every
// product carry key bits the process drew at random, so that tokens cannot
// be chosen in advance to pile onto the same slots, as with SipHash; a
// token costs two or three products instead of SipHash's four or five
// rounds. Texts that differ in length or in any byte almost always hash
// apart.
uint64_t tokenHash(const char* text, size_t length);
inline uint64_t tokenHash(const char* text) { return tokenHash(text, std::strlen(text)); }

// Hints to the processor that the memory at address is about to be read.
// Changes nothing; a compiler without the hint does without.
inline void prefetchMemory(const void* address) {
#if defined(__GNUC__) || defined(__clang__)
  __builtin_prefetch(address);
#else
  (void)address;
#endif
}

// ---- The table

// A slot: the key's check and its number. The number is how the owner finds
// the key's text (a row of the dictionary, an entry of a message's list);
// the table keeps no text of its own, so a slot is eight bytes and a table
// of a dictionary's keys half the size it would be with a pointer in each.
struct TokenTableSlot {
  uint32_t check;  // the key's hash bits and length (checkOf); its low bits pick the first slot
  int32_t value;   // the key's number, 0 or more; -1 in a free slot
};

// A table has no constructor, so that it can live in a record that arrives
// uninitialised or zero-filled: it is usable only after reset.
//
// Every look-up takes keyOf, which gives the text of the key numbered
// value: const char* keyOf(int32_t value). A key's text must stay where it
// is, and keep its number, for as long as the table holds it.
class TokenTable {
 public:
  // Empties the table onto count slots at slots (a power of two of at least
  // 2), marking every one free. The owner keeps the slots for as long as the table
  // uses them. With no slots (null) the table holds nothing and takes nothing.
  void reset(TokenTableSlot* slots, uint32_t count);

  static bool isFree(const TokenTableSlot* slot) { return slot->value < 0; }

  // The slot holding text, of length characters (text[length] is its NUL)
  // and hash (its tokenHash, as for every key of the table); or, when the
  // table does not hold it, the free slot where it would go. Null for a
  // table without slots.
  template <typename KeyOf>
  TokenTableSlot* locate(const char* text, size_t length, uint64_t hash,
                         const KeyOf& keyOf) const {
    if (slots_ == nullptr) return nullptr;
    const uint32_t check = checkOf(hash, length);
    for (uint32_t at = check & mask_;; at = (at + 1) & mask_) {
      TokenTableSlot* slot = &slots_[at];
      if (slot->value < 0) return slot;
      if (slot->check == check && sameText(keyOf(slot->value), text, length)) return slot;
    }
  }

  // Hints to the processor that a key of hash is about to be looked for:
  // its first slot is fetched. Changes nothing.
  void prefetch(uint64_t hash) const {
    if (slots_ != nullptr) prefetchMemory(&slots_[firstSlotOf(hash)]);
  }

  // The number held in the first slot a key of hash is looked for in, when
  // that slot holds a key whose hash bits match: most likely that key,
  // though only locate tells. -1 otherwise. For fetching ahead what a later
  // locate will read.
  int32_t likelyValue(uint64_t hash) const {
    if (slots_ == nullptr) return -1;
    const TokenTableSlot* slot = &slots_[firstSlotOf(hash)];
    const uint32_t hashBits = (1u << kLengthShift) - 1;
    if (slot->value < 0 || ((slot->check ^ static_cast<uint32_t>(hash)) & hashBits) != 0) {
      return -1;
    }
    return slot->value;
  }

  // Whether one more key leaves at least half of the slots free. A key may
  // be added only then.
  bool hasRoom() const { return slots_ != nullptr && (count_ + 1) * 2 <= mask_ + 1; }

  // Puts the key numbered value (0 or more), of length characters and hash,
  // into the free slot that locate has just given for it. The slot stays
  // where it is until the table moves.
  void fill(TokenTableSlot* slot, size_t length, uint64_t hash, int32_t value) {
    slot->check = checkOf(hash, length);
    slot->value = value;
    ++count_;
  }

  // Moves every key with its value onto count slots at slots (a power of two
  // with room for them all) and gives back the slots it left, for the owner
  // to release.
  TokenTableSlot* moveTo(TokenTableSlot* slots, uint32_t count);

  uint32_t size() const { return count_; }
  uint32_t slotCount() const { return slots_ == nullptr ? 0 : mask_ + 1; }
  TokenTableSlot* slots() const { return slots_; }

 private:
  // A slot's check: the hash's low bits, which pick the first slot, with the
  // key's length (modulo 64) in the top six bits. Keys with equal checks
  // have equal hash bits and lengths, so that comparing their texts is
  // seldom needed on a miss and never needs strlen on a hit.
  static constexpr int kLengthShift = 26;
  static uint32_t checkOf(uint64_t hash, size_t length) {
    return (static_cast<uint32_t>(hash) & ((1u << kLengthShift) - 1)) |
           static_cast<uint32_t>(length & 63) << kLengthShift;
  }

  // The first slot of a key of hash whatever its length (the length bits
  // of a check only count in tables of more than 2^26 slots).
  uint32_t firstSlotOf(uint64_t hash) const {
    return static_cast<uint32_t>(hash) & mask_ & ((1u << kLengthShift) - 1);
  }

  // Whether key, a key of the table whose check equals that of text (of
  // length characters), is text. Equal checks mean key's length is length
  // modulo 64; below 64, key is at least as long as text, so that its first
  // length + 1 bytes, the NUL among them, may be compared.
  static bool sameText(const char* key, const char* text, size_t length) {
    if (length >= 64) return std::strcmp(key, text) == 0;
    const size_t n = length + 1;
    if (n < 8) {
      if (n < 4) return std::memcmp(key, text, n) == 0;
      // Two four-byte words that overlap when n is under 8.
      return word<uint32_t>(key) == word<uint32_t>(text) &&
             word<uint32_t>(key + n - 4) == word<uint32_t>(text + n - 4);
    }
    // Eight-byte words, the last one ending at the NUL.
    for (size_t at = 0; at + 8 < n; at += 8) {
      if (word<uint64_t>(key + at) != word<uint64_t>(text + at)) return false;
    }
    return word<uint64_t>(key + n - 8) == word<uint64_t>(text + n - 8);
  }

  template <typename Word>
  static Word word(const char* bytes) {
    Word value;
    std::memcpy(&value, bytes, sizeof value);
    return value;
  }

  TokenTableSlot* slots_;
  uint32_t mask_;   // slot count - 1
  uint32_t count_;  // keys held
};
