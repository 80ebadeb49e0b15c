// Local TIN edits on the generator's one-million-point survey (a TIN of about
// 2M triangles, contours every 0.5 m), each with its contour patch and log
// block, run through the history and the automatic update as the editor runs
// them: a point inserted, a vertex height changed, a vertex removed, an
// insertion undone, 1,000 points deleted in a rectangle, a structural line of
// 500 points (on the ground, and as a deep trench). Each edit is undone
// outside the timing, so every iteration starts from the same plan.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <memory>
#include <random>
#include <utility>

#include "cad_tools/point_commands.h"
#include "contouring/contour_generation.h"
#include "contouring/contour_levels.h"
#include "core/command_history.h"
#include "surface/local_tin_update.h"
#include "surface/qhull_delaunay.h"
#include "surface/structural_lines.h"
#include "synthetic_survey.h"
#include "tuned_main.h"

namespace {

using namespace karvel;

constexpr std::size_t kSurvey = 1000000;

struct Plan {
  PlanModel model;
  CommandHistory history;
  std::unique_ptr<LocalTinUpdater> updater;
  std::mt19937_64 rng{7};
};

Plan& plan() {
  static std::unique_ptr<Plan> p;
  if (!p) {
    p = std::make_unique<Plan>();
    PlanModel& m = p->model;
    bench::load_surface(m, kSurvey);
    m.completed_contours.push_back({m.points[0], m.points[1], m.points[2]});
    LocalTinServices services;
    Plan* raw = p.get();
    services.execute = [raw](CommandPtr c) { return raw->history.execute_command(std::move(c)); };
    services.canvas_exists = [] { return true; };
    p->updater = std::make_unique<LocalTinUpdater>(m, services);
    p->history.after_execute = [raw](Command& c) { raw->updater->after_command(c); };
    // Build the index and the contour boxes before timing anything.
    p->updater->state()->index.sync(m);
    p->updater->state()->boxes.sync(m);
  }
  return *p;
}

// A position in the middle nine tenths of the survey.
Vec2 interior_position(Plan& p) {
  const double extent = bench::survey_extent(kSurvey);
  std::uniform_real_distribution<double> u(0.05 * extent, 0.95 * extent);
  const double e = bench::kOriginEast + u(p.rng);
  const double n = bench::kOriginNorth + u(p.rng);
  return {e, n};
}

// A TIN vertex near a random interior position.
Point* interior_vertex(Plan& p) {
  const Vec2 at = interior_position(p);
  TriangleIndex& index = p.updater->state()->index;
  index.sync(p.model);
  TriangleIndex::Id id = 0;
  if (!index.locate(at.x, at.y, id)) return nullptr;
  return index.triangle(id).a();
}

void undo_all(Plan& p, std::size_t depth) {
  while (p.history.undo_stack.size() > depth) p.history.undo_last_action();
  p.history.redo_stack.clear();
}

void BM_InsertPoint(benchmark::State& state) {
  Plan& p = plan();
  const std::size_t depth = p.history.undo_stack.size();
  for (auto _ : state) {
    const Vec2 at = interior_position(p);
    Point* pt = p.model.new_point(QStringLiteral("B"), at.y, at.x, 100.0);
    p.history.execute_command(std::make_unique<CreatePointCommand>(p.model, pt));
    state.PauseTiming();
    undo_all(p, depth);
    state.ResumeTiming();
  }
  // What 1,000 inserts leave in the undo history.
  const auto before = mallinfo2();
  for (int i = 0; i < 1000; ++i) {
    const Vec2 at = interior_position(p);
    p.history.execute_command(
        std::make_unique<CreatePointCommand>(p.model, p.model.new_point(QStringLiteral("B"), at.y, at.x, 100.0)));
  }
  const auto after = mallinfo2();
  const double grown =
      static_cast<double>(after.uordblks + after.hblkhd) - static_cast<double>(before.uordblks + before.hblkhd);
  undo_all(p, depth);
  state.counters["undo_MB_per_1000"] = grown / 1e6;
  state.counters["triangles"] = static_cast<double>(p.model.tin_triangles.size());
}
BENCHMARK(BM_InsertPoint)->Unit(benchmark::kMillisecond)->Iterations(60);

// Building the triangle index whole, as the first local edit (or flip)
// after a whole-TIN change does: arg 0 the cells, which an insert inside a
// triangle and a flip need; arg 1 also the vertex lists, made on the first
// question about a vertex (a removal, a height edit, an undo); arg 2 the
// cells on one thread.
void BM_TriangleIndexBuild(benchmark::State& state) {
  Plan& p = plan();
  Point* vertex = p.model.tin_triangles[p.model.tin_triangles.size() / 2].a();
  for (auto _ : state) {
    state.PauseTiming();
    auto index = std::make_unique<TriangleIndex>();
    state.ResumeTiming();
    index->sync(p.model, state.range(0) == 2 ? 1 : 0);
    if (state.range(0) == 1) benchmark::DoNotOptimize(index->triangles_of(vertex).size());
    benchmark::DoNotOptimize(index->size());
    state.PauseTiming();
    index.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_TriangleIndexBuild)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->Iterations(3)->Repetitions(3);

// Times one command on a random interior vertex, undone outside the timing.
template <typename MakeCommand>
void time_vertex_edit(benchmark::State& state, MakeCommand make) {
  Plan& p = plan();
  const std::size_t depth = p.history.undo_stack.size();
  for (auto _ : state) {
    state.PauseTiming();
    Point* v = interior_vertex(p);
    state.ResumeTiming();
    if (v) p.history.execute_command(make(p.model, v));
    state.PauseTiming();
    undo_all(p, depth);
    state.ResumeTiming();
  }
}

void BM_EditHeight(benchmark::State& state) {
  time_vertex_edit(
      state, [](PlanModel& m, Point* v) { return std::make_unique<EditPointHeightCommand>(m, v, v->height + 1.37); });
}
BENCHMARK(BM_EditHeight)->Unit(benchmark::kMillisecond)->Iterations(60);

void BM_RemovePoint(benchmark::State& state) {
  time_vertex_edit(state, [](PlanModel& m, Point* v) {
    return std::make_unique<DeleteSelectedPointsCommand>(m, std::vector<Point*>{v});
  });
}
BENCHMARK(BM_RemovePoint)->Unit(benchmark::kMillisecond)->Iterations(60);

void BM_UndoInsert(benchmark::State& state) {
  Plan& p = plan();
  const std::size_t depth = p.history.undo_stack.size();
  for (auto _ : state) {
    state.PauseTiming();
    const Vec2 at = interior_position(p);
    p.history.execute_command(
        std::make_unique<CreatePointCommand>(p.model, p.model.new_point(QStringLiteral("B"), at.y, at.x, 100.0)));
    state.ResumeTiming();
    p.history.undo_last_action();  // the local insertion
    state.PauseTiming();
    undo_all(p, depth);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_UndoInsert)->Unit(benchmark::kMillisecond)->Iterations(60);

// The points of a square around a random interior position, grown until it
// holds 1,000 points (the survey is uniform: about 95 m a side).
std::vector<Point*> thousand_points(Plan& p) {
  const Vec2 c = interior_position(p);
  const double half =
      0.5 * std::sqrt(1000.0 / (static_cast<double>(kSurvey) / std::pow(bench::survey_extent(kSurvey), 2)));
  std::vector<Point*> inside;
  for (Point* pt : p.model.points) {
    if (std::abs(pt->east - c.x) <= half && std::abs(pt->north - c.y) <= half) inside.push_back(pt);
  }
  return inside;
}

void BM_RemoveRect1000(benchmark::State& state) {
  Plan& p = plan();
  const std::size_t depth = p.history.undo_stack.size();
  std::size_t removed = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<Point*> inside = thousand_points(p);
    removed = inside.size();
    state.ResumeTiming();
    p.history.execute_command(std::make_unique<DeletePointsInRectCommand>(p.model, std::move(inside)));
    state.PauseTiming();
    undo_all(p, depth);
    state.ResumeTiming();
  }
  state.counters["points"] = static_cast<double>(removed);
}
BENCHMARK(BM_RemoveRect1000)->Unit(benchmark::kMillisecond)->Iterations(10);

// A structural line about 1,000 m long (500 points at the 2 m spacing of
// 1:1000) from a random interior position eastwards or westwards, its two
// ends at the given heights; undone outside the timing, or, with
// `time_undo`, made outside it and undone entry by entry inside it.
template <typename EndHeights>
void time_structural_line(benchmark::State& state, EndHeights end_heights, bool time_undo = false) {
  Plan& p = plan();
  const std::size_t depth = p.history.undo_stack.size();
  std::size_t generated = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const Vec2 a = interior_position(p);
    const double extent = bench::survey_extent(kSurvey);
    const double dir = a.x - bench::kOriginEast < extent / 2 ? 1.0 : -1.0;
    const Vec2 b{a.x + dir * 1001.0, a.y};
    const auto [ha, hb] = end_heights(a, b);
    Point* from = p.model.new_point(QStringLiteral("SA"), a.y, a.x, ha);
    Point* to = p.model.new_point(QStringLiteral("SB"), b.y, b.x, hb);
    auto rec = make_structural_line(p.model, {from, to});
    generated = rec ? rec->generated.size() : 0;
    if (!time_undo) state.ResumeTiming();
    if (rec) p.history.execute_command(std::make_unique<CreateStructuralLineCommand>(p.model, std::move(*rec)));
    if (time_undo) {
      state.ResumeTiming();
    } else {
      state.PauseTiming();
    }
    undo_all(p, depth);
    if (!time_undo) state.ResumeTiming();
  }
  state.counters["points"] = static_cast<double>(generated);
  state.counters["levels"] = static_cast<double>(p.model.elevation_contours.size());
  state.counters["builds"] = p.updater->state()->index.builds();
}

// The terrain's height at a position, as a surveyed end of the line has it.
double ground_height(Vec2 at) {
  const double scale = 1000.0 / bench::survey_extent(kSurvey);
  return bench::terrain_height((at.x - bench::kOriginEast) * scale, (at.y - bench::kOriginNorth) * scale);
}

// Both ends surveyed on the ground, as a break line along a ridge or a ditch is.
void BM_StructuralLine500(benchmark::State& state) {
  time_structural_line(state, [](Vec2 a, Vec2 b) { return std::pair{ground_height(a), ground_height(b)}; });
}
BENCHMARK(BM_StructuralLine500)->Unit(benchmark::kMillisecond)->Iterations(5);

// The same line undone entry by entry, as Edit > Undo takes it back.
void BM_StructuralLine500Undo(benchmark::State& state) {
  time_structural_line(
      state,
      [](Vec2 a, Vec2 b) {
        return std::pair{ground_height(a), ground_height(b)};
      },
      true);
}
BENCHMARK(BM_StructuralLine500Undo)->Unit(benchmark::kMillisecond)->Iterations(5);

// A stress case: the ends at 50 and 60 m, about 100 m below the ground, so
// the line cuts a trench through some 250 contour levels (most of them new).
void BM_StructuralLineTrench500(benchmark::State& state) {
  time_structural_line(state, [](Vec2, Vec2) { return std::pair{50.0, 60.0}; });
}
BENCHMARK(BM_StructuralLineTrench500)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

KARVEL_BENCHMARK_MAIN()
