// Peak memory of Save, of the OBJ export, of the DXF point import, of Open
// and of the two GeoJSON imports, each over a file generated here, against
// the file's size, through the counters of peak_meter.h (the peak is the
// process's high-water mark, reset before the step). The aim: no step
// peaks above four times its file beyond the model.
#include <benchmark/benchmark.h>

#include <QFileInfo>
#include <QTemporaryDir>
#include <fstream>
#include <memory>
#include <string>

#include "app/main_window.h"
#include "core/large_buffer.h"
#include "core/prompts.h"
#include "core/save_file.h"
#include "geojson_export/ui/geojson_handlers.h"
#include "offscreen_main.h"
#include "peak_meter.h"
#include "plan_export/obj_writer.h"
#include "project_io/dxf_points.h"
#include "project_io/geojson_points.h"
#include "project_io/project_document.h"
#include "project_io/project_reader.h"
#include "synthetic_survey.h"

namespace {

using namespace karvel;
using bench::PeakMeter;

// A file written from the survey's surface: the model loaded once, the peak
// of each write measured.
template <typename Write>
void measure_write_peak(benchmark::State& state, const QString& name, Write&& write) {
  PlanModel model;
  bench::load_surface(model, static_cast<std::size_t>(state.range(0)));
  QTemporaryDir dir;
  const QString path = dir.filePath(name);
  for (auto _ : state) {
    PeakMeter meter;
    write(model, path);
    meter.report(state, static_cast<double>(QFileInfo(path).size()));
  }
}

void BM_SavePeak(benchmark::State& state) {
  measure_write_peak(state, QStringLiteral("survey.json"), [](const PlanModel& model, const QString& path) {
    save_project_document(path, model, DocumentForm::save, default_view_settings(), {}, Clock::now());
  });
}
BENCHMARK(BM_SavePeak)->Arg(200000)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_ExportObjPeak(benchmark::State& state) {
  measure_write_peak(state, QStringLiteral("surface.obj"),
                     [](const PlanModel& model, const QString& path) { export_obj(model, path); });
}
BENCHMARK(BM_ExportObjPeak)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(1);

// The smallest entities a drawing can hold: a point of three short numbers
// on layer 0, ten lines each.
void BM_DxfImportPeak(benchmark::State& state) {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("points.dxf"));
  {
    std::ofstream out(path.toStdString(), std::ios::binary);
    out << "0\nSECTION\n2\nENTITIES\n";
    for (long long i = 0; i < state.range(0); ++i)
      out << "0\nPOINT\n8\n0\n10\n" << i % 97 << "\n20\n" << i % 89 << "\n30\n" << 1 + i % 7 << "\n";
    out << "0\nENDSEC\n0\nEOF\n";
  }
  const double file_bytes = static_cast<double>(QFileInfo(path).size());
  for (auto _ : state) {
    PlanModel model;
    PeakMeter meter;
    const std::vector<Point*> added = model.point_store.take(parse_points_from_dxf(path));
    model.points = added;
    meter.report(state, file_bytes);
    state.counters["points"] = static_cast<double>(added.size());
  }
}
BENCHMARK(BM_DxfImportPeak)->Arg(2000000)->Unit(benchmark::kMillisecond)->Iterations(1);

// One drawing element whose data is a long list of small maps written
// without blanks, as another program may store it: Open, then Save of what
// was opened (which lays every map out on lines of its own).
void BM_OpenElementPeak(benchmark::State& state) {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("element.json"));
  {
    PlanModel model;
    model.project_name = QStringLiteral("element");
    model.project_folder = dir.path();
    model.draw_elements.push_back(DrawElement(QStringLiteral("polyline"), Json{{"items", "ITEMS"}}));
    std::string text = build_project_document(model, DocumentForm::save, default_view_settings(), {}, Clock::now());
    std::string items = "[";
    for (long long i = 0; i < state.range(0); ++i) items += (i ? ",{\"n\":" : "{\"n\":") + std::to_string(i % 10) + "}";
    items += "]";
    text.replace(text.find("\"ITEMS\""), 7, items);
    write_file_atomically(path, text);
  }
  const double file_bytes = static_cast<double>(QFileInfo(path).size());
  for (auto _ : state) {
    PlanModel model;
    {
      PeakMeter meter;
      read_project_file(path, model);
      meter.report(state, file_bytes, "open_");
    }
    PeakMeter meter;
    save_project_document(path, model, DocumentForm::save, default_view_settings(), {}, Clock::now());
    meter.report(state, file_bytes, "save_");
  }
}
BENCHMARK(BM_OpenElementPeak)->Arg(4000000)->Unit(benchmark::kMillisecond)->Iterations(1);

