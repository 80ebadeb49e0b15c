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
//   BM_DeleteSymbolClick  one left click of the delete-symbol tool that hits
//                      nothing, on the 100k-point survey with 1,000 symbols
//                      of each of the 21 kinds (outlines and edges through
//                      survey points of 20 m cells, hachures computed at
//                      1:1000), the click 150 m or more from every symbol:
//                      every kind's picker runs over its whole list
#include <benchmark/benchmark.h>

#include <QAction>
#include <algorithm>
#include <cmath>
#include <vector>

#include "canvas_window.h"
#include "core/records.h"
#include "symbols/relief_commands.h"
#include "symbols/relief_strokes.h"
#include "symbols/ui/delete_symbol_tool.h"
#include "synthetic_survey.h"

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

// The survey's points by 20 m cells, the cells whose centre lies at least
// `clear` metres from the survey's centre.
std::vector<std::vector<Point*>> cells_away_from_centre(const PlanModel& model, double extent, double clear) {
  constexpr double kCell = 20.0;
  const auto per_side = static_cast<std::size_t>(std::ceil(extent / kCell));
  std::vector<std::vector<Point*>> grid(per_side * per_side);
  for (Point* p : model.points) {
    const auto cx = std::min(per_side - 1, static_cast<std::size_t>((p->east - bench::kOriginEast) / kCell));
    const auto cy = std::min(per_side - 1, static_cast<std::size_t>((p->north - bench::kOriginNorth) / kCell));
    grid[cy * per_side + cx].push_back(p);
  }
  std::vector<std::vector<Point*>> cells;
  for (std::size_t i = 0; i < grid.size(); ++i) {
    const double e = (static_cast<double>(i % per_side) + 0.5) * kCell - extent / 2;
    const double n = (static_cast<double>(i / per_side) + 0.5) * kCell - extent / 2;
    if (std::hypot(e, n) >= clear && grid[i].size() >= 6) cells.push_back(std::move(grid[i]));
  }
  return cells;
}

// An outline of the cell's points, in turn around their centre.
std::vector<Point*> outline_of(std::vector<Point*> cell) {
  double e = 0, n = 0;
  for (const Point* p : cell) e += p->east, n += p->north;
  e /= static_cast<double>(cell.size());
  n /= static_cast<double>(cell.size());
  std::sort(cell.begin(), cell.end(), [e, n](const Point* a, const Point* b) {
    return std::atan2(a->north - n, a->east - e) < std::atan2(b->north - n, b->east - e);
  });
  cell.resize(std::min<std::size_t>(cell.size(), 8));
  return cell;
}

// The cell's three northmost points as the upper edge and its three
// southmost as the lower, each west to east, with the kind's marks.
ReliefSymbol relief_of(std::vector<Point*> cell, ReliefKind kind) {
  std::sort(cell.begin(), cell.end(), [](const Point* a, const Point* b) { return a->north > b->north; });
  ReliefSymbol s;
  s.upper.assign(cell.begin(), cell.begin() + 3);
  s.lower.assign(cell.end() - 3, cell.end());
  const auto west_to_east = [](const Point* a, const Point* b) { return a->east < b->east; };
  std::sort(s.upper.begin(), s.upper.end(), west_to_east);
  std::sort(s.lower.begin(), s.lower.end(), west_to_east);
  const auto coords = [](const std::vector<Point*>& edge) {
    std::vector<Vec2> out;
    for (const Point* p : edge) out.push_back({p->east, p->north});
    return out;
  };
  std::optional<ReliefMarks> marks;
  switch (kind) {
    case ReliefKind::cliff:
      marks = cliff_marks(coords(s.upper), coords(s.lower), 1.0);
      break;
    case ReliefKind::rock:
      marks = rock_marks(coords(s.upper), coords(s.lower), 1.0);
      break;
    case ReliefKind::slope:
    case ReliefKind::slope_fortified:
      marks = slope_marks(coords(s.upper), coords(s.lower), 1.0, kind == ReliefKind::slope_fortified);
      break;
  }
  if (marks) {
    s.strokes = std::move(marks->strokes);
    s.circles = std::move(marks->circles);
  }
  return s;
}

void BM_DeleteSymbolClick(benchmark::State& state) {
  constexpr std::size_t kPoints = 100000, kPerKind = 1000;
  static bench::CanvasWindow* scene = [] {
    auto* w = new bench::CanvasWindow;
    PlanModel& model = w->window->model;
    bench::load_into(model, bench::make_survey(kPoints, 42));
    const std::vector<std::vector<Point*>> cells = cells_away_from_centre(model, bench::survey_extent(kPoints), 150.0);
    std::size_t next = 0;
    const auto cell = [&]() -> const std::vector<Point*>& { return cells[(next++ * 7919) % cells.size()]; };
    for (AreaKind kind : kAreaKindsFileOrder)
      for (std::size_t i = 0; i < kPerKind; ++i) model.areas(kind).push_back({outline_of(cell()), {}});
    for (ReliefKind kind : kReliefKinds)
      for (std::size_t i = 0; i < kPerKind; ++i) model.relief(kind).push_back(relief_of(cell(), kind));
    model.touch_all();
    return w;
  }();
  DrawingWidget& canvas = *scene->canvas;
  // The middle of the survey, which the symbols keep clear of.
  const std::optional<PointTransform> t = canvas.point_transform();
  const QPoint centre =
      t->to_screen((t->bounds.min_east + t->bounds.max_east) / 2, (t->bounds.min_north + t->bounds.max_north) / 2)
          .toPoint();
  std::size_t strokes = 0;
  for (const std::vector<ReliefSymbol>& list : scene->window->model.relief_lists)
    for (const ReliefSymbol& s : list) strokes += s.strokes.size();
  bool hit = false;
  for (auto _ : state) {
    hit = delete_symbol_at(canvas, centre, nullptr);
    benchmark::DoNotOptimize(hit);
  }
  if (hit) state.SkipWithError("the click hit a symbol");
  state.counters["strokes"] = static_cast<double>(strokes);
}
BENCHMARK(BM_DeleteSymbolClick)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  return karvel::bench::run_canvas_benchmarks(argc, argv);
}
