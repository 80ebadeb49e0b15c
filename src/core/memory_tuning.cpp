/*
 * Applies fixed allocator settings at start-up unless the user has set them, and lowers the heap's
 * growth pad while any LeanHeap scope is alive.
 */
#include "core/memory_tuning.h"

#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace karvel {

namespace {

struct AllocatorSetting {
  int parameter;
  const char* variable;  // the environment variable that sets it
  const char* tunable;   // its name in GLIBC_TUNABLES
  long value;
};

// Entry 1 is the top pad, and pad_is_ours relies on that position.
constexpr AllocatorSetting kSettings[] = {
    {M_MMAP_THRESHOLD, "MALLOC_MMAP_THRESHOLD_", "glibc.malloc.mmap_threshold", kOwnMappingFrom},
    {M_TOP_PAD, "MALLOC_TOP_PAD_", "glibc.malloc.top_pad", kHeapGrowthPad},
    {M_ARENA_MAX, "MALLOC_ARENA_MAX", "glibc.malloc.arena_max", kHeaps},
};

bool set_by_user(const AllocatorSetting& s) {
  const char* tunables = std::getenv("GLIBC_TUNABLES");
  // A tunable counts as set if its name appears anywhere in GLIBC_TUNABLES.
  return std::getenv(s.variable) != nullptr || (tunables != nullptr && std::strstr(tunables, s.tunable) != nullptr);
}

// The C library's own pad, kept while a LeanHeap lives.
constexpr long kLibraryPad = 128L << 10;

// The number of LeanHeap scopes alive on all threads together.
std::atomic<int> lean_scopes{0};

bool pad_is_ours() {
  static const bool ours = !set_by_user(kSettings[1]);
  return ours;
}

}  // namespace

void tune_allocator() {
  for (const AllocatorSetting& s : kSettings)
    if (!set_by_user(s)) mallopt(s.parameter, static_cast<int>(s.value));
}

void give_back_free_heap() {
  malloc_trim(0);
}

LeanHeap::LeanHeap() {
  // Only the first scope lowers the pad, but every scope trims the free heap.
  if (lean_scopes.fetch_add(1) == 0 && pad_is_ours()) mallopt(M_TOP_PAD, static_cast<int>(kLibraryPad));
  give_back_free_heap();
}

LeanHeap::~LeanHeap() {
  // Only the end of the last scope restores the larger pad.
  if (lean_scopes.fetch_sub(1) == 1 && pad_is_ours()) mallopt(M_TOP_PAD, static_cast<int>(kHeapGrowthPad));
}

}  // namespace karvel
