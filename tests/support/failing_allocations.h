#pragma once
// Memory that runs out on demand, for tests of what a failure leaves
// behind. While counting (from 0), the allocation numbered `fail_at` fails,
// on whichever thread it comes: the throwing forms of operator new throw
// std::bad_alloc and the nothrow forms return null. Every form is replaced
// (plain and array, nothrow, aligned; delete also sized), so no allocation
// of the code under test escapes the count.
//
// The replacement itself is defined in one file of a test program only:
// that file defines KARVEL_REPLACE_GLOBAL_NEW before including this header;
// the program's other files include it plainly for the counter.
#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>

namespace karvel::testing {

inline std::atomic<long long> allocations{-1};  // -1: not counting
inline std::atomic<long long> fail_at{-1};

// Which allocations count while counting: every one, or those this filter
// takes (it is given the code that called operator new).
inline bool (*counted)(const void* caller) = nullptr;

// Whether the allocation being made is the one to fail.
inline bool allocation_fails(const void* caller) {
  if (allocations.load() < 0) return false;
  if (counted && !counted(caller)) return false;
  return ++allocations == fail_at.load();
}

// Counts the allocations while it lives, failing the `fail`-th one (none
// with 0); `count()` is the number made so far.
class FailingAllocations {
 public:
  explicit FailingAllocations(long long fail = 0) {
    fail_at = fail > 0 ? fail : -1;
    allocations = 0;
  }
  ~FailingAllocations() {
    allocations = -1;
    fail_at = -1;
  }
  FailingAllocations(const FailingAllocations&) = delete;
  FailingAllocations& operator=(const FailingAllocations&) = delete;
  long long count() const { return allocations.load(); }
};

}  // namespace karvel::testing

#ifdef KARVEL_REPLACE_GLOBAL_NEW

namespace karvel::testing {

inline void* counted_allocation(std::size_t size, const void* caller) noexcept {
  if (allocation_fails(caller)) return nullptr;
  return std::malloc(size == 0 ? 1 : size);
}

inline void* counted_aligned_allocation(std::size_t size, std::align_val_t align, const void* caller) noexcept {
  if (allocation_fails(caller)) return nullptr;
  const std::size_t a = static_cast<std::size_t>(align);
  // aligned_alloc wants a size that is a multiple of the alignment.
  const std::size_t rounded = (size == 0 ? a : size + a - 1) / a * a;
  return std::aligned_alloc(a, rounded);
}

}  // namespace karvel::testing

void* operator new(std::size_t size) {
  if (void* p = karvel::testing::counted_allocation(size, __builtin_return_address(0))) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
  if (void* p = karvel::testing::counted_allocation(size, __builtin_return_address(0))) return p;
  throw std::bad_alloc();
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  return karvel::testing::counted_allocation(size, __builtin_return_address(0));
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return karvel::testing::counted_allocation(size, __builtin_return_address(0));
}
void* operator new(std::size_t size, std::align_val_t align) {
  if (void* p = karvel::testing::counted_aligned_allocation(size, align, __builtin_return_address(0))) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size, std::align_val_t align) {
  if (void* p = karvel::testing::counted_aligned_allocation(size, align, __builtin_return_address(0))) return p;
  throw std::bad_alloc();
}
void* operator new(std::size_t size, std::align_val_t align, const std::nothrow_t&) noexcept {
  return karvel::testing::counted_aligned_allocation(size, align, __builtin_return_address(0));
}
void* operator new[](std::size_t size, std::align_val_t align, const std::nothrow_t&) noexcept {
  return karvel::testing::counted_aligned_allocation(size, align, __builtin_return_address(0));
}

void operator delete(void* p) noexcept {
  std::free(p);
}
void operator delete[](void* p) noexcept {
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
  std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
  std::free(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
  std::free(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
  std::free(p);
}
void operator delete(void* p, std::align_val_t) noexcept {
  std::free(p);
}
void operator delete[](void* p, std::align_val_t) noexcept {
  std::free(p);
}
void operator delete(void* p, std::size_t, std::align_val_t) noexcept {
  std::free(p);
}
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept {
  std::free(p);
}
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept {
  std::free(p);
}
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept {
  std::free(p);
}

#endif
