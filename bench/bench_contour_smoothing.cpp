// The contour segment smoothing tool on the generator's one-million-point
// survey (a TIN of about 2M triangles, contours every 0.5 m, 2 Chaikin
// passes) in a 1920 x 1080 canvas: the hit test with its index built, the
// index build, one preview update on a mouse move, an arc applied to a
// 10,000-vertex polyline (command and repaint request included) and a chain
// search in a level of 1,000 polylines.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QMouseEvent>
#include <algorithm>
#include <cmath>
#include <memory>
#include <random>

#include "canvas_window.h"
#include "contouring/contour_hit_index.h"
#include "contouring/segment_smoothing.h"
#include "contouring/ui/contour_smoothing_tool.h"
#include "core/memory_tuning.h"
#include "gui/app_context.h"
#include "synthetic_survey.h"

namespace {

using namespace karvel;

constexpr std::size_t kSurvey = 1000000;
constexpr int kPasses = 2;

struct Plan {
  bench::CanvasWindow w;
  std::vector<QPoint> cursors;  // screen positions over the canvas
  PlanModel& model() { return w.window->model; }
  ContourSmoothingTool& tool() {
    return *w.canvas->tool_as<ContourSmoothingTool>(ToolMode::smooth_contour_segment_mode);
  }
};

// Dropped before the application ends: the window needs it.
std::unique_ptr<Plan>& plan_slot() {
  static std::unique_ptr<Plan> p;
  return p;
}

Plan& plan() {
  std::unique_ptr<Plan>& p = plan_slot();
  if (!p) {
    p = std::make_unique<Plan>();
    PlanModel& m = p->model();
    bench::load_surface(m, kSurvey);
    std::mt19937_64 rng(3);
    std::uniform_int_distribution<int> x(0, 1919), y(0, 1079);
    for (int i = 0; i < 1024; ++i) p->cursors.emplace_back(x(rng), y(rng));
  }
  return *p;
}

void set_zoom(Plan& p, double zoom) {
  p.w.canvas->zoom_factor = zoom;
  p.w.canvas->offset_x = 0.0;
  p.w.canvas->offset_y = 0.0;
}

// The hit test at a cursor position, the index built (the whole survey in
// view, and zoomed 20 times).
void BM_HitTestWarm(benchmark::State& state) {
  Plan& p = plan();
  set_zoom(p, static_cast<double>(state.range(0)));
  p.tool().hit_at(p.cursors[0]);
  std::size_t i = 0, hits = 0;
  for (auto _ : state) {
    const auto hit = p.tool().hit_at(p.cursors[i++ % p.cursors.size()]);
    hits += hit ? 1 : 0;
    benchmark::DoNotOptimize(hit);
  }
  state.counters["hit_share"] = static_cast<double>(hits) / static_cast<double>(std::max<std::size_t>(i, 1));
  set_zoom(p, 1.0);
}
BENCHMARK(BM_HitTestWarm)->Arg(1)->Arg(20)->Unit(benchmark::kMicrosecond)->UseRealTime();

// Smoothing every polyline and laying the grid: once per contour revision
// and pass count.
void BM_HitIndexBuild(benchmark::State& state) {
  Plan& p = plan();
  std::size_t segments = 0, polylines = 0;
  for (auto _ : state) {
    const ContourHitIndex index(p.model().elevation_contours, kPasses);
    segments = index.segment_count();
    polylines = index.polyline_count();
    benchmark::DoNotOptimize(segments);
  }
  state.counters["smoothed_segments"] = static_cast<double>(segments);
  state.counters["polylines"] = static_cast<double>(polylines);
}
BENCHMARK(BM_HitIndexBuild)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5)->Repetitions(3);

