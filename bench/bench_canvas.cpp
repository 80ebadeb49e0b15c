// Canvas paint benchmarks on a 1920 x 1080 image: 100k survey points, their
// Delaunay TIN (about 200k triangles) and 0.5 m contours, all layers on.
//   BM_PaintFull      a paint at rest after a view change (world caches warm,
//                     the view-dependent rasters redrawn)
//   BM_PaintFullCold  a paint at rest with every cache dropped
//   BM_RepaintAfterPointEdit  a command that changes one point's height, then
//                     the first full paint (only the point layer is redrawn)
//   BM_RepaintAfterTinChange  the TIN list replaced by a command, then the
//                     first full paint (TIN edges and their raster rebuilt)
//   BM_PaintSameView  a paint at rest with nothing changed
//   BM_PaintMoving    a paint while the view moves (wheel zoom step)
//   BM_PanStep        one pan step: offset change and the paint while moving
//   BM_ContourRasterStart  starting the contour raster job (the canvas
//                     timer's step after a burst of flips): the GUI thread's
//                     part; the raster runs on its worker, waited for
//                     outside the timing
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QImage>
#include <QThread>
#include <memory>

#include "app/main_window.h"
#include "cad_tools/point_commands.h"
#include "canvas/drawing_widget.h"
#include "canvas_window.h"
#include "contouring/contour_generation.h"
#include "contouring/contour_levels.h"
#include "contouring/ui/contour_canvas_state.h"
#include "core/command.h"
#include "surface/qhull_delaunay.h"
#include "synthetic_survey.h"

namespace {

using namespace karvel;

constexpr std::size_t kPoints = 100000;
constexpr double kContourStepM = 0.5;
constexpr double kIndexStepM = 2.5;

struct Scene : bench::CanvasWindow {
  Scene() {
    PlanModel& m = window->model;
    bench::load_into(m, bench::make_survey(kPoints, 7));
    std::vector<Vec2> coords;
    coords.reserve(m.points.size());
    for (const Point* p : m.points) coords.push_back({p->east, p->north});
    for (const IndexTriangle& t : qhull_delaunay(coords, QStringLiteral("QJ")))
      m.tin_triangles.emplace_back(m.points[t[0]], m.points[t[1]], m.points[t[2]]);
    m.touch(ModelList::tin_triangles);
    m.elevation_contours = generate_elevation_contours(m.tin_triangles, kContourStepM);
    apply_index_flags(m.elevation_contours, kIndexStepM);
    m.touch(ModelList::elevation_contours);
    canvas->fit_to_content();
    paint();  // warm the world caches
  }
};

Scene& scene() {
  static Scene s;
  return s;
}

void report(benchmark::State& state) {
  const PlanModel& m = scene().window->model;
  std::size_t vertices = 0;
  for (const auto& c : m.elevation_contours)
    for (const auto& line : c.polylines) vertices += line.size();
  state.counters["points"] = double(m.points.size());
  state.counters["triangles"] = double(m.tin_triangles.size());
  state.counters["contour_vertices"] = double(vertices);
}

void BM_PaintFull(benchmark::State& state) {
  Scene& s = scene();
  s.canvas->_end_interaction();
  double shift = 1.0;
  for (auto _ : state) {
    s.canvas->offset_x += shift;
    shift = -shift;
    s.paint();
  }
  report(state);
}

void BM_PaintFullCold(benchmark::State& state) {
  Scene& s = scene();
  for (auto _ : state) {
    s.canvas->_invalidate_layer_caches();
    s.canvas->refresh_view();
    s.paint();
  }
  report(state);
}

// Puts another TIN list in place (the same triangles in another order).
class ReplaceTin : public Command {
 public:
  ReplaceTin(PlanModel& m, std::vector<TinTriangle> tin) : model_(m), tin_(std::move(tin)) {}
  void execute() override { swap(); }
  void undo() override { swap(); }

