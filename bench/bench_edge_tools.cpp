// The TIN edge tools on the generator's one-million-point survey (a TIN of
// about 2M triangles, contours every 0.5 m): picking an edge with the pick
// index built (the GUI thread's query and the worker's measuring) and after
// a TIN change (the index built whole, or patched after a flip), an edge
// flip with its contour patch run through the history, the contour raster
// of the 100k-point survey's contours at 1920 x 1080, and deleting the TIN
// inside a boundary of 1,000 vertices that holds half the TIN, and deleting
// that boundary, each with the contour regeneration (undone outside the
// timing).
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <random>

#include "cad_tools/point_commands.h"
#include "contouring/contour_paths.h"
#include "contouring/contour_raster.h"
#include "contouring/contour_smoothing.h"
#include "core/command_history.h"
#include "surface/boundary_deletion.h"
#include "surface/edge_flip.h"
#include "surface/edge_pick.h"
#include "surface/edge_pick_near.h"
#include "surface/local_tin_update.h"
#include "synthetic_survey.h"
#include "tuned_main.h"

namespace {

using namespace karvel;

constexpr std::size_t kSurvey = 1000000;
constexpr std::size_t kRasterSurvey = 100000;

struct FlipPlan {
  PlanModel model;
  CommandHistory history;
  std::unique_ptr<LocalTinUpdater> updater;
  std::shared_ptr<const EdgePickSnapshot> snapshot;
  std::mt19937_64 rng{7};
};

FlipPlan& flip_plan() {
  static std::unique_ptr<FlipPlan> p;
  if (!p) {
    p = std::make_unique<FlipPlan>();
    bench::load_surface(p->model, kSurvey);
    LocalTinServices services;
    FlipPlan* raw = p.get();
    services.execute = [raw](CommandPtr c) { return raw->history.execute_command(std::move(c)); };
    services.canvas_exists = [] { return true; };
    p->updater = std::make_unique<LocalTinUpdater>(p->model, services);
    p->history.after_execute = [raw](Command& c) { raw->updater->after_command(c); };
    p->updater->state()->index.sync(p->model);
    p->updater->state()->boxes.sync(p->model);
    p->snapshot = make_edge_pick_snapshot(p->model);
  }
  return *p;
}

// The editor's view of the whole survey: about 1920 px across its extent.
QTransform survey_view(std::size_t count) {
  const double extent = bench::survey_extent(count);
  const double scale = 1000.0 / extent;
  return QTransform(scale, 0.0, 0.0, -scale, 50.0 - bench::kOriginEast * scale, 1030.0 + bench::kOriginNorth * scale);
}

// A view zoomed in 40 times on the middle of the survey, where a surveyor
// picks edges (a few metres per 16 px).
QTransform zoomed_view() {
  const double extent = bench::survey_extent(kSurvey);
  const double scale = 40.0 * 1000.0 / extent;
  const double ce = bench::kOriginEast + extent / 2.0, cn = bench::kOriginNorth + extent / 2.0;
  return QTransform(scale, 0.0, 0.0, -scale, 960.0 - ce * scale, 540.0 + cn * scale);
}

QPointF random_click(std::mt19937_64& rng) {
  std::uniform_real_distribution<double> x(100.0, 1820.0), y(100.0, 980.0);
  const double sx = x(rng);
  return {sx, y(rng)};
}

std::vector<std::uint32_t> query(const EdgePickSnapshot& s, const QTransform& t, const QPointF& click) {
  const QPointF world = t.inverted().map(click);
  const double scale = (std::abs(t.m11()) + std::abs(t.m22())) / 2.0;
  return s.candidates_near(world.x(), world.y(), 16.0 / scale);
}

// Arg 0: the GUI thread's part (the click to the world, the candidates);
// arg 1: the worker's part (measuring the candidates).
void BM_PickEdgeWarm(benchmark::State& state) {
  FlipPlan& p = flip_plan();
  const QTransform view = zoomed_view();
  std::size_t found = 0, candidates = 0, picks = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const QPointF click = random_click(p.rng);
    std::vector<std::uint32_t> near;
    if (state.range(0) == 1) near = query(*p.snapshot, view, click);
    state.ResumeTiming();
    if (state.range(0) == 0) {
      near = query(*p.snapshot, view, click);
      benchmark::DoNotOptimize(near.data());
    } else {
      const auto r = pick_edge(*p.snapshot, click, view, 16.0, &near);
      found += r.has_value();
    }
    candidates += near.size();
    ++picks;
  }
  state.counters["candidates"] = static_cast<double>(candidates) / static_cast<double>(std::max<std::size_t>(1, picks));
  state.counters["found"] = static_cast<double>(found);
}
BENCHMARK(BM_PickEdgeWarm)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond)->Repetitions(5);

