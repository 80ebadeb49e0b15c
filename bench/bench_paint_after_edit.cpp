// The canvas after one local TIN edit on the generator's one-million-point
// survey (a TIN of about 2M triangles, contours every 0.5 m, one boundary),
// painted into a 1920 x 1080 image by the window as the editor runs it: the
// point is created through the window's history, whose automatic update
// inserts it into the TIN and patches the contours. Each insert is undone
// (and painted) outside the timing, so every iteration starts from the same
// plan.
//   BM_PaintAfterInsert      the first full paint after one insert
//   BM_HeightsAfterInsert/i/q  the first q height queries of the canvas after
//                            one insert, through the kept triangle index
//                            (i = 1) or with the lookup's own scans and grid
//                            (i = 0)
#include <benchmark/benchmark.h>

#include <functional>
#include <memory>
#include <random>
#include <utility>
#include <vector>

#include "cad_tools/point_commands.h"
#include "canvas_window.h"
#include "contouring/ui/contour_canvas_state.h"
#include "core/command_history.h"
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
