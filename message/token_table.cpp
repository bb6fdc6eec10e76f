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

uint64_t tokenHash(const char* text, size_t length) {
  return sipHash<1, 3>(tokenHashKey(), text, length);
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
