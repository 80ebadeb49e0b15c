// The GeoJSON export of a 100k-point survey with its TIN, contours, 1,000
// drawing elements and one 200 x 200 m area of every kind, and the layer
// import of the same file (its triangles on layer "TIN") beside the bare
// JSON parse of that file; the import reports its peak memory against the
// file (peak_meter.h).
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <QFile>
#include <QTemporaryDir>
#include <memory>

#include "app/main_window.h"
#include "core/json_text.h"
#include "core/large_buffer.h"
#include "core/plan_model.h"
#include "core/prompts.h"
#include "geojson_export/model_geojson.h"
#include "geojson_export/ui/geojson_handlers.h"
#include "offscreen_main.h"
#include "peak_meter.h"
#include "synthetic_survey.h"

using namespace karvel;

namespace {

QTemporaryDir& work_dir() {
  static QTemporaryDir dir;
  return dir;
}

// The plan, built once per size.
PlanModel& plan(std::size_t count) {
  static std::unique_ptr<PlanModel> model;
  static std::size_t built = 0;
  if (model && built == count) return *model;
  model = std::make_unique<PlanModel>();
  built = count;
  PlanModel& m = *model;
  bench::load_surface(m, count);
  const double e0 = bench::kOriginEast, n0 = bench::kOriginNorth;
  for (int i = 0; i < 1000; ++i) {
    const double x = e0 + (i % 40) * 20.0, y = n0 + (i / 40) * 20.0;
    switch (i % 4) {
      case 0:
        m.draw_elements.push_back(DrawElement(QStringLiteral("line"), Json{{"p1", {x, y}}, {"p2", {x + 5, y + 3}}}));
        break;
      case 1:
        m.draw_elements.push_back(DrawElement(
            QStringLiteral("polyline"), Json{{"points", {{x, y}, {x + 4, y}, {x + 4, y + 4}, {x, y + 4}, {x, y}}}}));
        break;
      case 2:
        m.draw_elements.push_back(DrawElement(QStringLiteral("circle"), Json{{"center", {x, y}}, {"radius", 1.5}}));
        break;
      default:
        m.draw_elements.push_back(
            DrawElement(QStringLiteral("text"), Json{{"position", {x, y}}, {"text", "Склад"}, {"rotation", 0.0}}));
        break;
    }
  }
  // One 200 x 200 m area of every kind, side by side.
  for (int kind = 0; kind < kAreaKindCount; ++kind) {
    const double x = e0 + 50.0 + (kind % 4) * 220.0, y = n0 + 50.0 + (kind / 4) * 220.0;
    std::vector<Point*> outline = {m.new_point(QString(), y, x, 100.0), m.new_point(QString(), y, x + 200, 100.0),
                                   m.new_point(QString(), y + 200, x + 200, 100.0),
                                   m.new_point(QString(), y + 200, x, 100.0)};
    m.areas(static_cast<AreaKind>(kind)).push_back({outline, {}});
  }
  m.touch_all();
  return m;
}

QString export_path() {
  return work_dir().filePath(QStringLiteral("plan.geojson"));
}

// The process's peak resident memory, MB.
double peak_rss_mb() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

void BM_GeoJsonExport(benchmark::State& state) {
  const PlanModel& m = plan(static_cast<std::size_t>(state.range(0)));
  const double peak_before = peak_rss_mb();
  std::int64_t bytes = 0;
  for (auto _ : state) {
    if (!export_model_to_geojson(m, export_path())) state.SkipWithError("export failed");
    bytes = QFile(export_path()).size();
  }
  state.SetBytesProcessed(bytes * static_cast<std::int64_t>(state.iterations()));
  state.counters["file_MB"] = static_cast<double>(bytes) / 1e6;
  // What the export added to the peak with the plan already built (the
  // first repetition shows it; later ones reuse freed memory).
  state.counters["peak_growth_MB"] = peak_rss_mb() - peak_before;
}
BENCHMARK(BM_GeoJsonExport)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(3);

// The export of the same plan with its triangles on layer "TIN", which the
// import reads (the writer puts them on "TIN_surface").
QString import_path(std::size_t count) {
  static std::size_t written = 0;
  const QString path = work_dir().filePath(QStringLiteral("import.geojson"));
  if (written == count) return path;
  const QString source = work_dir().filePath(QStringLiteral("source.geojson"));
  export_model_to_geojson(plan(count), source);
  std::string text = FileText(source).take_text();
  const std::string from = "\"layer\": \"TIN_surface\"", to = "\"layer\": \"TIN\"";
  std::string out;
  out.reserve(text.size());
  std::size_t at = 0;
  for (std::size_t hit; (hit = text.find(from, at)) != std::string::npos; at = hit + from.size())
    out.append(text, at, hit - at).append(to);
  out.append(text, at, std::string::npos);
  QFile f(path);
  f.open(QIODevice::WriteOnly);
  f.write(out.data(), static_cast<qint64>(out.size()));
  written = count;
  return path;
}

void BM_JsonBareParse(benchmark::State& state) {
  const QString path = import_path(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    const FileText file(path);
    Json doc = parse_json_text(file.text());
    benchmark::DoNotOptimize(doc);
  }
  state.SetBytesProcessed(QFile(path).size() * static_cast<std::int64_t>(state.iterations()));
}
BENCHMARK(BM_JsonBareParse)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(3);

void BM_GeoJsonImport(benchmark::State& state) {
  const QString path = import_path(static_cast<std::size_t>(state.range(0)));
  std::size_t points = 0, triangles = 0;
  for (auto _ : state) {
    state.PauseTiming();
    ScriptedPrompts prompts;
    auto window = std::make_unique<MainWindow>(&prompts);
    window->model.project_name = QStringLiteral("bench");
    window->model.project_folder = work_dir().path();
    prompts.files = {path};
    const bench::PeakMeter meter;
    state.ResumeTiming();
    menu_file_import_geojson(window->context());
    state.PauseTiming();
    meter.report(state, static_cast<double>(QFile(path).size()));
    points = window->model.points.size();
    triangles = window->model.tin_triangles.size();
    window.reset();
    state.ResumeTiming();
  }
  state.SetBytesProcessed(QFile(path).size() * static_cast<std::int64_t>(state.iterations()));
  state.counters["points"] = static_cast<double>(points);
  state.counters["triangles"] = static_cast<double>(triangles);
}
BENCHMARK(BM_GeoJsonImport)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(3);

}  // namespace

int main(int argc, char** argv) {
  return karvel::run_offscreen_benchmarks(argc, argv);
}