// A mouse move through the canvas while A is picked: the rubber line's hit
// test, the read-out and the repaint request.
void BM_PreviewMove(benchmark::State& state) {
  Plan& p = plan();
  set_zoom(p, 1.0);
  DrawingWidget& canvas = *p.w.canvas;
  start_contour_smoothing(canvas);
  for (const QPoint& at : p.cursors)
    if (p.tool().hit_at(at)) {
      QMouseEvent press(QEvent::MouseButtonPress, at, canvas.mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                        Qt::NoModifier);
      QApplication::sendEvent(&canvas, &press);
      break;
    }
  if (p.tool().picks().size() != 1) state.SkipWithError("no contour under any cursor");
  std::size_t i = 0;
  for (auto _ : state) {
    const QPoint at = p.cursors[i++ % p.cursors.size()];
    QMouseEvent move(QEvent::MouseMove, at, canvas.mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(&canvas, &move);
  }
  p.tool().stop();
}
BENCHMARK(BM_PreviewMove)->Unit(benchmark::kMicrosecond)->UseRealTime();

// An arc applied to a 10,000-vertex polyline that lies among the other
// polylines of a middle level: smoothing, splice, the removal test over the
// level, the command through the window's history and its repaint request.
// Each application is undone outside the timing.
void BM_ApplySegment(benchmark::State& state) {
  Plan& p = plan();
  PlanModel& m = p.model();
  const double extent = bench::survey_extent(kSurvey);
  const int level = static_cast<int>(m.elevation_contours.size() / 2);
  auto& lines = m.elevation_contours[static_cast<std::size_t>(level)].polylines;
  Polyline wave;
  for (int i = 0; i < 10000; ++i) {
    const double t = static_cast<double>(i) / 9999.0;
    wave.push_back({bench::kOriginEast + 0.1 * extent + 0.8 * extent * t,
                    bench::kOriginNorth + 0.5 * extent + 40.0 * std::sin(t * 60.0)});
  }
  lines.push_back(wave);
  m.touch(ModelList::elevation_contours);
  const int index = static_cast<int>(lines.size() - 1);
  const Polyline drawn = smoothed_or_stored(wave, kPasses);
  const ContourPick a{level, index, drawn[drawn.size() / 3]};
  const ContourPick b{level, index, drawn[drawn.size() / 2]};
  const Vec2 h{(a.snap.x + b.snap.x) / 2.0, (a.snap.y + b.snap.y) / 2.0 + 100.0};
  AppContext& ctx = p.w.window->context();
  for (auto _ : state) {
    SegmentSmoothing change = plan_segment_smoothing(m, a, b, h, kPasses);
    if (!ctx.execute_command(std::move(change.command))) state.SkipWithError("the command did not run");
    state.PauseTiming();
    ctx.undo_last_action();
    state.ResumeTiming();
  }
  state.counters["level_polylines"] = static_cast<double>(lines.size());
  lines.pop_back();
  m.touch(ModelList::elevation_contours);
}
BENCHMARK(BM_ApplySegment)->Unit(benchmark::kMillisecond)->UseRealTime();

// A level of 1,000 pieces of one line along a half circle of 30 km (the
// chain tolerance is then 19 m, less than a piece), shuffled and every other
// one reversed, ends 0.2 m apart: the chain from the first piece to the last.
void BM_MergeChain(benchmark::State& state) {
  constexpr int kPieces = 1000, kSteps = 10;
  constexpr double kPi = 3.14159265358979323846;
  const double radius = 30000.0 / kPi;
  std::mt19937_64 rng(5);
  std::normal_distribution<double> noise(0.0, 0.3);
  const auto along = [&](int i) {
    const double a = kPi * static_cast<double>(i) / (kPieces * kSteps);
    return Vec2{radius * std::cos(a), radius * std::sin(a)};
  };
  std::vector<Polyline> pieces(kPieces);
  for (int j = 0; j < kPieces; ++j) {
    const Vec2 start = along(j * kSteps);
    pieces[static_cast<std::size_t>(j)].push_back({start.x + 0.2, start.y});
    for (int k = 1; k < kSteps; ++k) {
      const Vec2 p = along(j * kSteps + k);
      pieces[static_cast<std::size_t>(j)].push_back({p.x + noise(rng), p.y + noise(rng)});
    }
    pieces[static_cast<std::size_t>(j)].push_back(along((j + 1) * kSteps));
  }
  for (std::size_t i = 0; i < pieces.size(); i += 2) std::reverse(pieces[i].begin(), pieces[i].end());
  std::vector<int> order(pieces.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = static_cast<int>(i);
  std::shuffle(order.begin(), order.end(), rng);
  std::vector<Polyline> level(pieces.size());
  for (std::size_t i = 0; i < order.size(); ++i) level[static_cast<std::size_t>(order[i])] = pieces[i];
  std::size_t merged = 0;
  for (auto _ : state) {
    const auto chain = merge_contour_chain(level, order.front(), order.back());
    merged = chain ? chain->members.size() : 0;
    benchmark::DoNotOptimize(chain);
  }
  if (merged != pieces.size()) state.SkipWithError("the chain did not take every piece");
  state.counters["tolerance_m"] = chain_tolerance(level);
}
BENCHMARK(BM_MergeChain)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  karvel::tune_allocator();
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  plan_slot().reset();
  return 0;
}
