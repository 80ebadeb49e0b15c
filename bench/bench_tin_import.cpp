// Build TIN through the editor's handler over shapes that arrive by import
// rather than by survey: many small closed lines (each a boundary of point
// objects of its own, found again among the survey points by position) and
// one long line of many positions. The inputs are made as the line import
// makes them: every position becomes a survey point, and a closed line also
// a boundary whose points are copies at the same positions.
// peak_rss_MB is the process's high-water mark: run one case at a time to
// read its own.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <QDir>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>

#include "app/main_window.h"
#include "core/prompts.h"
#include "offscreen_main.h"
#include "surface/ui/surface_module.h"

namespace {

using namespace karvel;

constexpr double kPi = 3.14159265358979323846;

struct Window {
  ScriptedPrompts prompts;
  std::unique_ptr<MainWindow> window;
  Window() {
    window = std::make_unique<MainWindow>(&prompts);
    window->model.project_name = QStringLiteral("Bench");
    window->model.project_folder = QDir::currentPath();
  }
  PlanModel& model() { return window->model; }
};

// One imported line: its positions become survey points named after the
// line; a closed one (the last position repeating the first) also becomes
// a boundary of copies at its positions but the closing one.
void import_line(PlanModel& m, const QString& base, const std::vector<Vec2>& line, bool closed) {
  for (std::size_t i = 0; i < line.size(); ++i)
    m.points.push_back(m.new_point(base + QLatin1Char('_') + QString::number(i + 1), line[i].y, line[i].x, 0.0));
  if (!closed) return;
  SurfaceBoundary ring;
  ring.reserve(line.size());
  const QString ring_name = QString::number(m.points.size() + 1);
  for (std::size_t i = 0; i + 1 < line.size(); ++i) ring.push_back(m.new_point(ring_name, line[i].y, line[i].x, 0.0));
  m.completed_contours.push_back(std::move(ring));
}

// The process's resident memory now, in MB.
double resident_mb() {
  long pages = 0, resident = 0;
  if (FILE* f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(f);
  }
  return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

// Each build is undone outside the timing, so that every iteration builds
// over the same model. rss_before_MB is the process with the model loaded,
// before the first build: the build's own memory is peak_rss_MB less that.
// model_MB, where given, is what loading the model added to the window.
void run_build(benchmark::State& state, Window& w) {
  state.counters["rss_before_MB"] = resident_mb();
  std::size_t triangles = 0;
  for (auto _ : state) {
    build_tin_surface(w.window->context());
    state.PauseTiming();
    triangles = w.model().tin_triangles.size();
    w.window->context().undo_last_action();
    state.ResumeTiming();
  }
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  state.counters["peak_rss_MB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
  state.counters["triangles"] = static_cast<double>(triangles);
  state.counters["points"] = static_cast<double>(w.model().points.size());
  state.counters["boundaries"] = static_cast<double>(w.model().completed_contours.size());
}

// Squares of 4 m with 1 m between them, in rows of 500, each a closed line
// of five positions: the first repeats as the last, so every ring's first
// position is held by two survey points.
void BM_BuildTinImportedRings(benchmark::State& state) {
  Window w;
  const int rings = static_cast<int>(state.range(0));
  for (int k = 0; k < rings; ++k) {
    const double x = 500000.0 + 5.0 * (k % 500), y = 6000000.0 + 5.0 * (k / 500);
    import_line(w.model(), QStringLiteral("R%1").arg(k + 1), {{x, y}, {x + 4, y}, {x + 4, y + 4}, {x, y + 4}, {x, y}},
                true);
  }
  run_build(state, w);
}
BENCHMARK(BM_BuildTinImportedRings)->Arg(20000)->Arg(200000)->Unit(benchmark::kMillisecond)->UseRealTime();

// One line of many positions, each a survey point and all at height 0, so
// that the whole TIN lies on the level 0 and every vertex is an on-level
// vertex of its contours: along a circle (a convex ring whose triangulation
// is a fan of chords), a spiral of 100 turns, or a zigzag whose sides span
// the whole height, a star whose every other position lies halfway to the
// centre, or a random walk of 1 m steps that crosses itself over and over.
// A closed line is also the boundary; an open one gets the automatic
// boundary around its points first.
enum Shape { circle, spiral, zigzag, star, walk };

std::vector<Vec2> shape_line(Shape shape, std::size_t n) {
  std::vector<Vec2> line;
  line.reserve(n + 1);
  std::uint64_t seed = 0x9E3779B97F4A7C15ull;
  Vec2 at{500000.0, 6000000.0};
  for (std::size_t i = 0; i < n; ++i) {
    const double t = static_cast<double>(i) / static_cast<double>(n);
    switch (shape) {
      case circle:
        line.push_back({500000.0 + 1000.0 * std::cos(2 * kPi * t), 6000000.0 + 1000.0 * std::sin(2 * kPi * t)});
        break;
      case spiral:
        line.push_back(
            {500000.0 + 1000.0 * t * std::cos(200 * kPi * t), 6000000.0 + 1000.0 * t * std::sin(200 * kPi * t)});
        break;
      case zigzag:
        line.push_back({500000.0 + 0.01 * static_cast<double>(i), 6000000.0 + (i % 2 ? 1000.0 : 0.0)});
        break;
      case star: {
        const double r = i % 2 ? 500.0 : 1000.0;
        line.push_back({500000.0 + r * std::cos(2 * kPi * t), 6000000.0 + r * std::sin(2 * kPi * t)});
        break;
      }
      case walk: {
        line.push_back(at);
        seed = seed * 6364136223846793005ull + 1442695040888963407ull;
        const double angle = 2 * kPi * static_cast<double>(seed >> 11) * 0x1.0p-53;
        at.x += std::cos(angle);
        at.y += std::sin(angle);
        break;
      }
    }
  }
  return line;
}

void BM_BuildTinOneLine(benchmark::State& state) {
  Window w;
  const double window_mb = resident_mb();
  const auto shape = static_cast<Shape>(state.range(0));
  const bool closed = state.range(2) != 0;
  {  // the positions go before the build, as an import's own lists do
    std::vector<Vec2> line = shape_line(shape, static_cast<std::size_t>(state.range(1)));
    if (closed) line.push_back(line.front());
    import_line(w.model(), QStringLiteral("L"), line, closed);
  }
  if (!closed) create_boundary_automatically(w.window->context());
  run_build(state, w);
  state.counters["model_MB"] = state.counters["rss_before_MB"] - window_mb;
}
BENCHMARK(BM_BuildTinOneLine)
    ->ArgNames({"shape", "positions", "closed"})
    ->ArgsProduct({{circle, spiral, zigzag, star, walk}, {70000, 700000}, {1, 0}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
  return karvel::run_offscreen_benchmarks(argc, argv);
}
