// Drawing-element benchmarks on a 1920 x 1080 image: 20,000 elements spread
// over a 1000 x 1000 m survey of 1,000 points, all in view: 6,000 lines,
// 4,000 polylines of 10 vertices, 1,000 circles, 1,000 arcs, 1,000 rectangles,
// 1,000 stairs, 5,000 texts and 1,000 height marks.
//   BM_PaintElements        a paint at rest after a view change (the element
//                           picture started off the GUI thread and the last
//                           one shown shifted, fills included)
//   BM_PaintElementsMoving  a paint while the view moves (wheel zoom step)
//   BM_PickElement          one pick at a screen position
//   BM_DeleteElements/0     deleting 10,000 of the elements by one command
//   BM_DeleteElements/1     undoing that deletion
//   BM_PaintManyAnnotations  a repaint of an unchanged view over 1,000,000
//                           annotations: 250,000 each of floor-height,
//                           slope-height and water-edge marks and coordinate
//                           leaders over the same survey, all in view
//   BM_PaintManyAnnotationsAfterMove the first paint at rest after the view
//                           moved by a pixel: what the GUI thread spends (the
//                           last picture shown shifted, the new one started
//                           off the GUI thread)
//   BM_PaintManyAnnotationsAfterMoveFinished that paint, the wait for the new
//                           picture (drawn in bands at once) and the paint
//                           that shows it
// Annotations (engine only):
//   BM_Stationing           all elements of a stationing along a 100 km
//                           polyline of 10,000 vertices
//   BM_NearestGridNode/0    the grid node under the cursor among 2,000,000
//                           nodes (the index already built), one mouse move
//   BM_NearestGridNode/1    building that index (once per grid change)
//   BM_WaterEdgeLayout      10,000 water-edge layouts from stored data
#include <benchmark/benchmark.h>

#include <QImage>
#include <cmath>
#include <memory>
#include <random>

#include "app/main_window.h"
#include "cad_tools/annotations.h"
#include "cad_tools/draw_elements.h"
#include "cad_tools/ui/element_canvas.h"
#include "cad_tools/ui/element_render.h"
#include "canvas/drawing_widget.h"
#include "canvas_window.h"
#include "geometry/arc_geometry.h"
#include "synthetic_survey.h"

