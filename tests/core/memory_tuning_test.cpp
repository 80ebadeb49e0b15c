#include "core/memory_tuning.h"

#include <gtest/gtest.h>
#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "sanitizers.h"

namespace {

long minor_faults() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_minflt;
}

// A working buffer of 16 MiB, grown through 4 and 8 MiB, filled and freed.
constexpr std::size_t kEntries = std::size_t{2} << 20;
double build() {
  std::vector<double> buffer;
  for (std::size_t i = 0; i < kEntries; ++i) buffer.push_back(static_cast<double>(i));
  return buffer.back();
}

// Built twice, then a third time: that one faults few of its pages in.
void expect_the_buffer_built_again_faults_no_fresh_pages() {
  build();
  build();
  const long before = minor_faults();
  EXPECT_EQ(build(), static_cast<double>(kEntries - 1));
  const long pages = static_cast<long>(kEntries * sizeof(double)) / sysconf(_SC_PAGESIZE);
  EXPECT_LT(minor_faults() - before, pages / 8);
}

// A block too large for the heap's free room is mapped on its own also after
// a larger one was freed: by default, freeing a mapped block raises the size
// from which blocks are mapped, and the next ones grow the heap.
TEST(MemoryTuning, LargeBlocksAreMappedOnTheirOwnAfterALargerOneIsFreed) {
  if (karvel::testing::kAllocatorReplaced) GTEST_SKIP() << "the sanitizer's allocator stands in for the C library's";
  karvel::tune_allocator();
  malloc_trim(0);  // the heap's free room at its top given back
  const std::size_t larger = 4 * static_cast<std::size_t>(karvel::kOwnMappingFrom);
  void* freed = std::malloc(larger);
  ASSERT_NE(freed, nullptr);
  static_cast<volatile char*>(freed)[0] = 1;
  std::free(freed);
  const std::size_t mapped_before = mallinfo2().hblks;
  const std::size_t size = std::max(static_cast<std::size_t>(karvel::kOwnMappingFrom), mallinfo2().fordblks) + 4096;
  ASSERT_LT(size, larger) << "the heap holds too much free room for the test";
  void* block = std::malloc(size);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(mallinfo2().hblks, mapped_before + 1);
  std::free(block);
}

// A working buffer laid out, filled and freed over and over, as a repeated
// step's are, faults its pages in once: its blocks of several megabytes come
// back from the heap's free room instead of fresh mappings.
TEST(MemoryTuning, AWorkingBufferBuiltAgainFaultsNoFreshPages) {
  if (karvel::testing::kAllocatorReplaced) GTEST_SKIP() << "the sanitizer's allocator stands in for the C library's";
  karvel::tune_allocator();
  expect_the_buffer_built_again_faults_no_fresh_pages();
}

// A large build runs with a lean heap: the room a freed buffer leaves at the
// heap's top goes back instead of staying as a pad beside the build's peak.
// When the last of nested scopes ends the pad is back, and a repeated step's
// buffer again finds its room.
TEST(MemoryTuning, ALeanHeapKeepsNoPadWhileItLivesAndGivesItBackAfter) {
  if (karvel::testing::kAllocatorReplaced) GTEST_SKIP() << "the sanitizer's allocator stands in for the C library's";
  karvel::tune_allocator();
  {
    const karvel::LeanHeap outer;
    {
      const karvel::LeanHeap inner;
      build();
    }
    build();  // the outer scope still lives: still no pad
    EXPECT_LT(mallinfo2().keepcost, static_cast<std::size_t>(karvel::kHeapGrowthPad) / 4);
  }
  expect_the_buffer_built_again_faults_no_fresh_pages();
}

}  // namespace
