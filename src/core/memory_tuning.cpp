#include "core/memory_tuning.h"

#include <malloc.h>

#include <cstdlib>
#include <cstring>

namespace karvel {

void tune_allocator() {
  const char* tunables = std::getenv("GLIBC_TUNABLES");
  if (std::getenv("MALLOC_MMAP_THRESHOLD_") != nullptr ||
      (tunables != nullptr && std::strstr(tunables, "glibc.malloc.mmap_threshold") != nullptr))
    return;
  mallopt(M_MMAP_THRESHOLD, static_cast<int>(kOwnMappingFrom));
}

}  // namespace karvel
