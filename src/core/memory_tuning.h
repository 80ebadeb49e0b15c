#pragma once
// The program's memory allocator tuned before anything is allocated.

namespace karvel {

// Blocks of this size and more get mappings of their own, returned whole
// when freed.
constexpr long kOwnMappingFrom = 4L << 20;

// Fixes the size from which the C library's allocator maps a block on its
// own at kOwnMappingFrom. By default that size grows with every such block
// freed, so that later blocks of up to its size come from the shared heap,
// where the holes left between live blocks kept a large build's peak 40 to
// 140 MB higher. A size the user set (MALLOC_MMAP_THRESHOLD_, or
// glibc.malloc.mmap_threshold in GLIBC_TUNABLES) is left alone. Called
// first thing in main; it changes this process alone (huge pages are asked
// for by the large buffers themselves, `advise_huge_pages`).
void tune_allocator();

}  // namespace karvel
