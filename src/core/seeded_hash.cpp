/*
 * Computes the keyed hash declared in the header. The key is drawn once per process from
 * std::random_device. A four-word state absorbs the input eight bytes at a time with one round per
 * word, then three rounds finish it.
 */
#include "core/seeded_hash.h"

#include <cstring>
#include <random>

namespace karvel {

namespace {

struct SipKey {
  std::uint64_t k0;
  std::uint64_t k1;
};

// The key is drawn on the first call; as a function-local static it is initialised once even if
// several threads make that call together.
const SipKey& process_key() {
  static const SipKey key = [] {
    std::random_device device;
    auto word = [&] { return (std::uint64_t{device()} << 32) ^ std::uint64_t{device()}; };
    const std::uint64_t k0 = word();
    return SipKey{k0, word()};
  }();
  return key;
}

inline std::uint64_t rotl(std::uint64_t x, int b) {
  return (x << b) | (x >> (64 - b));
}

struct SipState {
  std::uint64_t v0, v1, v2, v3;
  void round() {
    v0 += v1;
    v1 = rotl(v1, 13);
    v1 ^= v0;
    v0 = rotl(v0, 32);
    v2 += v3;
    v3 = rotl(v3, 16);
    v3 ^= v2;
    v0 += v3;
    v3 = rotl(v3, 21);
    v3 ^= v0;
    v2 += v1;
    v1 = rotl(v1, 17);
    v1 ^= v2;
    v2 = rotl(v2, 32);
  }
  void absorb(std::uint64_t m) {
    v3 ^= m;
    round();
    v0 ^= m;
  }
};

}  // namespace

std::uint64_t seeded_hash(const void* bytes, std::size_t size) {
  const SipKey& key = process_key();
  SipState s{key.k0 ^ 0x736f6d6570736575ULL, key.k1 ^ 0x646f72616e646f6dULL, key.k0 ^ 0x6c7967656e657261ULL,
             key.k1 ^ 0x7465646279746573ULL};
  const auto* p = static_cast<const unsigned char*>(bytes);
  // Only whole eight-byte words go through the loop. The rest, up to seven bytes, fills the low
  // bytes of the last word, and the length's low byte takes its top byte.
  const std::size_t whole = size & ~std::size_t{7};
  for (std::size_t i = 0; i < whole; i += 8) {
    std::uint64_t m;
    std::memcpy(&m, p + i, 8);
    s.absorb(m);
  }
  std::uint64_t last = std::uint64_t{size & 0xFF} << 56;
  for (std::size_t i = whole; i < size; ++i) last |= std::uint64_t{p[i]} << (8 * (i - whole));
  s.absorb(last);
  s.v2 ^= 0xFF;
  s.round();
  s.round();
  s.round();
  return s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
}

}  // namespace karvel
