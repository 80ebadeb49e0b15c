// Contour benchmarks: generation on TINs of 100k and 1M survey points, a bare
// marching-triangles pass over the same 1M TIN as the floor, height lookups,
// and smoothing with path building for display.
//
//   bench_contours --dump_tin=PATH [--dump_points=N]
// writes the N-point TIN and its levels for bench/compare_tricontour.py
// (little-endian: int64 points, triangles, levels; float64 east[], north[],
// height[]; int32 triangles[3 n]; float64 levels[]) and exits.
#include <CGAL/Delaunay_triangulation_2.h>
#include <CGAL/Exact_predicates_inexact_constructions_kernel.h>
#include <CGAL/Triangulation_vertex_base_with_info_2.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>

#include "contouring/contour_generation.h"
#include "contouring/contour_levels.h"
#include "contouring/contour_paths.h"
#include "core/memory_tuning.h"
#include "surface/tin_heights.h"
#include "synthetic_survey.h"

namespace {

using namespace karvel;

constexpr double kInterval = 0.5;
constexpr double kIndexStep = 5.0;
constexpr std::uint64_t kSeed = 7;

// A survey loaded into a model with its Delaunay TIN (vertices of each
// triangle in ascending point order, as the TIN build stores them).
struct SurveyTin {
  PlanModel model;
  std::vector<bench::SurveyPoint> survey;
};

std::unique_ptr<SurveyTin> make_survey_tin(std::size_t count) {
  using Kernel = CGAL::Exact_predicates_inexact_constructions_kernel;
  using Vb = CGAL::Triangulation_vertex_base_with_info_2<std::size_t, Kernel>;
  using Delaunay = CGAL::Delaunay_triangulation_2<Kernel, CGAL::Triangulation_data_structure_2<Vb>>;
  auto tin = std::make_unique<SurveyTin>();
  tin->survey = bench::make_survey(count, kSeed);
  bench::load_into(tin->model, tin->survey);
  std::vector<std::pair<Kernel::Point_2, std::size_t>> sites;
  sites.reserve(count);
  for (std::size_t i = 0; i < count; ++i)
    sites.emplace_back(Kernel::Point_2(tin->survey[i].east, tin->survey[i].north), i);
  Delaunay dt(sites.begin(), sites.end());
  auto& points = tin->model.points;
  for (auto f = dt.finite_faces_begin(); f != dt.finite_faces_end(); ++f) {
    std::size_t v[3] = {f->vertex(0)->info(), f->vertex(1)->info(), f->vertex(2)->info()};
    std::sort(v, v + 3);
    tin->model.tin_triangles.emplace_back(points[v[0]], points[v[1]], points[v[2]]);
  }
  return tin;
}

const SurveyTin& survey_tin(std::size_t count) {
  static std::map<std::size_t, std::unique_ptr<SurveyTin>> cache;
  auto& slot = cache[count];
  if (!slot) slot = make_survey_tin(count);
  return *slot;
}

void BM_GenerateContours(benchmark::State& state) {
  const auto& tin = survey_tin(static_cast<std::size_t>(state.range(0)));
  std::size_t records = 0;
  for (auto _ : state) {
    auto contours = generate_elevation_contours(tin.model.tin_triangles, kInterval);
    records = contours.size();
    benchmark::DoNotOptimize(contours);
  }
  state.counters["triangles"] = static_cast<double>(tin.model.tin_triangles.size());
  state.counters["levels"] = static_cast<double>(records);
}
BENCHMARK(BM_GenerateContours)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->UseRealTime();

// The floor: every triangle's crossing segment at every level it spans, by
// the lone vertex on its side of the level, gathered per level; no on-level
// vertices, no chaining.
void BM_MarchingFloor(benchmark::State& state) {
  const auto& tin = survey_tin(static_cast<std::size_t>(state.range(0)));
  struct Seg {
    Vec2 a, b;
  };
  for (auto _ : state) {
    double zmin = INFINITY, zmax = -INFINITY;
    for (const auto& t : tin.model.tin_triangles)
      for (const Point* p : t.v) {
        zmin = std::min(zmin, p->height);
        zmax = std::max(zmax, p->height);
      }
    const std::vector<double> levels = contour_levels(zmin, zmax, kInterval);
    std::vector<std::vector<Seg>> per_level(levels.size());
    for (const auto& t : tin.model.tin_triangles) {
      const double z[3] = {t.v[0]->height, t.v[1]->height, t.v[2]->height};
      const double lo = std::min({z[0], z[1], z[2]}), hi = std::max({z[0], z[1], z[2]});
      for (auto it = std::lower_bound(levels.begin(), levels.end(), lo); it != levels.end() && *it < hi; ++it) {
        const double level = *it;
        int above = 0;
        for (int k = 0; k < 3; ++k) above += z[k] > level;
        int lone = 0;
        for (int k = 0; k < 3; ++k)
          if ((z[k] > level) == (above == 1)) lone = k;
        const Point &a = *t.v[lone], &b = *t.v[(lone + 1) % 3], &c = *t.v[(lone + 2) % 3];
        const double tb = (level - a.height) / (b.height - a.height), tc = (level - a.height) / (c.height - a.height);
        per_level[it - levels.begin()].push_back(
            {{a.east + tb * (b.east - a.east), a.north + tb * (b.north - a.north)},
             {a.east + tc * (c.east - a.east), a.north + tc * (c.north - a.north)}});
      }
    }
    benchmark::DoNotOptimize(per_level);
  }
}
BENCHMARK(BM_MarchingFloor)->Arg(1000000)->Unit(benchmark::kMillisecond)->UseRealTime();

// One million heights at random positions over the 1M-point TIN. The lookup's
// grid is built before the timing (as the canvas keeps it between queries):
// the warm-up queries scan the list until the lookup builds it; their time
// is reported as the counter build_ms.
void BM_HeightLookups(benchmark::State& state) {
  const std::size_t count = 1000000;
  const auto& tin = survey_tin(count);
  const double extent = bench::survey_extent(count);
  std::mt19937_64 rng(11);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  std::vector<std::pair<double, double>> queries(count);
  for (auto& q : queries) q = {bench::kOriginNorth + unit(rng) * extent, bench::kOriginEast + unit(rng) * extent};
  TinHeightLookup lookup(tin.model);
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < 16; ++i) lookup.interpolate_height_from_surface(queries[i].first, queries[i].second);
  const double build_ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  for (auto _ : state) {
    double sum = 0;
    for (const auto& [n, e] : queries) sum += lookup.interpolate_height_from_surface(n, e);
    benchmark::DoNotOptimize(sum);
  }
  state.counters["build_ms"] = build_ms;
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(count));
}
BENCHMARK(BM_HeightLookups)->Unit(benchmark::kMillisecond)->UseRealTime();

