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

// Room for `count` items in `v`, its fresh memory advised for huge pages:
// large tables filled at random or all at once cost more to touch page by
// page than to fill.
template <typename T>
void reserve_on_huge_pages(std::vector<T>& v, std::size_t count) {
  v.reserve(count);
  advise_huge_pages(v.data(), v.capacity() * sizeof(T));
}

// `v` holding `count` copies of `value`, on huge pages where it is fresh.
template <typename T>
void assign_on_huge_pages(std::vector<T>& v, std::size_t count, const T& value) {
  if (v.capacity() < count) {
    v.clear();
    reserve_on_huge_pages(v, count);
  }
  v.assign(count, value);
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
