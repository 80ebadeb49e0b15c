#pragma once
// The main of a benchmark program that needs a Qt application (windows,
// fonts, painters): offscreen, so it runs without a display.
#include <benchmark/benchmark.h>

#include <QApplication>

#include "core/memory_tuning.h"

namespace karvel {

inline int run_offscreen_benchmarks(int argc, char** argv) {
  // Measured with the allocator the editor runs with.
  tune_allocator();
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

}  // namespace karvel
