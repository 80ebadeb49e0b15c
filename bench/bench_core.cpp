// Core benchmarks: number text and JSON, which every file writer leans on.
#include <benchmark/benchmark.h>

#include "core/json_text.h"
#include "core/numbers.h"
#include "synthetic_survey.h"
#include "tuned_main.h"

namespace {

// Formats each of 10,000 survey northings per iteration and sums the text lengths, so the calls
// stay observed; throughput counts one item per point.
void BM_FormatShortest(benchmark::State& state) {
  const auto survey = karvel::bench::make_survey(10000, 1);
  for (auto _ : state) {
    std::size_t total = 0;
    for (const auto& p : survey) total += karvel::format_shortest(p.north).size();
    benchmark::DoNotOptimize(total);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(survey.size()));
}
BENCHMARK(BM_FormatShortest);

void BM_JsonRoundTrip(benchmark::State& state) {
  // The array is built once, outside the timing, with one object per survey point (100,000 for the
  // registered argument).
  const auto survey = karvel::bench::make_survey(static_cast<std::size_t>(state.range(0)), 1);
  karvel::Json points = karvel::Json::array();
  for (const auto& p : survey) {
    karvel::Json e = karvel::Json::object();
    e["name"] = p.name;
    e["north"] = p.north;
    e["east"] = p.east;
    e["height"] = p.height;
    e["annotation"] = "";
    points.push_back(std::move(e));
  }
  // Each iteration writes the whole array to text and parses that text back, so the time covers
  // both directions.
  for (auto _ : state) {
    const std::string text = karvel::dump_json_text(points);
    benchmark::DoNotOptimize(karvel::parse_json_text(text));
  }
}
BENCHMARK(BM_JsonRoundTrip)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace

KARVEL_BENCHMARK_MAIN()
