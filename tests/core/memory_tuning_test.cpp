#include "core/memory_tuning.h"

#include <gtest/gtest.h>
#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace {

constexpr const char* kProbe = "KARVEL_TUNING_PROBE";

// Whether a sanitizer's allocator stands in for the C library's, whose
// settings the tuning makes.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kAllocatorReplaced = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
constexpr bool kAllocatorReplaced = true;
#else
constexpr bool kAllocatorReplaced = false;
#endif
#else
constexpr bool kAllocatorReplaced = false;
#endif

// Started with kProbe naming a file, this test program is a probe, not a
// test run: every start writes the tunables it saw, asks for the new start,
// and the start that goes on leaves at once. It runs before main, so no
// test of the program runs in a probe.
const bool probe_ran = [] {
  const char* log = std::getenv(kProbe);
  if (log == nullptr) return false;
  if (FILE* f = std::fopen(log, "a")) {
    const char* seen = std::getenv("GLIBC_TUNABLES");
    std::fprintf(f, "%s\n", seen != nullptr ? seen : "(unset)");
    std::fclose(f);
  }
  char self[] = "/proc/self/exe";
  char* argv[] = {self, nullptr};
  karvel::restart_with_huge_pages(argv);
  std::_Exit(0);
}();

// The tunables each start of the probe saw, given what the user set.
std::vector<std::string> starts_with(const std::optional<std::string>& user, const std::string& log) {
  std::remove(log.c_str());
  const pid_t pid = fork();
  if (pid == 0) {
    if (user)
      setenv("GLIBC_TUNABLES", user->c_str(), 1);
    else
      unsetenv("GLIBC_TUNABLES");
    setenv(kProbe, log.c_str(), 1);
    char self[] = "/proc/self/exe";
    char* argv[] = {self, nullptr};
    execv(self, argv);
    std::_Exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  std::vector<std::string> seen;
  std::ifstream in(log);
  for (std::string line; std::getline(in, line);) seen.push_back(line);
  return seen;
}

// The program starts over once with huge pages asked for, keeping what the
// user set; a setting of the user's own for huge pages, whatever its value,
// is left alone and nothing starts over.
TEST(MemoryTuning, StartsOverOnceWithHugePagesAddedToTheUsersSettings) {
  ASSERT_FALSE(probe_ran);
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const std::string log = dir.filePath(QStringLiteral("starts.txt")).toStdString();
  struct Case {
    std::optional<std::string> user;
    std::vector<std::string> starts;
  };
  const Case cases[] = {
      {std::nullopt, {"(unset)", "glibc.malloc.hugetlb=1"}},
      {std::string(), {"", "glibc.malloc.hugetlb=1"}},
      {std::string("glibc.malloc.tcache_count=0"),
       {"glibc.malloc.tcache_count=0", "glibc.malloc.tcache_count=0:glibc.malloc.hugetlb=1"}},
      {std::string("glibc.malloc.hugetlb=0"), {"glibc.malloc.hugetlb=0"}},
      {std::string("glibc.malloc.hugetlb=1"), {"glibc.malloc.hugetlb=1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.user ? *c.user : std::string("(unset)"));
    EXPECT_EQ(starts_with(c.user, log), c.starts);
  }
}

// A block of the fixed size or more is mapped on its own also after a
// larger one was freed: by default, freeing a mapped block raises the size
// from which blocks are mapped, and the next ones come from the heap.
TEST(MemoryTuning, LargeBlocksAreMappedOnTheirOwnAfterALargerOneIsFreed) {
  if (kAllocatorReplaced) GTEST_SKIP() << "the sanitizer's allocator stands in for the C library's";
  karvel::fix_own_mapping_size();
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
