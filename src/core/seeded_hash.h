#pragma once
// A keyed hash for indexes whose keys come from files. The key is drawn
// once per process, so a file cannot be crafted to make every key fall into
// one bucket and turn a linear read into a quadratic one.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

namespace karvel {

// SipHash-1-3 of `bytes` under the process's key.
std::uint64_t seeded_hash(const void* bytes, std::size_t size);

inline std::uint64_t seeded_hash(std::string_view text) {
  return seeded_hash(text.data(), text.size());
}

// For unordered containers keyed by text.
struct SeededTextHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view text) const { return static_cast<std::size_t>(seeded_hash(text)); }
  std::size_t operator()(const std::string& text) const { return (*this)(std::string_view(text)); }
};

// For unordered containers keyed by a grid cell (column, row): positions
// from a file cannot be placed so that their cells share one bucket.
struct SeededCellHash {
  std::size_t operator()(const std::pair<std::int64_t, std::int64_t>& cell) const {
    const std::int64_t words[2] = {cell.first, cell.second};
    return static_cast<std::size_t>(seeded_hash(words, sizeof words));
  }
};

}  // namespace karvel
