// Project files and point import: Save and Open of a 100,000-point project
// with a TIN of about 200,000 triangles and its 0.5 m contours, and the TXT
// import of one million points, and the opening of small hostile files.
#include <benchmark/benchmark.h>

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <charconv>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <random>

#include "core/json_text.h"
#include "core/large_buffer.h"
#include "core/numbers.h"
#include "core/save_file.h"
#include "project_io/load_points_command.h"
#include "project_io/point_text_parser.h"
#include "project_io/project_document.h"
#include "project_io/project_reader.h"
#include "synthetic_survey.h"
#include "tuned_main.h"

namespace {

using namespace karvel;

constexpr std::size_t kProjectPoints = 100000;
constexpr double kContourInterval = 0.5;
constexpr double kJitterShare = 0.3;  // of the grid spacing

// Until the TIN build exists, the TIN is a triangulated jittered grid: every
// grid cell gives two triangles.
void add_jittered_grid_tin(PlanModel& model, std::size_t count) {
  const auto side = static_cast<std::size_t>(std::ceil(std::sqrt(static_cast<double>(count))));
  const double extent = bench::survey_extent(count);
  const double spacing = extent / static_cast<double>(side - 1);
  std::mt19937_64 rng(7);
  std::uniform_real_distribution<double> jitter(-kJitterShare * spacing, kJitterShare * spacing);
  std::vector<Point*> grid;
  grid.reserve(side * side);
  for (std::size_t r = 0; r < side; ++r) {
    for (std::size_t c = 0; c < side; ++c) {
      const double x = static_cast<double>(c) * spacing + jitter(rng);
      const double y = static_cast<double>(r) * spacing + jitter(rng);
      const double h = round_half_even(bench::terrain_height(x, y), 2);
      Point* p = model.new_point(QString::number(grid.size() + 1), round_half_even(bench::kOriginNorth + y, 3),
                                 round_half_even(bench::kOriginEast + x, 3), h);
      grid.push_back(p);
    }
  }
  model.points = grid;
  for (std::size_t r = 0; r + 1 < side; ++r) {
    for (std::size_t c = 0; c + 1 < side; ++c) {
      Point* a = grid[r * side + c];
      Point* b = grid[r * side + c + 1];
      Point* d = grid[(r + 1) * side + c];
      Point* e = grid[(r + 1) * side + c + 1];
      model.tin_triangles.emplace_back(a, b, e);
      model.tin_triangles.emplace_back(a, e, d);
    }
  }
}

// The contour crossings of every triangle as two-vertex pieces, one record
// per level: as many vertices as joined contours would have.
void add_contour_pieces(PlanModel& model) {
  std::map<long, ElevationContour> levels;
  for (const TinTriangle& t : model.tin_triangles) {
    const Point* v[3] = {t.a(), t.b(), t.c()};
    const double lo = std::min({v[0]->height, v[1]->height, v[2]->height});
    const double hi = std::max({v[0]->height, v[1]->height, v[2]->height});
    for (long k = static_cast<long>(std::ceil(lo / kContourInterval)); k * kContourInterval < hi; ++k) {
      const double z = k * kContourInterval;
      Polyline piece;
      for (int i = 0; i < 3; ++i) {
        const Point* p = v[i];
        const Point* q = v[(i + 1) % 3];
        if ((p->height - z) * (q->height - z) < 0.0) {
          const double f = (z - p->height) / (q->height - p->height);
          piece.push_back({p->east + f * (q->east - p->east), p->north + f * (q->north - p->north)});
        }
      }
      if (piece.size() == 2) {
        auto& c = levels[k];
        c.elevation = z;
        c.polylines.push_back(std::move(piece));
      }
    }
  }
  for (auto& [k, c] : levels) model.elevation_contours.push_back(std::move(c));
}

PlanModel& survey_project() {
  static PlanModel* model = [] {
    auto* m = new PlanModel;
    m->project_name = QStringLiteral("bench");
    m->project_folder = QDir::tempPath();
    add_jittered_grid_tin(*m, kProjectPoints);
    add_contour_pieces(*m);
    SurfaceBoundary ring;
    const std::size_t side = static_cast<std::size_t>(std::ceil(std::sqrt(static_cast<double>(kProjectPoints))));
    for (std::size_t c = 0; c < side; ++c) ring.push_back(m->points[c]);
    for (std::size_t c = side; c-- > 0;) ring.push_back(m->points[(side - 1) * side + c]);
    m->completed_contours.push_back(ring);
    return m;
  }();
  return *model;
}

std::size_t contour_vertices(const PlanModel& m) {
  std::size_t n = 0;
  for (const auto& c : m.elevation_contours)
    for (const auto& line : c.polylines) n += line.size();
  return n;
}

// File > Save: the document laid out and written a few megabytes at a time.
void BM_SaveProject(benchmark::State& state) {
  const PlanModel& model = survey_project();
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("bench.json"));
  for (auto _ : state)
    save_project_document(path, model, DocumentForm::save, default_view_settings(), {}, Clock::now());
  state.counters["points"] = static_cast<double>(model.points.size());
  state.counters["triangles"] = static_cast<double>(model.tin_triangles.size());
  state.counters["contour_vertices"] = static_cast<double>(contour_vertices(model));
  state.counters["file_MB"] = static_cast<double>(QFileInfo(path).size()) / 1e6;
}
BENCHMARK(BM_SaveProject)->Unit(benchmark::kMillisecond)->Iterations(5)->Repetitions(3)->ReportAggregatesOnly(true);

