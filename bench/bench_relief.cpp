// Relief hachures and their drawing.
//   BM_CliffStrokes/N  the cliff strokes between an upper and a lower edge of
//                      N vertices each at 1:500 (a sample every metre): two
//                      wavy lines about 1.5 m a vertex, the lower 6 m south
//   BM_SlopeStrokes/N  the fortified slope's strokes and dots on the same
//                      edges
//   BM_PaintRelief/1   a full paint of a 1920 x 1080 view at rest showing
//                      1,000 relief symbols (250 of each kind, 20 m edges at
//                      1:100, a stroke every 0.2 m: about 100,000 strokes)
//   BM_PaintRelief/0   the same paint with Symbols off
#include <benchmark/benchmark.h>

#include <QAction>
#include <cmath>
#include <vector>

#include "canvas_window.h"
#include "core/records.h"
#include "symbols/relief_commands.h"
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

struct ReliefScene : bench::CanvasWindow {
  std::size_t strokes = 0;

  ReliefScene() {
    PlanModel& m = window->model;
    m.project_name = QStringLiteral("bench");
    m.survey_scale = QStringLiteral("100");
    const double k = m.scale_factor();
    for (int i = 0; i < 1000; ++i) {
      const double e = 25.0 * (i % 40), n = 24.0 * (i / 40);
      auto point = [&](double de, double dn) {
        Point* p = m.new_point(QStringLiteral("R%1_%2").arg(i).arg(de + dn), n + dn, e + de, 0.0);
        m.points.push_back(p);
        return p;
      };
      const std::vector<Point*> upper{point(0, 20), point(20, 20)};
      const std::vector<Point*> lower{point(0, 4), point(20, 2)};
      const ReliefKind kind = kReliefKinds[static_cast<std::size_t>(i % kReliefKindCount)];
      std::optional<ReliefSymbol> s = make_relief_symbol(kind, upper, lower, k);
      strokes += s->strokes.size();
      m.relief(kind).push_back(std::move(*s));
    }
    m.touch(ModelList::points);
    m.touch(ModelList::relief_symbols);
    canvas->fit_to_content();  // the window has installed the relief drawing
    paint();                   // the point layer's raster
  }
};

// Arg 1: the paint; arg 0: the same paint with Symbols off, the part that
// is not relief.
void BM_PaintRelief(benchmark::State& state) {
  static ReliefScene scene;
  QAction* symbols = scene.window->findChild<QAction*>(QStringLiteral("action_symbols"));
  symbols->setChecked(state.range(0) != 0);
  scene.paint();
  for (auto _ : state) scene.paint();
  state.counters["strokes"] = static_cast<double>(scene.strokes);
  symbols->setChecked(true);
}
BENCHMARK(BM_PaintRelief)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

int main(int argc, char** argv) {
  return karvel::bench::run_canvas_benchmarks(argc, argv);
}