// A random convex interior edge of the snapshot.
const EdgeCandidate& convex_candidate(const EdgePickSnapshot& s, std::mt19937_64& rng) {
  std::uniform_int_distribution<std::size_t> pick_one(0, s.candidates.size() - 1);
  for (;;) {
    const EdgeCandidate& c = s.candidates[pick_one(rng)];
    if (flip_is_convex(s.keys[c.k0], s.keys[c.k1], s.keys[c.opp1], s.keys[c.opp2])) return c;
  }
}

std::unique_ptr<EdgeFlipCommand> flip_command(FlipPlan& p, const EdgeCandidate& e) {
  const EdgePickSnapshot& s = *p.snapshot;
  const TinTriangle t1 = p.model.tin_triangles[e.i1], t2 = p.model.tin_triangles[e.i2];
  Point *p1 = s.key_point[e.k0], *p2 = s.key_point[e.k1], *o1 = s.key_point[e.opp1], *o2 = s.key_point[e.opp2];
  return std::make_unique<EdgeFlipCommand>(p.model, p.updater->state(), e.i1, e.i2, t1, t2, TinTriangle(o1, p1, o2),
                                           TinTriangle(o1, o2, p2), EdgeEnds{p1, p2}, EdgeEnds{o1, o2});
}

// A position in the middle nine tenths of the survey.
Vec2 interior_position(std::mt19937_64& rng) {
  const double extent = bench::survey_extent(kSurvey);
  std::uniform_real_distribution<double> u(0.05 * extent, 0.95 * extent);
  const double east = bench::kOriginEast + u(rng);
  return {east, bench::kOriginNorth + u(rng)};
}

// The edge tool's answer to a click that the snapshot does not describe:
// from the triangles near it (read from the kept triangle index, or found
// by one pass over the list), or where that declines from a snapshot built
// whole (left in `snap`, to be dropped outside the timing). Whether an edge
// was found.
bool answer_click(FlipPlan& p, const QTransform& view, const QPointF& click, bool indexed, std::size_t& declined,
                  std::shared_ptr<const EdgePickSnapshot>& snap) {
  const EdgePickQuery q = make_edge_pick_query(click, view, 16.0);
  NearTriangles near;
  NearEdgePick answer;
  if (indexed ? gather_near_triangles(p.updater->state()->index, q, near)
              : gather_near_triangles(p.model.tin_triangles, q, near))
    answer = pick_edge_near(near, q);
  if (answer.outcome != NearEdgePick::Outcome::declined) return answer.outcome == NearEdgePick::Outcome::found;
  ++declined;
  snap = make_edge_pick_snapshot(p.model);
  const std::vector<std::uint32_t> candidates = query(*snap, view, click);
  return pick_edge(*snap, click, view, 16.0, &candidates).has_value();
}