// The floor of Save: the same number of bytes, ready in memory, through the
// same atomic QSaveFile write.
void BM_BareWrite(benchmark::State& state) {
  const std::string text =
      build_project_document(survey_project(), DocumentForm::save, default_view_settings(), {}, Clock::now());
  const std::string bytes(text.size(), 'x');
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("bare.json"));
  for (auto _ : state) write_file_atomically(path, bytes);
  state.counters["file_MB"] = static_cast<double>(bytes.size()) / 1e6;
}
BENCHMARK(BM_BareWrite)->Unit(benchmark::kMillisecond)->Iterations(5)->Repetitions(3)->ReportAggregatesOnly(true);

void BM_OpenProject(benchmark::State& state) {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("bench.json"));
  write_document(
      path, build_project_document(survey_project(), DocumentForm::save, default_view_settings(), {}, Clock::now()));
  std::size_t points = 0;
  std::size_t triangles = 0;
  for (auto _ : state) {
    PlanModel model;
    read_project_file(path, model);
    points = model.points.size();
    triangles = model.tin_triangles.size();
  }
  state.counters["points"] = static_cast<double>(points);
  state.counters["triangles"] = static_cast<double>(triangles);
}
BENCHMARK(BM_OpenProject)->Unit(benchmark::kMillisecond)->Iterations(5)->Repetitions(3)->ReportAggregatesOnly(true);

constexpr std::size_t kImportPoints = 1000000;

// Reading and decoding the file, parsing it, and appending the points
// through the undoable command, as Points > Load from TXT does.
void BM_ImportTxt(benchmark::State& state) {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("survey.txt"));
  if (!bench::write_survey_txt(bench::make_survey(kImportPoints, 1), path.toStdString())) {
    state.SkipWithError("cannot write the survey file");
    return;
  }
  std::size_t loaded = 0;
  for (auto _ : state) {
    auto owned = std::make_unique<PlanModel>();
    PlanModel& model = *owned;
    std::vector<Point*> added =
        model.point_store.take(parse_points_from_text(read_survey_text_file(path), &model.point_store.names()));
    LoadPointsCommand command(model, std::move(added));
    command.execute();
    loaded = model.points.size();
    state.PauseTiming();  // freeing the model is not part of the import
    owned.reset();
    state.ResumeTiming();
  }
  state.counters["points"] = static_cast<double>(loaded);
}
BENCHMARK(BM_ImportTxt)->Unit(benchmark::kMillisecond)->Iterations(3)->Repetitions(3)->ReportAggregatesOnly(true);

// The floor of the import: one read of the same file and std::from_chars
// over its three numbers a line, nothing decoded and nothing kept but a sum.
void BM_BareParse(benchmark::State& state) {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("survey.txt"));
  if (!bench::write_survey_txt(bench::make_survey(kImportPoints, 1), path.toStdString())) {
    state.SkipWithError("cannot write the survey file");
    return;
  }
  std::size_t lines = 0;
  for (auto _ : state) {
    const FileText file(path);
    const std::string_view text = file.text();
    double sum = 0.0;
    lines = 0;
    const char* p = text.data();
    const char* const end = p + text.size();
    while (p < end) {
      const char* eol = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
      if (!eol) eol = end;
      const char* q =
          static_cast<const char*>(std::memchr(p, ' ', static_cast<std::size_t>(eol - p)));  // past the name
      for (int k = 0; k < 3 && q && q < eol; ++k) {
        while (q < eol && *q == ' ') ++q;
        double v = 0.0;
        q = std::from_chars(q, eol, v).ptr;
        sum += v;
      }
      ++lines;
      p = eol + 1;
    }
    benchmark::DoNotOptimize(sum);
  }
  state.counters["lines"] = static_cast<double>(lines);
}
BENCHMARK(BM_BareParse)->Unit(benchmark::kMillisecond)->Iterations(3)->Repetitions(3)->ReportAggregatesOnly(true);

constexpr std::size_t kHostileNames = 200000;

// Small files built to make the reader slow: a project document with
// 200,000 distinct top-level member names (each indexed while the file is
// read), and a JSON object with 200,000 keys read into a tree (as a GeoJSON
// feature's properties are). Each takes time in proportion to its size.
std::string hostile_text(int which) {
  std::string text = "{";
  for (std::size_t i = 0; i < kHostileNames; ++i) text += "\"m" + std::to_string(i) + "\": " + std::to_string(i) + ", ";
  if (which == 0) return text + R"("project_info": {"name": "p", "folder": "/f"}, "graphics": {"points": []}})";
  return text + R"("last": null})";
}

void BM_OpenHostile(benchmark::State& state) {
  const int which = static_cast<int>(state.range(0));
  const std::string text = hostile_text(which);
  std::size_t members = 0;
  for (auto _ : state) {
    if (which == 0) {
      PlanModel model;
      read_project_document(text, QStringLiteral("/f"), model);
      members = kHostileNames;
    } else {
      members = parse_json_text(text).size();
    }
  }
  state.counters["members"] = static_cast<double>(members);
  state.counters["file_MB"] = static_cast<double>(text.size()) / 1e6;
}
BENCHMARK(BM_OpenHostile)
    ->ArgName("case")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);

}  // namespace

KARVEL_BENCHMARK_MAIN()
