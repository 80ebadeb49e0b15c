#include "core/memory_tuning.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace karvel {

namespace {
constexpr const char* kTunables = "GLIBC_TUNABLES";
constexpr const char* kHugePages = "glibc.malloc.hugetlb";
}  // namespace

void restart_with_tuned_allocator(char** argv) {
  if (argv == nullptr || argv[0] == nullptr) return;
  const char* present = std::getenv(kTunables);
  // Any mention of the setting, ours from the first start or the user's
  // own, ends it here: the program starts over at most once.
  if (present != nullptr && std::strstr(present, kHugePages) != nullptr) return;
  std::string tunables = present != nullptr && *present != '\0' ? std::string(present) + ':' : std::string();
  tunables += kHugePages;
  tunables += "=1";
  if (setenv(kTunables, tunables.c_str(), 1) != 0) return;
  execv("/proc/self/exe", argv);
  // Not started over: go on as before, without the setting.
  if (present != nullptr)
    setenv(kTunables, present, 1);
  else
    unsetenv(kTunables);
}

}  // namespace karvel