namespace {

using namespace karvel;

constexpr std::size_t kPoints = 1000;

void add_elements(PlanModel& m) {
  using bench::kOriginEast;
  using bench::kOriginNorth;
  std::mt19937_64 rng(11);
  std::uniform_real_distribution<double> at(0.0, 1000.0);
  std::uniform_real_distribution<double> step(-15.0, 15.0);
  auto pos = [&] { return Vec2{kOriginEast + at(rng), kOriginNorth + at(rng)}; };
  auto near = [&](Vec2 v) { return Vec2{v.x + step(rng), v.y + step(rng)}; };
  DrawElementList& list = m.draw_elements;
  list.reserve(20000);
  for (int i = 0; i < 6000; ++i) {
    const Vec2 a = pos();
    list.push_back(make_line_element(a, near(a)));
  }
  for (int i = 0; i < 4000; ++i) {
    std::vector<Vec2> chain{pos()};
    for (int j = 1; j < 10; ++j) chain.push_back(near(chain.back()));
    list.push_back(make_polyline_element(chain));
  }
  for (int i = 0; i < 1000; ++i) list.push_back(make_circle_element(pos(), 2.0 + i % 7));
  for (int i = 0; i < 1000; ++i) {
    const Vec2 a = pos();
    const Vec2 b{a.x + 5, a.y + 4}, c{a.x + 10, a.y};
    list.push_back(make_arc_element(a, b, c, *compute_arc_geometry(a, b, c)));
  }
  for (int i = 0; i < 2000; ++i) {
    const Vec2 a = pos();
    const auto r = rectangle_corners(a, near(a), 3.0, i % 2 == 0);
    if (!r) continue;
    list.push_back(i % 2 == 0 ? make_rectangle_element(*r) : make_stairs_element(*r, 0.3));
  }
  for (int i = 0; i < 5000; ++i)
    list.push_back(make_text_element(pos(), QStringLiteral("Текст %1").arg(i), double(i % 180 - 90)));
  for (int i = 0; i < 1000; ++i) {
    Json d = Json::object();
    const Vec2 p = pos();
    d["position"] = Json::array({p.x, p.y});
    d["text"] = "12.35";
    d["rotation"] = 0.0;
    list.push_back(DrawElement(i % 2 ? QStringLiteral("floor_height_mark") : QStringLiteral("slope_height_mark"), d));
  }
  m.touch(ModelList::draw_elements);
}

struct Scene : bench::CanvasWindow {
  Scene() {
    bench::load_into(window->model, bench::make_survey(kPoints, 7));
    add_elements(window->model);
    canvas->fit_to_content();
    paint();
  }
};

Scene& scene() {
  static Scene s;
  return s;
}

void BM_PaintElements(benchmark::State& state) {
  Scene& s = scene();
  s.canvas->_end_interaction();
  double shift = 1.0;
  for (auto _ : state) {
    s.canvas->offset_x += shift;
    shift = -shift;
    s.paint();
  }
  state.counters["elements"] = double(s.window->model.draw_elements.size());
}

void BM_PaintElementsMoving(benchmark::State& state) {
  Scene& s = scene();
  s.canvas->_end_interaction();
  s.paint();
  // The picture at rest finished, as when the user waits before moving on.
  finish_element_picture(*s.canvas);
  s.paint();
  double factor = 1.1;
  for (auto _ : state) {
    s.canvas->zoom_factor *= factor;
    factor = 1.0 / factor;
    s.canvas->_begin_interaction();
    s.paint();
  }
  s.canvas->_end_interaction();
}

struct AnnotationScene : bench::CanvasWindow {
  AnnotationScene() {
    bench::load_into(window->model, bench::make_survey(kPoints, 7));
    std::mt19937_64 rng(13);
    std::uniform_real_distribution<double> at(0.0, 1000.0), turn(-180.0, 180.0);
    auto pos = [&] { return Vec2{bench::kOriginEast + at(rng), bench::kOriginNorth + at(rng)}; };
    DrawElementList& list = window->model.draw_elements;
    constexpr int kEach = 250000;
    list.reserve(4 * kEach);
    for (int i = 0; i < kEach; ++i) {
      list.push_back(floor_height_element(pos(), QStringLiteral("+12.35"), turn(rng), 1.0));
      list.push_back(slope_height_element(pos(), QStringLiteral("2.4"), turn(rng), 1.0));
      list.push_back(water_edge_element(pos(), QStringLiteral("101.25"), QStringLiteral("12.05.2024")));
      const Vec2 p = pos();
      list.push_back(coord_leader_element(p, Vec2{p.x + 3.0, p.y + 2.0}));
    }
    window->model.touch(ModelList::draw_elements);
    canvas->fit_to_content();
    canvas->_end_interaction();
    paint();
  }
};

AnnotationScene& annotation_scene() {
  static AnnotationScene s;
  return s;
}

void BM_PaintManyAnnotations(benchmark::State& state) {
  AnnotationScene& s = annotation_scene();
  for (auto _ : state) s.paint();
  state.counters["elements"] = double(s.window->model.draw_elements.size());
}

// A paint after the view moves by a metre, back and forth; with `finished`
// the picture drawn off the UI thread is waited for and painted too.
void paint_after_moves(benchmark::State& state, bool finished) {
  AnnotationScene& s = annotation_scene();
  double shift = 1.0;
  for (auto _ : state) {
    s.canvas->offset_x += shift;
    shift = -shift;
    s.paint();
    if (!finished) continue;
    finish_element_picture(*s.canvas);
    s.paint();
  }
}

void BM_PaintManyAnnotationsAfterMove(benchmark::State& state) {
  paint_after_moves(state, false);
  state.counters["elements"] = double(annotation_scene().window->model.draw_elements.size());
}

void BM_PaintManyAnnotationsAfterMoveFinished(benchmark::State& state) {
  paint_after_moves(state, true);
  state.counters["bands"] = double(element_band_count());
}

void BM_PickElement(benchmark::State& state) {
  Scene& s = scene();
  int i = 0;
  for (auto _ : state) {
    const QPoint at(100 + (i * 37) % 1700, 100 + (i * 53) % 900);
    ++i;
    benchmark::DoNotOptimize(pick_element_at(*s.canvas, at));
  }
}

void BM_DeleteElements(benchmark::State& state) {
  Scene& s = scene();
  PlanModel& m = s.window->model;
  const bool undo = state.range(0) == 1;
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<DrawElementPtr> half;
    half.reserve(m.draw_elements.size() / 2);
    for (std::size_t i = 0; i < m.draw_elements.size(); i += 2) half.push_back(m.draw_elements.shared(i));
    DeleteDrawElementsCommand command(m, std::move(half));
    if (undo) {
      command.execute();
      state.ResumeTiming();
      command.undo();
    } else {
      state.ResumeTiming();
      command.execute();
      state.PauseTiming();
      command.undo();
      state.ResumeTiming();
    }
  }
  state.counters["deleted"] = double(m.draw_elements.size() / 2);
}

