// Overlap repair and project merge benchmarks on 100k-point surveys: the
// merge of a saved project whose boundary overlaps the open one's by a tenth
// (reading, matching, appending, repair and contour clip), the point
// matching alone at 1M, the repair after a TIN build of two boundaries
// overlapping by a tenth, the contour clip in that overlap, and the build
// and overlap step over 2,000 boundaries beside the same over one, and the
// merge of two projects of 5,000 boundaries each.
// The matching also runs against one cell crowded with distinct points, and
// the repair under one large old triangle that a dense survey merged into it
// makes split at every point it holds, and along a long border two
// neighbouring surveys both measured. The merge of a survey with its own
// copy moved by 5 % of its side east and north is set beside a bare
// constrained triangulation of the same points and a contour generation of
// the result. Every merge runs through the one merge entry, as the window
// runs it.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <chrono>
#include <cmath>
#include <map>
#include <memory>
#include <random>

#include "contouring/contour_generation.h"
#include "contouring/contours_where_changed.h"
#include "project_io/merge_project.h"
#include "project_io/project_document.h"
#include "project_io/project_merge.h"
#include "project_io/project_reader.h"
#include "surface/constrained_triangulation.h"
#include "surface/overlap_repair.h"
#include "surface/tin_build.h"
#include "synthetic_survey.h"
#include "tuned_main.h"

