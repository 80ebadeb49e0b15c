#pragma once
// Numbering the point objects a pass over the TIN meets, without hashing
// most of them, and a flat hash table for the rest.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/large_buffer.h"
#include "core/point.h"

namespace karvel {

// Open addressing over power-of-two capacities, values of 32 bits; grows at
// half load, so its size follows what was inserted, not a guess.
template <typename Key, typename Hash>
class FlatMap {
 public:
  static constexpr std::uint32_t kEmpty = 0xffffffffu;  // never a value

  explicit FlatMap(std::size_t expected) {
    std::size_t cap = 16;
    while (cap < expected * 2) cap *= 2;
    large_assign(keys_, cap, Key{});
    large_assign(values_, cap, kEmpty);
  }
  // Brings the slot of a key with this hash towards the cache.
  void prefetch(std::size_t hash) const {
    const std::size_t i = hash & (keys_.size() - 1);
    __builtin_prefetch(&keys_[i]);
    __builtin_prefetch(&values_[i]);
  }
  // The value under `key`, inserting `make()` when missing.
  template <typename Make>
  std::uint32_t find_or_insert(const Key& key, Make&& make) {
    return find_or_insert_hashed(key, Hash()(key), make);
  }
  // The same with the key's hash given, so that a caller may ask for its
  // slot early (`prefetch`) and hash it once.
  template <typename Make>
  std::uint32_t find_or_insert_hashed(const Key& key, std::size_t hash, Make&& make) {
    if ((size_ + 1) * 2 > keys_.size()) grow();
    std::size_t mask = keys_.size() - 1;
    for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
      if (values_[i] == kEmpty) {
        keys_[i] = key;
        values_[i] = make();
        ++size_;
        return values_[i];
      }
      if (keys_[i] == key) return values_[i];
    }
  }

 private:
  void grow() {
    std::vector<Key> old_keys = std::move(keys_);
    std::vector<std::uint32_t> old_values = std::move(values_);
    large_assign(keys_, old_keys.size() * 2, Key{});
    large_assign(values_, old_keys.size() * 2, kEmpty);
    const std::size_t mask = keys_.size() - 1;
    for (std::size_t j = 0; j < old_keys.size(); ++j) {
      if (old_values[j] == kEmpty) continue;
      std::size_t i = Hash()(old_keys[j]) & mask;
      while (values_[i] != kEmpty) i = (i + 1) & mask;
      keys_[i] = old_keys[j];
      values_[i] = old_values[j];
    }
  }
  std::vector<Key> keys_;
  std::vector<std::uint32_t> values_;
  std::size_t size_ = 0;
};

// Point objects are addresses the program chose, not the file: a
// multiplicative hash spreads them.
struct PointerHash {
  std::size_t operator()(const Point* p) const {
    return static_cast<std::size_t>((reinterpret_cast<std::uintptr_t>(p) >> 3) * 0x9E3779B97F4A7C15ull >> 16);
  }
};

// A point list's objects numbered by their place in the list, found from an
// address without hashing: the list lies mostly in runs of adjacent objects
// (the store keeps points in blocks), so an object's number is its run's
// first number plus its offset in the run. It keeps only the runs, so it
// stays valid for the addresses it was made from after the list changes.
class PointRuns {
 public:
  static constexpr std::size_t kOutside = ~std::size_t{0};

  PointRuns() = default;
  explicit PointRuns(const std::vector<Point*>& points) : count_(points.size()) {
    for (std::size_t i = 0; i < points.size();) {
      std::size_t j = i + 1;
      while (j < points.size() && address(points[j]) == address(points[j - 1]) + sizeof(Point)) ++j;
      runs_.push_back({address(points[i]), j - i, i});
      i = j;
    }
    std::sort(runs_.begin(), runs_.end(), [](const Run& a, const Run& b) { return a.first < b.first; });
    // Objects never overlap, so two runs that do share an object.
    for (std::size_t k = 1; k < runs_.size(); ++k)
      if (runs_[k].first < runs_[k - 1].first + runs_[k - 1].size * sizeof(Point)) each_object_once_ = false;
  }
  // The number of an object in the list, or kOutside. Only reads, so
  // several threads may ask at once.
  std::size_t in_list(const Point* p) const {
    const std::uintptr_t a = address(p);
    if (!runs_.empty()) {
      // The last run starting at or before `a` (or the first run), without
      // branches on the address: lookups come in no order.
      const Run* base = runs_.data();
      for (std::size_t len = runs_.size(); len > 1;) {
        const std::size_t half = len / 2;
        base = base[half].first <= a ? base + half : base;
        len -= half;
      }
      if (holds(*base, a)) return base->number + (a - base->first) / sizeof(Point);
    }
    return kOutside;
  }
  std::size_t count() const { return count_; }  // the list's length
  // Whether no object stands twice in the list; then `in_list` gives each
  // object's one place.
  bool each_object_once() const { return each_object_once_; }

 private:
  struct Run {
    std::uintptr_t first;
    std::size_t size, number;
  };
  static std::uintptr_t address(const Point* p) { return reinterpret_cast<std::uintptr_t>(p); }
  static bool holds(const Run& r, std::uintptr_t a) {
    return a >= r.first && (a - r.first) % sizeof(Point) == 0 && (a - r.first) / sizeof(Point) < r.size;
  }

  std::vector<Run> runs_;
  std::size_t count_ = 0;
  bool each_object_once_ = true;
};

// Numbers for point objects: those of the list by their place in it, any
// other in the order it is first asked for, after the list's.
class PointNumbers {
 public:
  static constexpr std::size_t kOutside = PointRuns::kOutside;

  explicit PointNumbers(const std::vector<Point*>& points) : points_(points), runs_(points), foreign_(16) {}
  // The number of an object in the list, or kOutside; `p` must not be null.
  // Only reads, so several threads may ask at once.
  std::size_t in_list(const Point* p) const { return runs_.in_list(p); }
  // Every object always gets the same number. `p` must not be null.
  std::size_t operator()(const Point* p) {
    const std::size_t n = in_list(p);
    if (n != kOutside) return n;
    return foreign_.find_or_insert(p, [&] {
      foreign_points_.push_back(p);
      return static_cast<std::uint32_t>(points_.size() + foreign_points_.size() - 1);
    });
  }
  std::size_t count() const { return points_.size() + foreign_points_.size(); }
  const Point* object(std::size_t number) const {
    return number < points_.size() ? points_[number] : foreign_points_[number - points_.size()];
  }

 private:
  const std::vector<Point*>& points_;
  PointRuns runs_;
  FlatMap<const Point*, PointerHash> foreign_;
  std::vector<const Point*> foreign_points_;
};

}  // namespace karvel