// The first pick after a TIN change, from the click to the answer, as the
// edge tool makes it.
// Arg 0: after a change that is not a flip and that the local edits'
// triangle index does not follow (a TIN build, an Open): the click is
// answered from the triangles near it, found by one pass over the list, or,
// where that declines, from a snapshot built whole ("declined").
// Arg 3: the snapshot built whole, as after such a decline; arg 5: the same
// on one thread.
// Arg 1: after a flip (run through the history before the timing): the
// former snapshot is patched in place, as when no pick holds it.
// Arg 2: the same while a pick still holds the former snapshot, which is
// copied first.
// Arg 4: after a local insert (a point created through the history, whose
// local update inserts it into the TIN, before the timing): the click is
// answered from the triangles near it, read from the kept triangle index,
// or, where that declines, from a snapshot built whole ("declined").
void BM_PickEdgeCold(benchmark::State& state) {
  FlipPlan& p = flip_plan();
  const QTransform view = zoomed_view();
  if (!p.snapshot->describes(p.model)) p.snapshot = make_edge_pick_snapshot(p.model);
  std::size_t declined = 0, found = 0;
  const bool local = state.range(0) == 4;
  const bool whole = state.range(0) == 0;
  TriangleIndex& index = p.updater->state()->index;
  if (whole) index.clear();  // as after a TIN build: the index no longer describes the TIN
  if (local) {
    // The local edits run inside a boundary.
    p.model.completed_contours.push_back({p.model.points[0], p.model.points[1], p.model.points[2]});
    p.model.touch(ModelList::completed_contours);
  }
  for (auto _ : state) {
    std::shared_ptr<const EdgePickSnapshot> snap, held;
    if (local) {
      state.PauseTiming();
      const Vec2 at = interior_position(p.rng);
      Point* point = p.model.new_point(QStringLiteral("I"), at.y, at.x, 100.0);
      p.history.execute_command(std::make_unique<CreatePointCommand>(p.model, point));
      if (!p.updater->state()->index.current(p.model)) {
        state.SkipWithError("the local insert did not follow");
        break;
      }
      const QPointF click = random_click(p.rng);
      state.ResumeTiming();
      found += answer_click(p, view, click, true, declined, snap);
      state.PauseTiming();
      snap.reset();
      while (!p.history.undo_stack.empty()) p.history.undo_last_action();
      p.history.redo_stack.clear();
      state.ResumeTiming();
      continue;
    }
    if (whole) {
      state.PauseTiming();
      const QPointF click = random_click(p.rng);
      state.ResumeTiming();
      found += answer_click(p, view, click, false, declined, snap);
      state.PauseTiming();
      snap.reset();
      state.ResumeTiming();
      continue;
    }
    if (state.range(0) == 3 || state.range(0) == 5) {
      snap = make_edge_pick_snapshot(p.model, state.range(0) == 5 ? 1 : 0);
    } else {
      state.PauseTiming();
      auto command = flip_command(p, convex_candidate(*p.snapshot, p.rng));
      const EdgeFlipCommand* flip = command.get();
      if (!p.history.execute_command(std::move(command))) {
        state.SkipWithError("the flip did not run");
        break;
      }
      const TinFlip change = *flip->last_change();
      if (state.range(0) == 2) held = p.snapshot;
      state.ResumeTiming();
      snap = patch_edge_pick_snapshot(std::move(p.snapshot), change);
      if (!snap) snap = make_edge_pick_snapshot(p.model);
    }
    const QPointF click = random_click(p.rng);
    const std::vector<std::uint32_t> near = query(*snap, view, click);
    benchmark::DoNotOptimize(pick_edge(*snap, click, view, 16.0, &near));
    state.PauseTiming();
    if (state.range(0) == 1 || state.range(0) == 2) {
      // The flip undone; the benchmarks' snapshot follows it back.
      held.reset();
      const auto* flip = dynamic_cast<const EdgeFlipCommand*>(p.history.top_undo());
      p.history.undo_last_action();
      p.snapshot = flip ? patch_edge_pick_snapshot(std::move(snap), *flip->last_change()) : nullptr;
      if (!p.snapshot) p.snapshot = make_edge_pick_snapshot(p.model);
    }
    snap.reset();
    state.ResumeTiming();
  }
  if (local) {
    p.model.completed_contours.pop_back();
    p.model.touch(ModelList::completed_contours);
    if (!p.snapshot->describes(p.model)) p.snapshot = make_edge_pick_snapshot(p.model);
  }
  if (whole) index.sync(p.model);
  if (local || whole) {
    state.counters["declined"] = static_cast<double>(declined);
    state.counters["found"] = static_cast<double>(found);
  }
  state.counters["triangles"] = static_cast<double>(p.model.tin_triangles.size());
  state.counters["interior_edges"] = static_cast<double>(p.snapshot->candidates.size());
}
// Many clicks each: the pass over the list is short.
BENCHMARK(BM_PickEdgeCold)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(50)->Repetitions(5);
BENCHMARK(BM_PickEdgeCold)
    ->Arg(1)
    ->Arg(2)
    ->Arg(3)
    ->Arg(5)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(5);
// Microseconds each: many clicks, each after its own insert.
BENCHMARK(BM_PickEdgeCold)->Arg(4)->Unit(benchmark::kMicrosecond)->Iterations(100)->Repetitions(5);