namespace {

using namespace karvel;

constexpr std::size_t kSurveyPoints = 100000;
constexpr std::size_t kMatchPoints = 1000000;
constexpr double kContourStep = 0.5;

Point* corner(PlanModel& m, double local_east, double local_north) {
  Point* p = m.new_point(QStringLiteral("C%1").arg(m.points.size()), bench::kOriginNorth + local_north,
                         bench::kOriginEast + local_east, bench::terrain_height(local_east, local_north));
  m.points.push_back(p);
  return p;
}

// A rectangular boundary through points of its own, in local metres.
void add_rectangle(PlanModel& m, double e0, double n0, double e1, double n1) {
  m.completed_contours.push_back({corner(m, e0, n0), corner(m, e1, n0), corner(m, e1, n1), corner(m, e0, n1)});
}

// A survey of `count` points shifted east by `shift`, a boundary around it,
// its TIN and 0.5 m contours.
void make_project(PlanModel& m, std::uint64_t seed, double shift) {
  std::vector<bench::SurveyPoint> survey = bench::make_survey(kSurveyPoints, seed);
  // The same ground: heights follow the shifted position.
  for (auto& p : survey) {
    p.east += shift;
    p.height =
        std::round(bench::terrain_height(p.east - bench::kOriginEast, p.north - bench::kOriginNorth) * 100.0) / 100.0;
  }
  bench::load_into(m, survey);
  const double side = bench::survey_extent(kSurveyPoints);
  add_rectangle(m, shift - 1.0, -1.0, shift + side + 1.0, side + 1.0);
  TinBuildResult r = build_tin_triangles(m.points, m.completed_contours, m.locked_edges, TinWay::constrained);
  m.tin_triangles = std::move(r.new_triangles);
  m.elevation_contours = generate_elevation_contours(m.tin_triangles, kContourStep);
  m.project_name = QStringLiteral("bench");
  m.project_folder = QStringLiteral("/tmp");
}

std::string saved(const PlanModel& m) {
  return build_project_document(m, DocumentForm::save, default_view_settings(), {}, Clock::time_point{});
}

// The open project and the one merged into it, overlapping by a tenth.
struct MergeInput {
  std::string open_text;
  std::string other_text;
};

const MergeInput& merge_input() {
  static const MergeInput input = [] {
    const double side = bench::survey_extent(kSurveyPoints);
    PlanModel open, other;
    make_project(open, 1, 0.0);
    make_project(other, 2, 0.9 * side);
    return MergeInput{saved(open), saved(other)};
  }();
  return input;
}

// The merge as the window runs it; a merge that does not stand ends the
// benchmark with its reason, as its time would be another path's.
void merge_or_fail(benchmark::State& state, PlanModel& model, const std::string& text) {
  const MergeOutcome outcome = merge_project_text(model, text);
  if (!outcome.stands()) state.SkipWithError(outcome.reason.toStdString().c_str());
  benchmark::DoNotOptimize(outcome.repair.rebuilt);
}

void BM_MergeProject(benchmark::State& state) {
  const MergeInput& input = merge_input();
  for (auto _ : state) {
    state.PauseTiming();
    auto model = std::make_unique<PlanModel>();
    read_project_document(input.open_text, QStringLiteral("/tmp"), *model);
    state.ResumeTiming();
    merge_or_fail(state, *model, input.other_text);
    state.PauseTiming();
    model.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_MergeProject)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// The 100k survey and its own copy moved by 5 % of its side east and north,
// as saved files, and the points and ring sides of the
// merged project for the triangulation beside it.
struct ShiftedCopyInput {
  std::string open_text, copy_text;
  std::vector<Vec2> points;
  std::vector<VertexPair> sides;
};

const ShiftedCopyInput& shifted_copy_input() {
  static const ShiftedCopyInput input = [] {
    const double shift = 0.05 * bench::survey_extent(kSurveyPoints);
    PlanModel open, copy;
    make_project(open, 1, 0.0);
    std::map<const Point*, Point*> moved;
    for (const Point* p : open.points) {
      copy.points.push_back(copy.new_point(p->name, p->north + shift, p->east + shift, p->height));
      moved[p] = copy.points.back();
    }
    for (const SurfaceBoundary& b : open.completed_contours) {
      SurfaceBoundary ring;
      for (const Point* p : b) ring.push_back(moved[p]);
      copy.completed_contours.push_back(ring);
    }
    for (const TinTriangle& t : open.tin_triangles)
      copy.tin_triangles.emplace_back(moved[t.a()], moved[t.b()], moved[t.c()]);
    copy.elevation_contours = generate_elevation_contours(copy.tin_triangles, kContourStep);
    copy.project_name = QStringLiteral("copy");
    ShiftedCopyInput in{saved(open), saved(copy), {}, {}};
    // The merged project's points and ring sides.
    PlanModel merged;
    read_project_document(in.open_text, QStringLiteral("/tmp"), merged);
    apply_staged_merge(merged, stage_project_merge(in.copy_text, merged));
    std::map<const Point*, int> number;
    for (const Point* p : merged.points) {
      number[p] = static_cast<int>(in.points.size());
      in.points.push_back({p->east, p->north});
    }
    for (const SurfaceBoundary& b : merged.completed_contours)
      for (std::size_t k = 0; k < b.size(); ++k) in.sides.push_back({number[b[k]], number[b[(k + 1) % b.size()]]});
    return in;
  }();
  return input;
}

// One run gives the three figures: the merge (reading the file, matching,
// appending, overlap repair and contour redraw) is the iteration's time;
// the bare constrained triangulation of the merged project's ~200,000
// points with both rings' sides, and the contour generation over the whole
// merged TIN, are counters beside it, with the ratio of the merge to the
// two together.
void BM_MergeShiftedCopyAgainstTriangulationAndContours(benchmark::State& state) {
  using Seconds = std::chrono::duration<double>;
  const ShiftedCopyInput& input = shifted_copy_input();
  double merge = 0.0, triangulation = 0.0, contours = 0.0;
  std::size_t faces = 0, triangles = 0;
  for (auto _ : state) {
    auto model = std::make_unique<PlanModel>();
    read_project_document(input.open_text, QStringLiteral("/tmp"), *model);
    const auto t0 = std::chrono::steady_clock::now();
    merge_or_fail(state, *model, input.copy_text);
    const auto t1 = std::chrono::steady_clock::now();
    faces = bare_constrained_triangulation(input.points, input.sides);
    const auto t2 = std::chrono::steady_clock::now();
    const std::vector<ElevationContour> lines = generate_elevation_contours(model->tin_triangles, kContourStep);
    benchmark::DoNotOptimize(lines.data());
    const auto t3 = std::chrono::steady_clock::now();
    state.SetIterationTime(Seconds(t1 - t0).count());
    merge += Seconds(t1 - t0).count();
    triangulation += Seconds(t2 - t1).count();
    contours += Seconds(t3 - t2).count();
    triangles = model->tin_triangles.size();
  }
  const double runs = static_cast<double>(state.iterations());
  state.counters["cdt_ms"] = 1000.0 * triangulation / runs;
  state.counters["contours_ms"] = 1000.0 * contours / runs;
  state.counters["merge_over_cdt_and_contours"] = merge / (triangulation + contours);
  state.counters["points"] = static_cast<double>(input.points.size());
  state.counters["cdt_faces"] = static_cast<double>(faces);
  state.counters["triangles"] = static_cast<double>(triangles);
}
BENCHMARK(BM_MergeShiftedCopyAgainstTriangulationAndContours)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(3);

// 1M stored entries, half within a millimetre of a point, half of none.
void BM_PointMatch(benchmark::State& state) {
  static const std::vector<bench::SurveyPoint> survey = bench::make_survey(kMatchPoints, 3);
  PointStore store;
  std::vector<Point*> points;
  points.reserve(survey.size());
  for (const auto& p : survey) points.push_back(store.make(QString(), p.north, p.east, p.height));
  for (auto _ : state) {
    PointMatcher matcher(points);
    std::size_t found = 0;
    for (std::size_t i = 0; i < survey.size(); ++i) {
      const double offset = i % 2 == 0 ? 0.0004 : 0.25;
      if (matcher.find(survey[i].north + offset, survey[i].east - offset)) ++found;
    }
    benchmark::DoNotOptimize(found);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * survey.size()));
}
BENCHMARK(BM_PointMatch)->Unit(benchmark::kMillisecond)->UseRealTime();

// A file that crowds one matching cell: 100k distinct points in two clusters
// 3 mm apart, the first half in one, and 100k entries near the second, whose
// first match stands behind the whole first cluster in list order.
void BM_PointMatchCrowdedCell(benchmark::State& state) {
  constexpr std::size_t kCount = 100000;
  constexpr double kNorth = bench::kOriginNorth, kEast = bench::kOriginEast;
  std::mt19937_64 rng(5);
  std::uniform_real_distribution<double> within(0.0, 0.0005);
  PointStore store;
  std::vector<Point*> points;
  for (std::size_t i = 0; i < kCount; ++i) {
    const double shift = i < kCount / 2 ? 0.0 : 0.003;
    points.push_back(store.make(QString(), kNorth + within(rng), kEast + shift + within(rng), 0.0));
  }
  std::vector<std::pair<double, double>> entries;
  for (std::size_t i = 0; i < kCount; ++i) entries.emplace_back(kNorth + within(rng), kEast + 0.003 + within(rng));
  for (auto _ : state) {
    PointMatcher matcher(points);
    std::size_t found = 0;
    for (const auto& [north, east] : entries)
      if (matcher.find(north, east)) ++found;
    benchmark::DoNotOptimize(found);
  }
}
BENCHMARK(BM_PointMatchCrowdedCell)->Unit(benchmark::kMillisecond)->UseRealTime();

// One survey with two boundaries overlapping by a tenth of its width, as
// the build leaves it (both boundaries' triangles in the overlap).
struct BuiltInput {
  PlanModel model;
  std::vector<TinTriangle> tin;
  std::vector<RegionPolygon> polygons;
  std::vector<OverlapRegion> regions;
  std::vector<TriangleCoords> overlap_triangles;
};

BuiltInput& built_input() {
  static BuiltInput* input = [] {
    auto* in = new BuiltInput;
    PlanModel& m = in->model;
    bench::load_into(m, bench::make_survey(kSurveyPoints, 4));
    const double side = bench::survey_extent(kSurveyPoints);
    add_rectangle(m, -1.0, -1.0, 0.55 * side, side + 1.0);
    add_rectangle(m, 0.45 * side, -1.0, side + 1.0, side + 1.0);
    TinBuildResult r = build_tin_triangles(m.points, m.completed_contours, m.locked_edges, TinWay::constrained);
    in->tin = std::move(r.new_triangles);
    in->polygons = std::move(r.contour_polygons);
    m.tin_triangles = in->tin;
    m.elevation_contours = generate_elevation_contours(m.tin_triangles, kContourStep);
    in->regions = collect_overlap_regions(m, {0}, {1});
    // The triangles a repair would add there: those of the first boundary
    // inside the overlap stand in for them.
    for (const TinTriangle& t : in->tin) {
      const double e = (t.a()->east + t.b()->east + t.c()->east) / 3.0 - bench::kOriginEast;
      if (e > 0.45 * side && e < 0.55 * side) {
        TriangleCoords c{};
        for (int k = 0; k < 3; ++k) c[static_cast<std::size_t>(k)] = {t.v[k]->east, t.v[k]->north, t.v[k]->height};
        in->overlap_triangles.push_back(c);
      }
    }
    return in;
  }();
  return *input;
}

void BM_OverlapRepairBuild(benchmark::State& state) {
  BuiltInput& input = built_input();
  for (auto _ : state) {
    state.PauseTiming();
    input.model.tin_triangles = input.tin;
    state.ResumeTiming();
    benchmark::DoNotOptimize(repair_boundary_overlaps(input.model, input.polygons));
  }
}
BENCHMARK(BM_OverlapRepairBuild)->Unit(benchmark::kMillisecond)->UseRealTime();

// The contours redrawn where the TIN changed: the triangles of the first
// boundary in the overlap stand in for those a repair would add there.
void BM_ContoursWhereChanged(benchmark::State& state) {
  BuiltInput& input = built_input();
  const std::vector<ElevationContour> contours = generate_elevation_contours(input.tin, kContourStep);
  std::vector<TriangleCoords> tin;
  std::vector<char> changed;
  for (const TinTriangle& t : input.tin) {
    TriangleCoords c{};
    for (int k = 0; k < 3; ++k) c[static_cast<std::size_t>(k)] = {t.v[k]->east, t.v[k]->north, t.v[k]->height};
    tin.push_back(c);
    const double e = (t.a()->east + t.b()->east + t.c()->east) / 3.0 - bench::kOriginEast;
    changed.push_back(e > 0.45 * bench::survey_extent(kSurveyPoints) && e < 0.55 * bench::survey_extent(kSurveyPoints));
  }
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<ElevationContour> working = contours;
    state.ResumeTiming();
    redraw_contours_where_changed(working, tin, changed, input.overlap_triangles, kContourStep, 5.0);
    benchmark::DoNotOptimize(working.data());
  }
}
BENCHMARK(BM_ContoursWhereChanged)->Unit(benchmark::kMillisecond)->UseRealTime();

