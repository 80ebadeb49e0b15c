// Area-symbol benchmarks.
//   BM_BuildPatterns/N     the fourteen pattern builders on one outline of N
//                          vertices spanning 1 km x 1 km at 1:500
//   BM_PaintAreaSymbols/Z  the area-symbol steps of a paint at rest (caches
//                          warm) on a 1920 x 1080 image: a 200 x 200 m area of
//                          each of the seventeen kinds at 1:500 over the
//                          100k-point survey with its contours; Z = 1 shows
//                          the whole plan, Z = 4 a sixteenth of it
#include <benchmark/benchmark.h>

#include <QPainter>
#include <cmath>

#include "canvas_window.h"
#include "core/app_paths.h"
#include "core/plan_model.h"
#include "symbols/area_patterns.h"
#include "symbols/pattern_files.h"
#include "symbols/pattern_shapes.h"
#include "symbols/ui/area_symbol_paint.h"
#include "synthetic_survey.h"

namespace {

using namespace karvel;

// A square of `side` metres traced by `n` vertices, each pushed in or out
// by up to 2 m, so that rows cross many short edges.
Polyline wavy_square(std::size_t n, double side) {
  Polyline out;
  out.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    const double t = 4.0 * static_cast<double>(i) / static_cast<double>(n);
    const int edge = static_cast<int>(t);
    const double f = (t - edge) * side;
    const double wobble = 2.0 * std::sin(static_cast<double>(i) * 1.7);
    switch (edge) {
      case 0:
        out.push_back({f, wobble});
        break;
      case 1:
        out.push_back({side + wobble, f});
        break;
      case 2:
        out.push_back({side - f, side + wobble});
        break;
      default:
        out.push_back({wobble, side - f});
        break;
    }
  }
  return out;
}

void BM_BuildPatterns(benchmark::State& state) {
  const Polyline outline = wavy_square(static_cast<std::size_t>(state.range(0)), 1000.0);
  const ReedTuft tuft{Polyline(kReedBlade1.begin(), kReedBlade1.end()),
                      Polyline(kReedBlade2.begin(), kReedBlade2.end()),
                      Polyline(kReedBlade3.begin(), kReedBlade3.end())};
  const double k = 0.5;
  std::size_t primitives = 0;
  for (auto _ : state) {
    primitives = 0;
    for (int i = 0; i < kAreaKindCount; ++i) {
      const AreaKind kind = static_cast<AreaKind>(i);
      if (!has_pattern_builder(kind)) continue;
      const SymbolGeometry g = build_area_pattern(kind, outline, k, tuft);
      primitives += g.trees.size() + g.strokes.size() + g.lines.size() + 3 * g.reed_tufts.size() + g.circles.size() +
                    g.triangles.size() + g.smooth_contour.size();
      benchmark::DoNotOptimize(g);
    }
  }
  state.counters["primitives"] = static_cast<double>(primitives);
}
BENCHMARK(BM_BuildPatterns)->Arg(500)->Arg(5000)->Unit(benchmark::kMillisecond)->MinTime(2.0);

struct SymbolScene : bench::CanvasWindow {
  SymbolScene() {
    PlanModel& m = window->model;
    bench::load_surface(m, 100000);
    m.survey_scale = QStringLiteral("500");
    const double e0 = bench::kOriginEast, n0 = bench::kOriginNorth;
    for (int i = 0; i < kAreaKindCount; ++i) {
      const double e = e0 + 200.0 * (i % 5), n = n0 + 200.0 * (i / 5);
      std::vector<Point*> outline;
      for (const auto& [de, dn] : {std::pair{0.0, 0.0}, {200.0, 0.0}, {200.0, 200.0}, {0.0, 200.0}}) {
        Point* p = m.new_point(QStringLiteral("A%1_%2").arg(i).arg(outline.size()), n + dn, e + de, 0.0);
        m.points.push_back(p);
        outline.push_back(p);
      }
      AreaSymbol area{outline, {}};
      if (static_cast<AreaKind>(i) == AreaKind::talus)
        for (int c = 0; c < 400; ++c) area.circles.push_back({e + 10.0 * (c % 20) + 5, n + 10.0 * (c / 20) + 5, 0.3});
      m.areas(static_cast<AreaKind>(i)).push_back(area);
    }
    m.touch(ModelList::points);
    m.touch(ModelList::area_symbols);
    // The pattern files the build copies beside the program.
    AppPaths::set_program_dir(QCoreApplication::applicationDirPath() + QStringLiteral("/.."));
    install_area_symbol_drawing(*canvas);
    canvas->fit_to_content();
    paint();  // builds the symbol caches
  }

  // The seventeen steps in the paint's order.
  void paint_symbols() {
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing, true);
    const SceneState s = canvas->_build_scene_state();
    const PaintContext ctx{
        painter, s, false, false, canvas->app().model().survey_scale_value(), canvas->_get_points_bounds()};
    for (AreaKind kind :
         {AreaKind::landslide, AreaKind::forest, AreaKind::sparse_forest, AreaKind::forest_regrowth, AreaKind::windfall,
          AreaKind::clearcut, AreaKind::grass, AreaKind::tall_grass, AreaKind::reed, AreaKind::bush, AreaKind::stone,
          AreaKind::gravel, AreaKind::boulder, AreaKind::talus, AreaKind::lawn, AreaKind::garden, AreaKind::bog}) {
      painter.save();
      canvas->hooks.area_symbol(kind)(ctx);
      painter.restore();
    }
    benchmark::DoNotOptimize(image.constBits());
  }

  // Zoom by `z` about the middle of the plan.
  void zoom(double z) {
    canvas->zoom_factor = 1.0;
    canvas->offset_x = canvas->offset_y = 0.0;
    const SceneState base = canvas->_build_scene_state();
    const double ce = (base.min_east + base.max_east) / 2, cn = (base.min_north + base.max_north) / 2;
    canvas->zoom_factor = z;
    canvas->offset_x = image.width() / 2.0 - base.padding - (ce - base.min_east) * base.scale * z;
    canvas->offset_y = image.height() / 2.0 - base.padding - (cn - base.min_north) * base.scale * z;
  }
};

void BM_PaintAreaSymbols(benchmark::State& state) {
  static SymbolScene scene;
  // Without them the scene has no reed tufts and no boulders: a lighter
  // paint than the editor's, which no figure should be taken from.
  if (!load_reed_pattern() || !load_boulder_pattern()) {
    state.SkipWithError("the pattern files are not beside the program");
    return;
  }
  scene.zoom(static_cast<double>(state.range(0)));
  scene.paint_symbols();
  for (auto _ : state) scene.paint_symbols();
}
BENCHMARK(BM_PaintAreaSymbols)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

int main(int argc, char** argv) {
  return karvel::bench::run_canvas_benchmarks(argc, argv);
}
