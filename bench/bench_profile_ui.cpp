// The terrain profile's line choice on a plan of 100,000 drawing elements:
//   BM_ProfileHover/100000  one cursor move while the profile waits for its
//                           line: the element under the cursor through the
//                           element picker's per-revision records and boxes,
//                           taken as the candidate (the repaint it asks for
//                           is not part of it).
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QMouseEvent>
#include <memory>
#include <random>

#include "cad_tools/draw_elements.h"
#include "canvas/drawing_widget.h"
#include "canvas_window.h"
#include "synthetic_survey.h"
#include "terrain_profile/ui/profile_line_tool.h"

namespace {

using namespace karvel;

struct Scene : bench::CanvasWindow {
  explicit Scene(std::size_t elements) {
    bench::load_into(window->model, bench::make_survey(1000, 7));
    std::mt19937_64 rng(5);
    std::uniform_real_distribution<double> at(0.0, 1000.0);
    std::uniform_real_distribution<double> step(-15.0, 15.0);
    const auto pos = [&] { return Vec2{bench::kOriginEast + at(rng), bench::kOriginNorth + at(rng)}; };
    DrawElementList& list = window->model.draw_elements;
    list.reserve(elements);
    for (std::size_t i = 0; i < elements; ++i) {
      const Vec2 a = pos();
      if (i % 2 == 0) {
        list.push_back(make_line_element(a, {a.x + step(rng), a.y + step(rng)}));
      } else {
        std::vector<Vec2> chain{a};
        for (int j = 1; j < 6; ++j) chain.push_back({chain.back().x + step(rng), chain.back().y + step(rng)});
        list.push_back(make_polyline_element(chain));
      }
    }
    window->model.touch(ModelList::draw_elements);
    canvas->fit_to_content();
    paint();
    tool = canvas->tool_as<ProfileLineTool>(ToolMode::profile_mode_active);
    tool->start_select_line();
  }
  ProfileLineTool* tool = nullptr;
};

void BM_ProfileHover(benchmark::State& state) {
  static Scene s(static_cast<std::size_t>(state.range(0)));
  int i = 0;
  for (auto _ : state) {
    const QPoint at(100 + (i * 37) % 1700, 100 + (i * 53) % 900);
    ++i;
    QMouseEvent move(QEvent::MouseMove, at, s.canvas->mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(s.canvas, &move);
    benchmark::DoNotOptimize(s.tool->polyline_points.data());
  }
  state.counters["elements"] = double(s.window->model.draw_elements.size());
}

BENCHMARK(BM_ProfileHover)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5);

}  // namespace

int main(int argc, char** argv) {
  return karvel::bench::run_canvas_benchmarks(argc, argv);
}
