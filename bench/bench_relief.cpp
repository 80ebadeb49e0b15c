// Relief hachures, engine only.
//   BM_CliffStrokes/N  the cliff strokes between an upper and a lower edge of
//                      N vertices each at 1:500 (a sample every metre): two
//                      wavy lines about 1.5 m a vertex, the lower 6 m south
//   BM_SlopeStrokes/N  the fortified slope's strokes and dots on the same
//                      edges
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "core/records.h"
#include "symbols/relief_strokes.h"

namespace {

using namespace karvel;

constexpr double kScaleFactor = 0.5;  // 1:500

std::vector<Vec2> wavy_edge(std::size_t n, double north, double phase) {
  std::vector<Vec2> edge;
  edge.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    const double e = 1.5 * static_cast<double>(i);
    edge.push_back({e + 0.3 * std::sin(0.7 * e + phase), north + 1.2 * std::sin(0.05 * e + phase)});
  }
  return edge;
}

void BM_CliffStrokes(benchmark::State& state) {
  const auto n = static_cast<std::size_t>(state.range(0));
  const std::vector<Vec2> upper = wavy_edge(n, 0.0, 0.0), lower = wavy_edge(n, -6.0, 1.0);
  std::size_t strokes = 0;
  for (auto _ : state) {
    const auto marks = cliff_marks(upper, lower, kScaleFactor);
    strokes = marks ? marks->strokes.size() : 0;
    benchmark::DoNotOptimize(strokes);
  }
  state.counters["strokes"] = static_cast<double>(strokes);
}
BENCHMARK(BM_CliffStrokes)->Arg(2000)->Arg(20000)->Unit(benchmark::kMillisecond);

void BM_SlopeStrokes(benchmark::State& state) {
  const auto n = static_cast<std::size_t>(state.range(0));
  const std::vector<Vec2> upper = wavy_edge(n, 0.0, 0.0), lower = wavy_edge(n, -6.0, 1.0);
  std::size_t strokes = 0;
  for (auto _ : state) {
    const auto marks = slope_marks(upper, lower, kScaleFactor, true);
    strokes = marks ? marks->strokes.size() : 0;
    benchmark::DoNotOptimize(strokes);
  }
  state.counters["strokes"] = static_cast<double>(strokes);
}
BENCHMARK(BM_SlopeStrokes)->Arg(2000)->Arg(20000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
