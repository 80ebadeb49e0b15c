#include "core/memory_tuning.h"

#include <malloc.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace karvel {

namespace {
constexpr const char* kTunables = "GLIBC_TUNABLES";
constexpr const char* kHugePages = "glibc.malloc.hugetlb";
constexpr const char* kMappingSize = "glibc.malloc.mmap_threshold";

bool tunables_mention(const char* name) {
  const char* present = std::getenv(kTunables);
  return present != nullptr && std::strstr(present, name) != nullptr;
}
}  // namespace

void fix_own_mapping_size() {
  if (std::getenv("MALLOC_MMAP_THRESHOLD_") != nullptr || tunables_mention(kMappingSize)) return;
  mallopt(M_MMAP_THRESHOLD, static_cast<int>(kOwnMappingFrom));
}

void restart_with_huge_pages(char** argv) {
  if (argv == nullptr || argv[0] == nullptr) return;
  // Any mention of the setting, ours from the first start or the user's
  // own, ends it here: the program starts over at most once.
  if (tunables_mention(kHugePages)) return;
  const char* present = std::getenv(kTunables);
  const std::string before = present != nullptr ? std::string(present) : std::string();
  std::string tunables = before.empty() ? std::string() : before + ':';
  tunables += kHugePages;
  tunables += "=1";
  if (setenv(kTunables, tunables.c_str(), 1) != 0) return;
  execv("/proc/self/exe", argv);
  // Not started over: go on as before, without the setting.
  if (present != nullptr)
    setenv(kTunables, before.c_str(), 1);
  else
    unsetenv(kTunables);
}

void tune_allocator(char** argv) {
  restart_with_huge_pages(argv);
  fix_own_mapping_size();
}

}  // namespace karvel
