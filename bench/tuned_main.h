#pragma once
// The main of a benchmark program without a Qt application, measured with
// the allocator the editor runs with.
#include <benchmark/benchmark.h>

#include "core/memory_tuning.h"

#define KARVEL_BENCHMARK_MAIN()                                         \
  int main(int argc, char** argv) {                                     \
    karvel::tune_allocator();                                           \
    ::benchmark::Initialize(&argc, argv);                               \
    if (::benchmark::ReportUnrecognizedArguments(argc, argv)) return 1; \
    ::benchmark::RunSpecifiedBenchmarks();                              \
    ::benchmark::Shutdown();                                            \
    return 0;                                                           \
  }
