// The print preview's rendering: the 100k-point survey's index contours and
// a boundary around it, with N drawing elements (lines, polylines, circles,
// arcs and texts in turn) spread over the survey, rendered into the preview
// window's scene (sheets, labels, outline, sketch) and fitted.
//   BM_PreviewRender/N   one rendering with N elements (10,000 and 100,000);
//                        the "per_item" counter compares the two sizes
//   BM_PreviewRerender/N the same in the open window, its scene cleared first
#include <benchmark/benchmark.h>

#include <QCheckBox>
#include <memory>

#include "cad_tools/draw_elements.h"
#include "canvas_window.h"
#include "pdf_print/ui/pdf_print_preview_window.h"
#include "synthetic_survey.h"

namespace {

using namespace karvel;

struct PreviewScene : bench::CanvasWindow {
  std::size_t elements = 0;

  explicit PreviewScene(std::size_t count) {
    PlanModel& m = window->model;
    m.project_name = QStringLiteral("bench");
    bench::load_surface(m, 100000);
    double e0 = INFINITY, e1 = -INFINITY, n0 = INFINITY, n1 = -INFINITY;
    for (const Point* p : m.points) {
      e0 = std::min(e0, p->east);
      e1 = std::max(e1, p->east);
      n0 = std::min(n0, p->north);
      n1 = std::max(n1, p->north);
    }
    m.completed_contours.push_back(
        {m.new_point(QStringLiteral("b1"), n0, e0, 0.0), m.new_point(QStringLiteral("b2"), n0, e1, 0.0),
         m.new_point(QStringLiteral("b3"), n1, e1, 0.0), m.new_point(QStringLiteral("b4"), n1, e0, 0.0)});
    std::uint64_t s = 99;
    const auto rnd = [&s] {
      s = s * 6364136223846793005ULL + 1442695040888963407ULL;
      return static_cast<double>(s >> 11) / static_cast<double>(1ULL << 53);
    };
    for (std::size_t i = 0; i < count; ++i) {
      const Vec2 a{e0 + rnd() * (e1 - e0), n0 + rnd() * (n1 - n0)};
      switch (i % 5) {
        case 0:
          m.draw_elements.push_back(make_line_element(a, {a.x + 12, a.y + 5}));
          break;
        case 1:
          m.draw_elements.push_back(make_polyline_element({a, {a.x + 8, a.y}, {a.x + 8, a.y + 6}, a}));
          break;
        case 2:
          m.draw_elements.push_back(make_circle_element(a, 3.0));
          break;
        case 3:
          m.draw_elements.push_back(
              DrawElement(QStringLiteral("arc"),
                          {{"center", {a.x, a.y}}, {"radius", 6.0}, {"start_angle", 10.0}, {"end_angle", 120.0}}));
          break;
        default:
          m.draw_elements.push_back(make_text_element(a, QStringLiteral("T"), 0));
          break;
      }
    }
    elements = count;
    m.touch_all();
  }
};

void BM_PreviewRender(benchmark::State& state) {
  PreviewScene scene(static_cast<std::size_t>(state.range(0)));
  PdfPrintSettings settings;
  settings.scale_denom = 500;
  std::unique_ptr<PdfPrintPreviewWindow> preview;
  for (auto _ : state) {
    // The window renders as it is made; each run makes it afresh.
    preview = std::make_unique<PdfPrintPreviewWindow>(scene.window->context(), settings, nullptr);
    benchmark::DoNotOptimize(preview.get());
    state.PauseTiming();
    preview.reset();
    state.ResumeTiming();
  }
  state.counters["per_item"] = benchmark::Counter(
      static_cast<double>(scene.elements), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_PreviewRender)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();

// A rendering again in the open window (new settings, a check box): the
// old scene is cleared first.
void BM_PreviewRerender(benchmark::State& state) {
  PreviewScene scene(static_cast<std::size_t>(state.range(0)));
  PdfPrintSettings settings;
  settings.scale_denom = 500;
  PdfPrintPreviewWindow preview(scene.window->context(), settings, nullptr);
  for (auto _ : state) preview.update_settings(settings);
}
BENCHMARK(BM_PreviewRerender)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  return karvel::bench::run_canvas_benchmarks(argc, argv);
}
