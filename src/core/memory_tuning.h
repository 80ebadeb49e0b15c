#pragma once
// The program's memory allocator tuned before anything is allocated.

namespace karvel {

// Blocks of this size and more never grow the heap: they take free room the
// heap already holds, or else a mapping of their own, returned whole when
// freed.
constexpr long kOwnMappingFrom = 4L << 20;

// Every growth of the heap takes this much more room than it needs, so that
// the working buffers of a step run again and again (a plan's area patterns,
// a profile sheet and its DXF text) find room there instead of fresh
// mappings.
constexpr long kHeapGrowthPad = 32L << 20;

// Threads allocate from the one heap as well (each thread has its own cache
// of small blocks all the same): a heap of their own would keep its own pad
// of free room, and a build over many threads held several beside its peak.
constexpr long kHeaps = 1;

// Sets the C library's allocator to the sizes above. By default the size
// from which a block is mapped on its own grows with every such block
// freed, so that later blocks of up to its size grow the shared heap, where
// the holes left between live blocks kept a large build's peak 40 to 140 MB
// higher. Yet the default keeps little free room: a step that lays out and
// frees buffers of a few megabytes faulted their pages in afresh each time
// it ran, and that cost several times the step's own work. A setting the
// user made (MALLOC_MMAP_THRESHOLD_, MALLOC_TOP_PAD_, MALLOC_ARENA_MAX, or
// the same in GLIBC_TUNABLES) is left alone. Called first thing in main;
// it changes this process alone (huge pages are asked for by the large
// buffers themselves, `advise_huge_pages`).
void tune_allocator();

// Hands the free pages the heap holds back to the system: the pad above,
// and whole pages of the free blocks between live ones. A large build
// calls it as it starts, so that its peak does not stack on the room the
// steps before it (a model's load, an import) left behind. Its own blocks
// come back as fresh pages, a cost that only pays off for a large build.
void give_back_free_heap();

// While one lives, the heap keeps no pad beyond the C library's own (its
// free room is given back as it starts, and the pad comes back when the
// last one ends): a large build's peak would carry the pad on top of it,
// while the steps that gain from the pad run again and again on small
// plans. Left alone where the user set the pad. Scopes may nest and run on
// several threads.
class LeanHeap {
 public:
  LeanHeap();
  ~LeanHeap();
  LeanHeap(const LeanHeap&) = delete;
  LeanHeap& operator=(const LeanHeap&) = delete;
};

}  // namespace karvel
