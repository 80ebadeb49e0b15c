// One libFuzzer program per reader: KARVEL_FUZZ_ENTRY names the entry point.
#include "fuzz_targets.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return karvel::fuzz::KARVEL_FUZZ_ENTRY(data, size);
}
