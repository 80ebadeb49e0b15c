// The canvas after one local TIN edit on the generator's one-million-point
// survey (a TIN of about 2M triangles, contours every 0.5 m, one boundary),
// painted into a 1920 x 1080 image by the window as the editor runs it: the
// point is created through the window's history, whose automatic update
// inserts it into the TIN and patches the contours. Each insert is undone
// (and painted) outside the timing, so every iteration starts from the same
// plan.
//   BM_PaintAfterInsert      the first full paint after one insert
//   BM_PaintAfterHeightEdit  ... after a height edit of an interior vertex
//   BM_PaintAfterRemoval     ... after the deletion of an interior vertex
//   BM_PaintAfterFlip        ... after an edge flip (the edge tool's confirm)
//   BM_PaintAfterUndoInsert  ... after the undo of an insert (its TIN edit
//                            and the creation), the insert painted before
//   BM_FirstInsertAfterBuild an insert and its paint right after a
//                            whole-TIN change and its repaint
//   BM_HeightsAfterInsert/i/q  the first q height queries of the canvas after
//                            one insert, through the kept triangle index
//                            (i = 1) or with the lookup's own scans and grid
//                            (i = 0)
#include <benchmark/benchmark.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <random>
#include <utility>
#include <vector>

#include "cad_tools/point_commands.h"
#include "canvas_window.h"
#include "contouring/ui/contour_canvas_state.h"
#include "core/command_history.h"
#include "surface/triangle_index.h"
#include "surface/ui/edge_flip_tool.h"
#include "synthetic_survey.h"

namespace {

using namespace karvel;

constexpr std::size_t kSurvey = 1000000;

struct Scene : bench::CanvasWindow {
  std::mt19937_64 rng{7};

  Scene() {
    PlanModel& m = window->model;
    bench::load_surface(m, kSurvey);
    m.completed_contours.push_back({m.points[0], m.points[1], m.points[2]});
    m.touch(ModelList::completed_contours);
    canvas->fit_to_content();
    canvas->_end_interaction();
    paint();
    // The first insert builds the triangle index and the contour boxes once.
    insert();
    undo();
  }

  // A position in the middle nine tenths of the survey.
  std::pair<double, double> interior() {
    const double extent = bench::survey_extent(kSurvey);
    std::uniform_real_distribution<double> u(0.05 * extent, 0.95 * extent);
    const double e = bench::kOriginEast + u(rng);
    return {bench::kOriginNorth + u(rng), e};
  }

  void insert() {
    PlanModel& m = window->model;
    const auto [n, e] = interior();
    Point* p = m.new_point(QStringLiteral("B"), n, e, 100.0);
    window->execute_command(std::make_unique<CreatePointCommand>(m, p));
  }

  // A TIN vertex in the middle nine tenths of the survey.
  Point* interior_vertex() {
    const PlanModel& m = window->model;
    const double extent = bench::survey_extent(kSurvey);
    std::uniform_int_distribution<std::size_t> pick(0, m.tin_triangles.size() - 1);
    for (;;) {
      Point* p = m.tin_triangles[pick(rng)].a();
      const double e = p->east - bench::kOriginEast, n = p->north - bench::kOriginNorth;
      if (e > 0.05 * extent && e < 0.95 * extent && n > 0.05 * extent && n < 0.95 * extent) return p;
    }
  }

  void edit_height() {
    Point* p = interior_vertex();
    window->execute_command(std::make_unique<EditPointHeightCommand>(window->model, p, p->height + 0.7));
  }

  void remove() {
    window->execute_command(
        std::make_unique<DeleteSelectedPointsCommand>(window->model, std::vector<Point*>{interior_vertex()}));
  }

  // Flips an edge of an interior triangle whose quadrilateral is convex,
  // as the edge tool's confirm does (its neighbour found through the index).
  void flip() {
    const PlanModel& m = window->model;
    const TriangleIndex* index = canvas->hooks.triangle_index();
    auto* tool = canvas->tool_as<EdgeFlipTool>(ToolMode::edit_edge_mode);
    for (;;) {
      Point* corner = interior_vertex();
      for (TriangleIndex::Id id : index->triangles_of(corner)) {
        const TinTriangle& t1 = index->triangle(id);
        const std::size_t i1 = index->position(id);
        for (int k = 0; k < 3; ++k) {
          EdgePreview e;
          e.p1 = t1.v[k];
          e.p2 = t1.v[(k + 1) % 3];
          e.opp1 = t1.v[(k + 2) % 3];
          for (TriangleIndex::Id other : index->triangles_of(e.p1)) {
            const auto& v = index->triangle(other).v;
            if (other == id || std::count(v.begin(), v.end(), e.p2) != 1) continue;
            for (Point* q : v)
              if (q != e.p1 && q != e.p2) e.opp2 = q;
            e.i1 = i1;
            e.i2 = index->position(other);
            e.t1 = m.tin_triangles[e.i1];
            e.t2 = m.tin_triangles[e.i2];
          }
          if (!e.opp2 || !EdgeFlipTool::convex(e)) continue;
          tool->preview = e;
          tool->apply_flip();
          return;
        }
      }
    }
  }