// A flip of a random convex interior edge through the history, with its
// contour patch and log block; undone outside the timing.
void BM_FlipApply(benchmark::State& state) {
  FlipPlan& p = flip_plan();
  for (auto _ : state) {
    state.PauseTiming();
    auto command = flip_command(p, convex_candidate(*p.snapshot, p.rng));
    state.ResumeTiming();
    if (!p.history.execute_command(std::move(command))) {
      state.SkipWithError("the flip did not run");
      break;
    }
    state.PauseTiming();
    p.history.undo_last_action();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_FlipApply)->Unit(benchmark::kMillisecond)->Repetitions(5);

// The raster job's paint of the 100k-point survey's displayed contours at
// 1920 x 1080 (what the worker thread does).
void BM_ContourRaster(benchmark::State& state) {
  static std::unique_ptr<PlanModel> m;
  static std::vector<ContourPath> paths;
  if (!m) {
    m = std::make_unique<PlanModel>();
    bench::load_surface(*m, kRasterSurvey);
    paths = build_contour_paths(m->elevation_contours, _contour_chaikin_iterations(nullptr));
  }
  const QTransform view = survey_view(kRasterSurvey);
  for (auto _ : state) {
    QImage image = render_contour_raster(1920, 1080, view, paths);
    benchmark::DoNotOptimize(image.constBits());
  }
  state.counters["paths"] = static_cast<double>(paths.size());
}
BENCHMARK(BM_ContourRaster)->Unit(benchmark::kMillisecond)->Repetitions(5);

constexpr std::size_t kRingVertices = 1000;

// A ring over the west half of the survey whose east side zigzags north in
// 5 m teeth: 1,000 vertices, about half the TIN inside.
SurfaceBoundary west_half_ring(PlanModel& m) {
  const double extent = bench::survey_extent(kSurvey);
  const double e0 = bench::kOriginEast - 1.0, n0 = bench::kOriginNorth - 1.0;
  const double mid = bench::kOriginEast + extent / 2.0, top = n0 + extent + 2.0;
  SurfaceBoundary ring;
  const auto add = [&](double east, double north) {
    ring.push_back(m.new_point(QStringLiteral("B%1").arg(ring.size()), north, east, 0.0));
  };
  add(e0, n0);
  const std::size_t teeth = kRingVertices - 2;
  for (std::size_t i = 0; i < teeth; ++i) {
    const double north = n0 + (top - n0) * static_cast<double>(i) / static_cast<double>(teeth - 1);
    add(mid + (i % 2 == 0 ? -5.0 : 5.0), north);
  }
  add(e0, top);
  return ring;
}

// The flip benchmarks' plan (each flip is undone) with the ring added once.
PlanModel& deletion_plan() {
  PlanModel& m = flip_plan().model;
  if (m.completed_contours.empty()) {
    m.completed_contours.push_back(west_half_ring(m));
    m.touch(ModelList::completed_contours);
  }
  return m;
}

// A press inside the ring: the boundary it falls in, the triangles left
// outside it, and the command with its regeneration.
void BM_DeleteTinInBoundary(benchmark::State& state) {
  PlanModel& m = deletion_plan();
  const double north = bench::kOriginNorth + bench::survey_extent(kSurvey) / 2.0;
  const double east = bench::kOriginEast + bench::survey_extent(kSurvey) / 4.0;
  std::size_t removed = 0;
  for (auto _ : state) {
    const std::size_t before = m.tin_triangles.size();
    const std::optional<std::size_t> target = boundary_at(m, north, east);
    if (!target) {
      state.SkipWithError("the press is in no boundary");
      break;
    }
    const std::vector<BoundaryRegion> region{BoundaryRegion(m.completed_contours[*target], 0.0)};
    DeleteTINInContourCommand command(m, triangles_outside(m.tin_triangles, region));
    command.execute();
    removed = before - m.tin_triangles.size();
    state.PauseTiming();
    command.undo();
    state.ResumeTiming();
  }
  state.counters["triangles"] = static_cast<double>(m.tin_triangles.size());
  state.counters["removed"] = static_cast<double>(removed);
}
BENCHMARK(BM_DeleteTinInBoundary)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5);

void BM_DeleteBoundary(benchmark::State& state) {
  PlanModel& m = deletion_plan();
  std::size_t removed = 0;
  for (auto _ : state) {
    DeleteSelectedContoursCommand command(m, {m.completed_contours.front()});
    command.execute();
    removed = command.removed_triangles;
    state.PauseTiming();
    command.undo();
    state.ResumeTiming();
  }
  state.counters["removed"] = static_cast<double>(removed);
}
BENCHMARK(BM_DeleteBoundary)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5);

}  // namespace

KARVEL_BENCHMARK_MAIN()
