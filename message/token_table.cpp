#include "message/token_table.h"

#include <chrono>
#include <cstring>
#include <random>

namespace {

SipHashKey drawKey() {
  uint64_t words[2] = {0, 0};
  try {
    std::random_device device;
    for (uint64_t& word : words) {
      word = static_cast<uint64_t>(device()) << 32;
      word |= device();
    }
  } catch (...) {
    // No random source: the clock below still varies the key.
  }
  // Mixed in always; where the random source works it takes nothing away.
  const uint64_t steady =
      static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
  const uint64_t wall =
      static_cast<uint64_t>(std::chrono::system_clock::now().time_since_epoch().count());
  words[0] ^= steady * 0x9e3779b97f4a7c15ULL;
  words[1] ^= wall * 0xc2b2ae3d27d4eb4fULL;
  return SipHashKey{words[0], words[1]};
}

}  // namespace

const SipHashKey& tokenHashKey() {
  static const SipHashKey key = drawKey();
  return key;
}

namespace {

// The 128-bit product of a and b with its two halves folded into one.
uint64_t foldedProduct(uint64_t a, uint64_t b) {
#if defined(__SIZEOF_INT128__)
  const unsigned __int128 product = static_cast<unsigned __int128>(a) * b;
  return static_cast<uint64_t>(product) ^ static_cast<uint64_t>(product >> 64);
#else
  const uint64_t aLow = a & 0xffffffffu, aHigh = a >> 32;
  const uint64_t bLow = b & 0xffffffffu, bHigh = b >> 32;
  const uint64_t lowLow = aLow * bLow, lowHigh = aLow * bHigh;
  const uint64_t highLow = aHigh * bLow, highHigh = aHigh * bHigh;
  const uint64_t middle = (lowLow >> 32) + (lowHigh & 0xffffffffu) + (highLow & 0xffffffffu);
  const uint64_t low = (lowLow & 0xffffffffu) | middle << 32;
  const uint64_t high = highHigh + (lowHigh >> 32) + (highLow >> 32) + (middle >> 32);
  return low ^ high;
#endif
}

}  // namespace

uint64_t tokenHash(const char* text, size_t length) {
  using siphash_detail::readLittleEndian;
  using siphash_detail::readLittleEndian32;
  const SipHashKey& key = tokenHashKey();
  const unsigned char* bytes = reinterpret_cast<const unsigned char*>(text);
  uint64_t state = key.k0 ^ (static_cast<uint64_t>(length) * 0x9e3779b97f4a7c15ULL);
  // The last (or only) sixteen bytes as two words, read in loads that stay
  // within the text and may overlap; a longer text first folds each of its
  // earlier sixteen-byte blocks into the state.
  uint64_t first = 0;
  uint64_t second = 0;
  if (length > 16) {
    size_t left = length;
    for (; left > 16; bytes += 16, left -= 16) {
      state = foldedProduct(readLittleEndian(bytes) ^ key.k1, readLittleEndian(bytes + 8) ^ state);
    }
    first = readLittleEndian(bytes + left - 16);
    second = readLittleEndian(bytes + left - 8);
  } else if (length >= 8) {
    first = readLittleEndian(bytes);
    second = readLittleEndian(bytes + length - 8);
  } else if (length >= 4) {
    first = readLittleEndian32(bytes) << 32 | readLittleEndian32(bytes + length - 4);
  } else if (length > 0) {
    first = static_cast<uint64_t>(bytes[0]) << 16 |
            static_cast<uint64_t>(bytes[length / 2]) << 8 | bytes[length - 1];
  }
  const uint64_t mixed = foldedProduct(first ^ key.k1, second ^ state);
  return foldedProduct(mixed ^ key.k0, state ^ key.k1 ^ length);
}

void TokenTable::reset(TokenTableSlot* slots, uint32_t count) {
  slots_ = slots;
  mask_ = slots == nullptr ? 0 : count - 1;
  count_ = 0;
  // All bits set: every value is -1, free.
  if (slots != nullptr) std::memset(slots, 0xff, sizeof(TokenTableSlot) * count);
}

TokenTableSlot* TokenTable::moveTo(TokenTableSlot* slots, uint32_t count) {
  TokenTableSlot* const old = slots_;
  const uint32_t oldCount = slotCount();
  const uint32_t keys = count_;
  reset(slots, count);
  for (uint32_t i = 0; i < oldCount; ++i) {
    if (isFree(&old[i])) continue;
    uint32_t at = old[i].check & mask_;
    while (!isFree(&slots_[at])) at = (at + 1) & mask_;
    slots_[at] = old[i];
  }
  count_ = keys;
  return old;
}