void BM_Stationing(benchmark::State& state) {
  // 10,000 vertices 10 m apart, wandering but moving on: 100 km.
  std::mt19937_64 rng(5);
  std::uniform_real_distribution<double> turn(-0.6, 0.6);
  std::vector<Vec2> line{{0.0, 0.0}};
  double heading = 0.0;
  while (line.size() < 10000) {
    heading += turn(rng);
    line.push_back({line.back().x + 10.0 * std::cos(heading), line.back().y + 10.0 * std::sin(heading)});
  }
  for (auto _ : state) {
    std::vector<DrawElement> elements = stationing_elements(line, line.front(), 1.0);
    benchmark::DoNotOptimize(elements.data());
    // The elements live on in the command; freeing them is not part of the work.
    state.PauseTiming();
    elements = {};
    state.ResumeTiming();
  }
}

void BM_NearestGridNode(benchmark::State& state) {
  // A 2,000 x 1,000 lattice of 10 m: 2,000,000 nodes.
  std::vector<Vec2> nodes;
  nodes.reserve(2000000);
  for (int i = 0; i < 2000; ++i)
    for (int j = 0; j < 1000; ++j) nodes.push_back({i * 10.0, j * 10.0});
  if (state.range(0) == 1) {
    for (auto _ : state) benchmark::DoNotOptimize(NearestIndex(nodes));
    return;
  }
  const NearestIndex index(nodes);
  std::mt19937_64 rng(3);
  std::uniform_real_distribution<double> x(0.0, 20000.0), y(0.0, 10000.0);
  for (auto _ : state) benchmark::DoNotOptimize(index.nearest({x(rng), y(rng)}, 3.0));
}

void BM_WaterEdgeLayout(benchmark::State& state) {
  std::vector<Json> marks;
  for (int i = 0; i < 10000; ++i)
    marks.push_back(
        water_edge_element({i * 3.0, i * 2.0}, QStringLiteral("101.25"), QStringLiteral("12.05.2024")).data);
  const FontRatios ratios{0.78, 0.22};
  for (auto _ : state)
    for (const Json& d : marks) benchmark::DoNotOptimize(water_edge_layout_from_data(d, 1000.0, ratios));
}

BENCHMARK(BM_PaintElements)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5);
BENCHMARK(BM_PaintElementsMoving)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5);
BENCHMARK(BM_PaintManyAnnotations)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5);
BENCHMARK(BM_PaintManyAnnotationsAfterMove)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5);
BENCHMARK(BM_PaintManyAnnotationsAfterMoveFinished)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5);
BENCHMARK(BM_PickElement)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5);
BENCHMARK(BM_DeleteElements)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5);
BENCHMARK(BM_Stationing)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5);
BENCHMARK(BM_NearestGridNode)->Arg(0)->Unit(benchmark::kMicrosecond)->UseRealTime()->Repetitions(5);
BENCHMARK(BM_NearestGridNode)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5);
BENCHMARK(BM_WaterEdgeLayout)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5);

}  // namespace

int main(int argc, char** argv) {
  return karvel::bench::run_canvas_benchmarks(argc, argv);
}