 private:
  void swap() {
    model_.tin_triangles.swap(tin_);
    model_.touch(ModelList::tin_triangles);
    model_.request_refresh();
  }
  PlanModel& model_;
  std::vector<TinTriangle> tin_;
};

void BM_RepaintAfterPointEdit(benchmark::State& state) {
  Scene& s = scene();
  s.canvas->_end_interaction();
  s.paint();
  PlanModel& m = s.window->model;
  Point* p = m.points[m.points.size() / 2];
  double step = 0.25;
  for (auto _ : state) {
    s.window->execute_command(std::make_unique<EditPointHeightCommand>(m, p, p->height + step));
    step = -step;
    s.paint();
  }
  s.window->history.clear();
  report(state);
}

void BM_RepaintAfterTinChange(benchmark::State& state) {
  Scene& s = scene();
  s.canvas->_end_interaction();
  s.paint();
  PlanModel& m = s.window->model;
  std::vector<TinTriangle> other(m.tin_triangles.rbegin(), m.tin_triangles.rend());
  for (auto _ : state) {
    s.window->execute_command(std::make_unique<ReplaceTin>(m, std::move(other)));
    s.paint();
    state.PauseTiming();  // the next iteration's copy is no part of the repaint
    other.assign(m.tin_triangles.rbegin(), m.tin_triangles.rend());
    state.ResumeTiming();
  }
  s.window->history.clear();
  report(state);
}

void BM_PaintSameView(benchmark::State& state) {
  Scene& s = scene();
  s.canvas->_end_interaction();
  s.paint();
  for (auto _ : state) s.paint();
}

void BM_PaintMoving(benchmark::State& state) {
  Scene& s = scene();
  s.canvas->_end_interaction();
  s.paint();
  double factor = 1.1;
  for (auto _ : state) {
    s.canvas->zoom_factor *= factor;
    factor = 1.0 / factor;
    s.canvas->_begin_interaction();
    s.paint();
  }
}

void BM_PanStep(benchmark::State& state) {
  Scene& s = scene();
  s.canvas->_end_interaction();
  s.paint();
  double step = 3.0;
  int n = 0;
  for (auto _ : state) {
    s.canvas->_pan_by(step, step / 2.0);
    if (++n % 50 == 0) step = -step;
    s.paint();
  }
}

void BM_ContourRasterStart(benchmark::State& state) {
  Scene& s = scene();
  DrawingWidget& c = *s.canvas;
  ContourCanvasState& contours = *c.hooks.contour_state;
  s.paint();  // the contour paths built and shared
  const auto settle = [&contours] {
    while (!contours.rasters_busy.empty()) {
      QCoreApplication::processEvents();
      QThread::msleep(1);
    }
  };
  for (auto _ : state) {
    state.PauseTiming();
    settle();
    contours.rasters.clear();
    const QThread* before = c._contour_lod_thread.data();
    state.ResumeTiming();
    QMetaObject::invokeMethod(&c._contour_lod_timer, "timeout", Qt::DirectConnection);
    state.PauseTiming();
    if (!c._contour_lod_thread || c._contour_lod_thread.data() == before) {
      state.SkipWithError("no raster job started");
      break;
    }
    settle();
    state.ResumeTiming();
  }
  report(state);
}

BENCHMARK(BM_PaintFull)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5);
BENCHMARK(BM_PaintFullCold)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(3);
BENCHMARK(BM_RepaintAfterPointEdit)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5);
BENCHMARK(BM_RepaintAfterTinChange)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(3);
BENCHMARK(BM_PaintSameView)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5);
BENCHMARK(BM_PaintMoving)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5);
BENCHMARK(BM_PanStep)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5);
BENCHMARK(BM_ContourRasterStart)->Unit(benchmark::kMicrosecond)->UseRealTime()->Iterations(20)->Repetitions(5);

}  // namespace

int main(int argc, char** argv) {
  return karvel::bench::run_canvas_benchmarks(argc, argv);
}