  // Takes back the insert and what followed it, and paints the plan again.
  void undo() {
    while (!window->history.undo_stack.empty()) window->history.undo_last_action();
    window->history.redo_stack.clear();
    paint();
  }
};

Scene& scene() {
  static Scene s;
  return s;
}

void report(benchmark::State& state) {
  const PlanModel& m = scene().window->model;
  state.counters["points"] = double(m.points.size());
  state.counters["triangles"] = double(m.tin_triangles.size());
}

void BM_PaintAfterInsert(benchmark::State& state) {
  Scene& s = scene();
  for (auto _ : state) {
    state.PauseTiming();
    s.insert();
    state.ResumeTiming();
    s.paint();
    state.PauseTiming();
    s.undo();
    state.ResumeTiming();
  }
  report(state);
}
BENCHMARK(BM_PaintAfterInsert)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5)->Repetitions(3);

// The first full paint after `edit`, undone (and painted) outside the timing.
void paint_after(benchmark::State& state, void (Scene::*edit)()) {
  Scene& s = scene();
  for (auto _ : state) {
    state.PauseTiming();
    (s.*edit)();
    state.ResumeTiming();
    s.paint();
    state.PauseTiming();
    s.undo();
    state.ResumeTiming();
  }
  report(state);
}

void BM_PaintAfterHeightEdit(benchmark::State& state) {
  paint_after(state, &Scene::edit_height);
}
BENCHMARK(BM_PaintAfterHeightEdit)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5)->Repetitions(3);

void BM_PaintAfterRemoval(benchmark::State& state) {
  paint_after(state, &Scene::remove);
}
BENCHMARK(BM_PaintAfterRemoval)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5)->Repetitions(3);

void BM_PaintAfterFlip(benchmark::State& state) {
  paint_after(state, &Scene::flip);
}
BENCHMARK(BM_PaintAfterFlip)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5)->Repetitions(3);

void BM_PaintAfterUndoInsert(benchmark::State& state) {
  Scene& s = scene();
  for (auto _ : state) {
    state.PauseTiming();
    s.insert();
    s.paint();
    while (!s.window->history.undo_stack.empty()) s.window->history.undo_last_action();
    s.window->history.redo_stack.clear();
    state.ResumeTiming();
    s.paint();
  }
  report(state);
}
BENCHMARK(BM_PaintAfterUndoInsert)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5)->Repetitions(3);

// The first insert after a whole-TIN change, and its paint: the TIN list
// is announced as new (as a build or Open leaves it) and painted, outside
// the timing, as the build's own repaint; the insert then finds no
// current triangle index. The insert is undone (and painted) outside the
// timing.
void BM_FirstInsertAfterBuild(benchmark::State& state) {
  Scene& s = scene();
  for (auto _ : state) {
    state.PauseTiming();
    s.window->model.touch(ModelList::tin_triangles);
    s.paint();
    state.ResumeTiming();
    s.insert();
    s.paint();
    state.PauseTiming();
    s.undo();
    state.ResumeTiming();
  }
  report(state);
}
BENCHMARK(BM_FirstInsertAfterBuild)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3)->Repetitions(3);

// Unsets the canvas's index hook for a run without it, and puts it back.
struct IndexHook {
  IndexHook(Scene& s, bool on) : scene(s), kept(s.canvas->hooks.triangle_index) {
    if (!on) s.canvas->hooks.triangle_index = nullptr;
  }
  ~IndexHook() { scene.canvas->hooks.triangle_index = kept; }
  Scene& scene;
  std::function<const TriangleIndex*()> kept;
};

void BM_HeightsAfterInsert(benchmark::State& state) {
  Scene& s = scene();
  const IndexHook hook(s, state.range(0) != 0);
  const int queries = static_cast<int>(state.range(1));
  TinHeightLookup& heights = s.canvas->hooks.contour_state->heights;
  std::vector<std::pair<double, double>> at(static_cast<std::size_t>(queries));
  double sum = 0.0;
  for (auto _ : state) {
    state.PauseTiming();
    s.insert();
    for (auto& q : at) q = s.interior();
    state.ResumeTiming();
    for (const auto& [n, e] : at) sum += heights.interpolate_height_from_surface(n, e);
    state.PauseTiming();
    s.undo();
    state.ResumeTiming();
  }
  benchmark::DoNotOptimize(sum);
  report(state);
}
BENCHMARK(BM_HeightsAfterInsert)
    ->Args({1, 1})
    ->Args({1, 16})
    ->Args({0, 1})
    ->Args({0, 16})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(5)
    ->Repetitions(3);

}  // namespace

int main(int argc, char** argv) {
  return karvel::bench::run_canvas_benchmarks(argc, argv);
}