// A GeoJSON file of a g x g grid, 1 m apart, as another program writes it:
// every node a named "Points" feature; with `layers`, also two "TIN"
// triangles per cell and one "Contour" line per row.
void write_geojson_grid(const QString& path, long long g, bool layers) {
  std::ofstream out(path.toStdString(), std::ios::binary);
  out << "{\"type\": \"FeatureCollection\", \"features\": [\n";
  bool first = true;
  auto feature = [&](const std::string& layer, const std::string& type, const std::string& coords,
                     const std::string& name) {
    out << (first ? "" : ",\n") << "{\"type\": \"Feature\", \"properties\": {\"layer\": \"" << layer << '"'
        << (name.empty() ? "" : ", \"name\": \"" + name + '"') << "}, \"geometry\": {\"type\": \"" << type
        << "\", \"coordinates\": " << coords << "}}";
    first = false;
  };
  auto position = [](long long i, long long j) {
    return "[" + std::to_string(500000 + i) + ".25, " + std::to_string(6000000 + j) + ".5, " +
           std::to_string(100 + (i * 7 + j * 3) % 50) + ".125]";
  };
  for (long long j = 0; j < g; ++j)
    for (long long i = 0; i < g; ++i) feature("Points", "Point", position(i, j), "P" + std::to_string(j * g + i));
  if (layers) {
    for (long long j = 0; j + 1 < g; ++j)
      for (long long i = 0; i + 1 < g; ++i) {
        const std::string a = position(i, j), b = position(i + 1, j), c = position(i + 1, j + 1),
                          d = position(i, j + 1);
        feature("TIN", "Polygon", "[[" + a + ", " + b + ", " + c + ", " + a + "]]", "");
        feature("TIN", "Polygon", "[[" + a + ", " + c + ", " + d + ", " + a + "]]", "");
      }
    for (long long j = 0; j < g; ++j) {
      std::string line = "[";
      for (long long i = 0; i < g; ++i) line += (i ? ", " : "") + position(i, j);
      feature("Contour", "LineString", line + "]", "");
    }
  }
  out << "\n]}\n";
}

// The layer import of File > Import GeoJSON: arg 0 a file of named points
// only (read in plain mode), arg 1 points, triangles and contours (project
// mode). The window is made before the meter starts.
void BM_GeoJsonLayerImportPeak(benchmark::State& state) {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("layers.geojson"));
  const bool layers = state.range(0) != 0;
  write_geojson_grid(path, layers ? 260 : 600, layers);
  const double file_bytes = static_cast<double>(QFileInfo(path).size());
  for (auto _ : state) {
    ScriptedPrompts prompts;
    auto window = std::make_unique<MainWindow>(&prompts);
    window->model.project_name = QStringLiteral("bench");
    window->model.project_folder = dir.path();
    prompts.files = {path};
    PeakMeter meter;
    menu_file_import_geojson(window->context());
    meter.report(state, file_bytes);
    state.counters["points"] = static_cast<double>(window->model.points.size());
    state.counters["triangles"] = static_cast<double>(window->model.tin_triangles.size());
    if (prompts.log.empty() || !prompts.log.back().text.startsWith(QStringLiteral("Импорт выполнен")))
      state.SkipWithError("the import failed");
  }
}
BENCHMARK(BM_GeoJsonLayerImportPeak)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1);

// Load from GeoJSON: the points of a file of Point features.
void BM_GeoJsonPointImportPeak(benchmark::State& state) {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("points.geojson"));
  write_geojson_grid(path, state.range(0), false);
  const double file_bytes = static_cast<double>(QFileInfo(path).size());
  for (auto _ : state) {
    PlanModel model;
    PeakMeter meter;
    {
      const FileText file(path);
      model.points = model.point_store.take(parse_geojson_points(file.text(), 0).points);
    }
    meter.report(state, file_bytes);
    state.counters["points"] = static_cast<double>(model.points.size());
  }
}
BENCHMARK(BM_GeoJsonPointImportPeak)->Arg(600)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
  return karvel::run_offscreen_benchmarks(argc, argv);
}
