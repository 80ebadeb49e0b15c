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
// glibc.malloc.mmap_threshold in GLIBC_TUNABLES) is left alone.
void fix_own_mapping_size();

// Starts the program over once with the allocator asked to back its large
// blocks with huge pages (GLIBC_TUNABLES glibc.malloc.hugetlb=1): a build
// over hundreds of thousands of points lays out and frees hundreds of
// megabytes, and faulting that in 4 KiB pages costs seconds on its own. The
// tunable is read only when a program starts, hence the new start. Returns
// (and the program goes on as it is) when the setting is already present,
// whatever its value, or when the new start cannot be made.
void restart_with_huge_pages(char** argv);

// Both, first thing in main.
void tune_allocator(char** argv);

}  // namespace karvel
