#include "core/memory_tuning.h"

#include <gtest/gtest.h>
#include <malloc.h>

#include <cstdlib>

#include "sanitizers.h"

namespace {

// A block of the fixed size or more is mapped on its own also after a
// larger one was freed: by default, freeing a mapped block raises the size
// from which blocks are mapped, and the next ones come from the heap.
TEST(MemoryTuning, LargeBlocksAreMappedOnTheirOwnAfterALargerOneIsFreed) {
  if (karvel::testing::kAllocatorReplaced) GTEST_SKIP() << "the sanitizer's allocator stands in for the C library's";
  karvel::tune_allocator();
  const std::size_t larger = 4 * static_cast<std::size_t>(karvel::kOwnMappingFrom);
  void* freed = std::malloc(larger);
  ASSERT_NE(freed, nullptr);
  static_cast<volatile char*>(freed)[0] = 1;
  std::free(freed);
  const std::size_t mapped_before = mallinfo2().hblks;
  void* block = std::malloc(static_cast<std::size_t>(karvel::kOwnMappingFrom) + 4096);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(mallinfo2().hblks, mapped_before + 1);
  std::free(block);
}

}  // namespace
