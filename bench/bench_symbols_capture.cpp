// Area-symbol capture and picking, engine only.
//   BM_TalusPlacement  the circles of a talus area of 1 km² (a 1000 m square
//                      outline of 200 vertices) at 1:1000
//   BM_PickArea        one click against 1,000 areas of 200 vertices each,
//                      outlines through survey points of a 100k-point
//                      survey; the click lies inside no area and near no
//                      edge, so the edge test and the containment test both
//                      run over every area
#include <benchmark/benchmark.h>

#include <QRandomGenerator>
#include <cmath>

#include "symbols/area_pickers.h"
#include "symbols/talus_circles.h"
#include "synthetic_survey.h"
#include "tuned_main.h"

namespace {

using namespace karvel;

void BM_TalusPlacement(benchmark::State& state) {
  PlanModel model;
  model.survey_scale = QStringLiteral("1000");
  std::vector<Point*> outline;
  // 50 vertices a side, counter-clockwise.
  const auto add = [&](double e, double n) {
    outline.push_back(model.new_point(QString::number(outline.size()), n, e, 0.0));
  };
  for (int i = 0; i < 50; ++i) add(20.0 * i, 0.0);
  for (int i = 0; i < 50; ++i) add(1000.0, 20.0 * i);
  for (int i = 0; i < 50; ++i) add(1000.0 - 20.0 * i, 1000.0);
  for (int i = 0; i < 50; ++i) add(0.0, 1000.0 - 20.0 * i);
  QRandomGenerator random(1);
  std::size_t circles = 0;
  for (auto _ : state) {
    const TalusPlacement placed = place_talus_circles(outline, model.scale_factor(), random);
    circles = placed.circles.size();
    benchmark::DoNotOptimize(placed.circles.data());
  }
  state.counters["circles"] = static_cast<double>(circles);
}
BENCHMARK(BM_TalusPlacement)->Unit(benchmark::kMillisecond);

void BM_PickArea(benchmark::State& state) {
  PlanModel model;
  bench::load_into(model, bench::make_survey(100000, 42));
  // Outlines of 200 survey points each, taken from the 5 × 5 cells of a
  // 100 × 100 grid around each of 40 × 25 centres over the survey.
  const double extent = bench::survey_extent(100000);
  std::vector<AreaSymbol>& areas = model.areas(AreaKind::forest);
  std::vector<std::vector<Point*>> by_cell(100 * 100);
  for (Point* p : model.points) {
    const auto cx = static_cast<std::size_t>(std::clamp((p->east - bench::kOriginEast) / extent * 100, 0.0, 99.0));
    const auto cy = static_cast<std::size_t>(std::clamp((p->north - bench::kOriginNorth) / extent * 100, 0.0, 99.0));
    by_cell[cy * 100 + cx].push_back(p);
  }
  for (int gy = 0; gy < 25; ++gy)
    for (int gx = 0; gx < 40; ++gx) {
      AreaSymbol a;
      // 200 points from the cells around the centre cell, in cell order.
      const int cx = 2 + gx * 96 / 40, cy = 2 + gy * 96 / 25;
      for (int dy = -2; dy <= 2 && a.contour.size() < 200; ++dy)
        for (int dx = -2; dx <= 2 && a.contour.size() < 200; ++dx)
          for (Point* p : by_cell[static_cast<std::size_t>((cy + dy) * 100 + cx + dx)]) {
            if (a.contour.size() == 200) break;
            a.contour.push_back(p);
          }
      areas.push_back(std::move(a));
    }
  // The point-bounds view of a 1920 × 1080 canvas.
  double min_e = model.points[0]->east, min_n = model.points[0]->north, max_e = min_e, max_n = min_n;
  for (const Point* p : model.points) {
    min_e = std::min(min_e, p->east);
    max_e = std::max(max_e, p->east);
    min_n = std::min(min_n, p->north);
    max_n = std::max(max_n, p->north);
  }
  const double scale = std::min((1920 - 100) / (max_e - min_e), (1080 - 100) / (max_n - min_n));
  const PickView view{scale, min_e, min_n, 50.0, 1080 - 50.0};
  // Outside the survey's box: no edge near, no outline holding it.
  const AreaClick click{{5.0, 5.0}, Vec2{min_e - 100.0, max_n + 100.0}};
  std::size_t vertices = 0;
  for (const AreaSymbol& a : areas) vertices += a.contour.size();
  for (auto _ : state) benchmark::DoNotOptimize(pick_area(model, AreaKind::forest, view, click));
  state.counters["areas"] = static_cast<double>(areas.size());
  state.counters["vertices"] = static_cast<double>(vertices);
}
BENCHMARK(BM_PickArea)->Unit(benchmark::kMillisecond);

}  // namespace

KARVEL_BENCHMARK_MAIN()