// The lookup's grid over the 1M-point TIN, built from scratch (as after a
// TIN change).
void BM_HeightGridBuild(benchmark::State& state) {
  const auto& tin = survey_tin(1000000);
  TinHeightLookup lookup(tin.model);
  for (auto _ : state) {
    lookup.reset();
    lookup.build_grid_now();
  }
  state.counters["triangles"] = static_cast<double>(tin.model.tin_triangles.size());
}
BENCHMARK(BM_HeightGridBuild)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(3)->ReportAggregatesOnly(true);

// The same grid built by a new lookup, into memory touched for the first
// time (BM_HeightGridBuild rebuilds into the memory of the grid before, as a
// lookup does after each TIN change).
void BM_HeightGridFirstBuild(benchmark::State& state) {
  const auto& tin = survey_tin(1000000);
  std::optional<TinHeightLookup> lookup;
  for (auto _ : state) {
    lookup.emplace(tin.model);
    lookup->build_grid_now();
    state.PauseTiming();  // freeing the grid is no part of the build
    lookup.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_HeightGridFirstBuild)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);

// Chaikin smoothing (2 passes) and path building of every contour of the
// 100k-point TIN.
void BM_SmoothPaths(benchmark::State& state) {
  const auto& tin = survey_tin(100000);
  auto contours = generate_elevation_contours(tin.model.tin_triangles, kInterval);
  apply_index_flags(contours, kIndexStep);
  std::size_t vertices = 0;
  for (const auto& c : contours)
    for (const auto& p : c.polylines) vertices += p.size();
  for (auto _ : state) {
    auto paths = build_contour_paths(contours, 2);
    benchmark::DoNotOptimize(paths);
  }
  state.counters["contour_vertices"] = static_cast<double>(vertices);
}
BENCHMARK(BM_SmoothPaths)->Unit(benchmark::kMillisecond)->UseRealTime();

bool dump_tin(const std::string& path, std::size_t count) {
  const auto& tin = survey_tin(count);
  const auto& model = tin.model;
  std::map<const Point*, std::int32_t> index;
  for (std::size_t i = 0; i < model.points.size(); ++i) index[model.points[i]] = static_cast<std::int32_t>(i);
  double zmin = INFINITY, zmax = -INFINITY;
  for (const Point* p : model.points) {
    zmin = std::min(zmin, p->height);
    zmax = std::max(zmax, p->height);
  }
  const std::vector<double> levels = contour_levels(zmin, zmax, kInterval);
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  const std::int64_t head[3] = {static_cast<std::int64_t>(model.points.size()),
                                static_cast<std::int64_t>(model.tin_triangles.size()),
                                static_cast<std::int64_t>(levels.size())};
  bool ok = std::fwrite(head, sizeof head, 1, f) == 1;
  for (double Point::*field : {&Point::east, &Point::north, &Point::height})
    for (const Point* p : model.points) ok = ok && std::fwrite(&(p->*field), sizeof(double), 1, f) == 1;
  for (const auto& t : model.tin_triangles)
    for (const Point* p : t.v) ok = ok && std::fwrite(&index[p], sizeof(std::int32_t), 1, f) == 1;
  ok = ok && std::fwrite(levels.data(), sizeof(double), levels.size(), f) == levels.size();
  return std::fclose(f) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
  karvel::tune_allocator();
  std::string dump_path;
  std::size_t dump_points = 1000000;
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--dump_tin=", 11) == 0) dump_path = argv[i] + 11;
    if (std::strncmp(argv[i], "--dump_points=", 14) == 0) dump_points = std::stoul(argv[i] + 14);
  }
  if (!dump_path.empty()) return dump_tin(dump_path, dump_points) ? 0 : 1;
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
