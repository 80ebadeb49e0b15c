#pragma once
// The peak memory of one step against a file's size, from the process's
// high-water mark, reset before the step:
//   file_MB            the file's size,
//   model_MB           what the model keeps once the step is over,
//   peak_MB            the high-water mark over the memory before the step,
//   peak_over_file     (peak - before - model) / file size.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <fstream>
#include <string>

namespace karvel::bench {

// A field of /proc/self/status in bytes.
inline double status_bytes(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string word;
  while (status >> word)
    if (word == field) {
      double kb = 0;
      status >> kb;
      return kb * 1024.0;
    }
  return 0.0;
}

// Measures one step: the high-water mark is reset before it, what the
// allocator can give back is given back after it.
class PeakMeter {
 public:
  PeakMeter() {
    malloc_trim(0);
    std::ofstream("/proc/self/clear_refs") << "5";
    before_ = status_bytes("VmRSS:");
  }
  // The counters of one step, their names led by `step`.
  void report(benchmark::State& state, double file_bytes, const std::string& step = {}) const {
    const double peak = status_bytes("VmHWM:");
    malloc_trim(0);
    const double kept = status_bytes("VmRSS:") - before_;
    state.counters["file_MB"] = file_bytes / 1e6;
    state.counters[step + "model_MB"] = kept / 1e6;
    state.counters[step + "peak_MB"] = (peak - before_) / 1e6;
    state.counters[step + "peak_over_file"] = (peak - before_ - kept) / file_bytes;
  }

 private:
  double before_ = 0.0;
};

}  // namespace karvel::bench
