#pragma once
// A hash map from exact planar positions to numbers, for the millions of
// lookups of a TIN build (std::unordered_map costs several times more).
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "core/point_numbers.h"
#include "core/records.h"
#include "core/seeded_hash.h"

namespace karvel {

class PositionMap {
 public:
  explicit PositionMap(std::size_t expected = 16) { rehash(capacity_for(expected)); }

  // The number stored at `p`, or -1.
  int find(Vec2 p) const {
    const std::uint64_t kx = key_bits(p.x), ky = key_bits(p.y);
    for (std::size_t s = slot_of(kx, ky);; s = (s + 1) & mask_) {
      const Slot& slot = slots_[s];
      if (slot.value < 0) return -1;
      if (slot.kx == kx && slot.ky == ky) return slot.value;
    }
  }

  // Brings the slot where a search for `p` starts towards the cache: a
  // caller with many positions asks a few ahead, so that their loads
  // overlap.
  void prefetch(Vec2 p) const { __builtin_prefetch(&slots_[slot_of(key_bits(p.x), key_bits(p.y))]); }

  // Stores `value` at `p` unless a number is there already; returns the
  // number at `p` afterwards. NaN positions are never equal to anything.
  int find_or_insert(Vec2 p, int value) {
    if (std::isnan(p.x) || std::isnan(p.y)) return value;
    if ((size_ + 1) * 2 > slots_.size()) rehash(slots_.size() * 2);
    const std::uint64_t kx = key_bits(p.x), ky = key_bits(p.y);
    for (std::size_t s = slot_of(kx, ky);; s = (s + 1) & mask_) {
      Slot& slot = slots_[s];
      if (slot.value < 0) {
        slot = {kx, ky, value};
        ++size_;
        return value;
      }
      if (slot.kx == kx && slot.ky == ky) return slot.value;
    }
  }

 private:
  struct Slot {
    std::uint64_t kx = 0, ky = 0;
    int value = -1;
  };

  static std::size_t capacity_for(std::size_t n) {
    std::size_t c = 16;
    while (c < n * 2) c *= 2;
    return c;
  }
  // -0.0 and 0.0 are the same position.
  static std::uint64_t key_bits(double v) {
    if (v == 0.0) v = 0.0;
    std::uint64_t bits = 0;
    std::memcpy(&bits, &v, sizeof bits);
    return bits;
  }
  // Positions come from files: the slot is the top bits of a multiply-add
  // under odd multipliers drawn once per process, bits that depend on every
  // bit of both coordinates, so a file cannot choose positions that all fall
  // into one run of slots.
  struct Multipliers {
    std::uint64_t x, y, add;
  };
  static const Multipliers& multipliers() {
    static const Multipliers m = [] {
      const char words[] = "position map";
      return Multipliers{seeded_hash(words, 4) | 1u, seeded_hash(words + 4, 4) | 1u, seeded_hash(words + 8, 4)};
    }();
    return m;
  }
  std::size_t slot_of(std::uint64_t kx, std::uint64_t ky) const {
    const Multipliers& m = multipliers();
    return static_cast<std::size_t>((kx * m.x + ky * m.y + m.add) >> shift_);
  }
  void rehash(std::size_t capacity) {
    std::vector<Slot> old;
    old.swap(slots_);
    large_assign(slots_, capacity, Slot{});
    mask_ = capacity - 1;
    shift_ = 64;
    for (std::size_t c = capacity; c > 1; c >>= 1) --shift_;
    size_ = 0;
    for (const Slot& s : old) {
      if (s.value < 0) continue;
      for (std::size_t i = slot_of(s.kx, s.ky);; i = (i + 1) & mask_) {
        if (slots_[i].value < 0) {
          slots_[i] = s;
          ++size_;
          break;
        }
      }
    }
  }

  std::vector<Slot> slots_;
  std::size_t mask_ = 0;
  int shift_ = 64;  // 64 - log2(slots)
  std::size_t size_ = 0;
};

}  // namespace karvel
