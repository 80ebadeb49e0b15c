#pragma once
// Buffers of hundreds of megabytes (a large project file's text). Touching
// fresh memory page by page costs far more than filling it; asking the
// system for huge pages makes the first touch cheap.
#include <QString>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace karvel {

// Advises the system to back [data, data + size) with huge pages. Harmless
// where it is not supported.
void advise_huge_pages(const void* data, std::size_t size);

// Room for `n` entries in `v` (empty), in memory advised for huge pages:
// arrays over the whole TIN run to tens of megabytes, and touching fresh
// memory page by page would cost more than filling it.
template <typename T>
void large_reserve(std::vector<T>& v, std::size_t n) {
  v.reserve(n);
  advise_huge_pages(v.data(), n * sizeof(T));
}

// `v` made `n` copies of `value` long, the same way.
template <typename T>
void large_assign(std::vector<T>& v, std::size_t n, const T& value) {
  v.clear();
  large_reserve(v, n);
  v.assign(n, value);
}

// `v` made a copy of `from` the same way, with room for `spare` more
// entries (growing such a copy later would move it into fresh pages).
template <typename T>
void large_copy(std::vector<T>& v, const std::vector<T>& from, std::size_t spare = 0) {
  v.clear();
  large_reserve(v, from.size() + spare);
  v.assign(from.begin(), from.end());
}

// A string with room for `capacity` bytes, advised for huge pages.
std::string large_string(std::size_t capacity);

// A whole file read into memory.
class FileText {
 public:
  // Throws IoError with a readable message when the file cannot be read.
  explicit FileText(const QString& path);
  std::string_view text() const { return data_; }
  // The text itself, taken out of the file object (which is left empty).
  std::string take_text() { return std::move(data_); }

 private:
  std::string data_;
};

}  // namespace karvel