// The build of a TIN and its overlap step over one survey cut into many
// boundaries: a grid of tiles that meet side to side (second argument 0) or
// each reach 1 m into their east neighbour (1), so that every tile overlaps
// one or two others and meets a few more. With one boundary, a rectangle
// around the survey.
void BM_ManyBoundaries(benchmark::State& state) {
  const std::size_t count = static_cast<std::size_t>(state.range(0));
  const double reach = static_cast<double>(state.range(1));
  PlanModel m;
  bench::load_into(m, bench::make_survey(kSurveyPoints, 6));
  const double side = bench::survey_extent(kSurveyPoints);
  if (count == 1) {
    add_rectangle(m, -1.0, -1.0, side + 1.0, side + 1.0);
  } else {
    const std::size_t columns = static_cast<std::size_t>(std::ceil(std::sqrt(static_cast<double>(count))));
    const std::size_t rows = (count + columns - 1) / columns;
    const double w = side / static_cast<double>(columns), h = side / static_cast<double>(rows);
    for (std::size_t k = 0; k < count; ++k) {
      const double e = static_cast<double>(k % columns) * w, n = static_cast<double>(k / columns) * h;
      add_rectangle(m, e, n, e + w + reach, n + h);
    }
  }
  std::size_t triangles = 0;
  for (auto _ : state) {
    TinBuildResult r = build_tin_triangles(m.points, m.completed_contours, m.locked_edges, TinWay::constrained);
    m.tin_triangles = std::move(r.new_triangles);
    benchmark::DoNotOptimize(repair_boundary_overlaps(m, r.contour_polygons));
    triangles = m.tin_triangles.size();
  }
  state.counters["triangles"] = static_cast<double>(triangles);
}
BENCHMARK(BM_ManyBoundaries)
    ->Args({1, 0})
    ->Args({2000, 0})
    ->Args({2000, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

// A survey of 100k points cut into `count` tiles that meet side to side,
// its TIN and contours, shifted east by `shift` metres.
void make_tiled_project(PlanModel& m, std::uint64_t seed, double shift, std::size_t count) {
  std::vector<bench::SurveyPoint> survey = bench::make_survey(kSurveyPoints, seed);
  for (auto& p : survey) {
    p.east += shift;
    p.height =
        std::round(bench::terrain_height(p.east - bench::kOriginEast, p.north - bench::kOriginNorth) * 100.0) / 100.0;
  }
  bench::load_into(m, survey);
  const double side = bench::survey_extent(kSurveyPoints);
  const std::size_t columns = static_cast<std::size_t>(std::ceil(std::sqrt(static_cast<double>(count))));
  const std::size_t rows = (count + columns - 1) / columns;
  const double w = side / static_cast<double>(columns), h = side / static_cast<double>(rows);
  for (std::size_t k = 0; k < count; ++k) {
    const double e = shift + static_cast<double>(k % columns) * w, n = static_cast<double>(k / columns) * h;
    add_rectangle(m, e, n, e + w, n + h);
  }
  TinBuildResult r = build_tin_triangles(m.points, m.completed_contours, m.locked_edges, TinWay::constrained);
  m.tin_triangles = std::move(r.new_triangles);
  m.elevation_contours = generate_elevation_contours(m.tin_triangles, kContourStep);
  m.project_name = QStringLiteral("bench");
  m.project_folder = QStringLiteral("/tmp");
}

// The merge of two projects of 5,000 tiles each, the second shifted east by
// half the survey's width, so that half its tiles overlap two of the open
// one's: reading, matching, appending and the overlap repair. The peak
// resident size of the process, setup included, is a counter.
void BM_MergeManyBoundaries(benchmark::State& state) {
  const std::size_t count = static_cast<std::size_t>(state.range(0));
  static const MergeInput input = [count] {
    const double side = bench::survey_extent(kSurveyPoints);
    PlanModel open, other;
    make_tiled_project(open, 7, 0.0, count);
    make_tiled_project(other, 8, 0.5 * side, count);
    return MergeInput{saved(open), saved(other)};
  }();
  std::size_t regions = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto model = std::make_unique<PlanModel>();
    read_project_document(input.open_text, QStringLiteral("/tmp"), *model);
    state.ResumeTiming();
    merge_or_fail(state, *model, input.other_text);
    state.PauseTiming();
    regions = model->completed_contours.size();
    model.reset();
    state.ResumeTiming();
  }
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  state.counters["boundaries"] = static_cast<double>(regions);
  state.counters["peak_rss_MB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
}
BENCHMARK(BM_MergeManyBoundaries)->Arg(5000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// Timed: the overlap repair after a merge that appended `tin` (the open
// project's boundary first), each time from that TIN.
void time_repair_after_merge(benchmark::State& state, PlanModel& m, const std::vector<TinTriangle>& tin) {
  for (auto _ : state) {
    state.PauseTiming();
    m.tin_triangles = tin;
    m.elevation_contours.clear();
    state.ResumeTiming();
    benchmark::DoNotOptimize(resolve_overlap_regions_after_merge(m, 1));
  }
}

// One large triangle of the open project over a dense survey merged into
// it, whose square boundary crosses the triangle's lower side: the repair
// splits the triangle at every point of the survey it holds. Timed: the
// overlap repair after the merge.
void BM_MergeDenseSurveyUnderOneTriangle(benchmark::State& state) {
  const std::size_t count = static_cast<std::size_t>(state.range(0));
  PlanModel m;
  Point* a = corner(m, -100.0, 0.0);
  Point* b = corner(m, 200.0, 0.0);
  Point* c = corner(m, 50.0, 250.0);
  m.completed_contours.push_back({a, b, c});
  const std::size_t open_points = m.points.size();
  m.completed_contours.push_back(
      {corner(m, -20.0, 10.0), corner(m, 120.0, 10.0), corner(m, 120.0, 100.0), corner(m, -20.0, 100.0)});
  std::mt19937_64 rng(11);
  std::uniform_real_distribution<double> east(-19.5, 119.5), north(10.5, 99.5);
  for (std::size_t k = 0; k < count; ++k) corner(m, east(rng), north(rng));
  const std::vector<Point*> merged(m.points.begin() + static_cast<std::ptrdiff_t>(open_points), m.points.end());
  TinBuildResult file = build_tin_triangles(merged, {m.completed_contours[1]}, m.locked_edges, TinWay::constrained);
  std::vector<TinTriangle> tin{TinTriangle(a, b, c)};
  tin.insert(tin.end(), file.new_triangles.begin(), file.new_triangles.end());
  time_repair_after_merge(state, m, tin);
  state.counters["triangles"] = static_cast<double>(m.tin_triangles.size());
}
BENCHMARK(BM_MergeDenseSurveyUnderOneTriangle)
    ->Arg(1000)
    ->Arg(4000)
    ->Arg(16000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Two strips 20 m wide along one border measured twice, at survey
// coordinates: the open project's to the south with its border points every
// 4 m, the file's to the north every 3.7 m, each up to 10 cm off the line,
// both on a jittered 3 m grid, each triangulated in its own ring. Timed: the
// merge of the northern project into the southern one, along the whole
// border.
void add_strip(PlanModel& m, std::mt19937_64& rng, double length, int side, double step) {
  std::uniform_real_distribution<double> off(-0.1, 0.1), jitter(-0.5, 0.5);
  const std::size_t first = m.points.size();
  SurfaceBoundary border;
  for (double e = 0.0;; e += step) {
    const double at = std::min(e, length);
    const double n = off(rng);
    border.push_back(corner(m, at, n));
    if (at >= length) break;
  }
  Point* west = corner(m, 0.0, side * 20.0);
  Point* east = corner(m, length, side * 20.0);
  SurfaceBoundary ring;
  if (side > 0) {
    ring = border;
    ring.push_back(east);
    ring.push_back(west);
  } else {
    ring = {west, east};
    ring.insert(ring.end(), border.rbegin(), border.rend());
  }
  for (double e = 1.5; e < length - 1.0; e += 3.0)
    for (int j = 0; j < 6; ++j) {
      const double de = jitter(rng), dn = jitter(rng);
      corner(m, e + de, side * (1.5 + 3.0 * j + dn));
    }
  m.completed_contours.push_back(ring);
  const std::vector<Point*> own(m.points.begin() + static_cast<std::ptrdiff_t>(first), m.points.end());
  TinBuildResult r = build_tin_triangles(own, {ring}, m.locked_edges, TinWay::constrained);
  m.tin_triangles.insert(m.tin_triangles.end(), r.new_triangles.begin(), r.new_triangles.end());
}

void BM_MergeAlongALongSharedBorder(benchmark::State& state) {
  const double length = static_cast<double>(state.range(0));
  PlanModel open, other;
  std::mt19937_64 rng(3);
  add_strip(open, rng, length, -1, 4.0);
  add_strip(other, rng, length, 1, 3.7);
  const std::string open_text = saved(open), other_text = saved(other);
  std::size_t points = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto model = std::make_unique<PlanModel>();
    read_project_document(open_text, QStringLiteral("/tmp"), *model);
    state.ResumeTiming();
    merge_or_fail(state, *model, other_text);
    state.PauseTiming();
    points = model->points.size();
    model.reset();
    state.ResumeTiming();
  }
  state.counters["points"] = static_cast<double>(points);
}
BENCHMARK(BM_MergeAlongALongSharedBorder)
    ->Arg(8000)
    ->Arg(32000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);

}  // namespace

KARVEL_BENCHMARK_MAIN()
