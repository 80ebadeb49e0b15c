// The terrain profile over the 1M-point survey (3000 x 3000 m, about two
// million triangles): building the TIN index, walking a 4 km line of 50
// vertices, laying out a sheet of 10,000 profile points and writing it as
// DXF, and reading a line file of a million rows.
#include <benchmark/benchmark.h>

#include <QBuffer>
#include <QTemporaryDir>
#include <cmath>
#include <map>
#include <memory>
#include <string>

#include "core/save_file.h"
#include "surface/qhull_delaunay.h"
#include "synthetic_survey.h"
#include "terrain_profile/line_files.h"
#include "terrain_profile/profile_core.h"
#include "terrain_profile/profile_drawing.h"
#include "terrain_profile/profile_dxf.h"
#include "tuned_main.h"

namespace {

using namespace karvel;

// The survey and its Delaunay TIN (no contours: the profile reads none).
PlanModel& surface_of(std::size_t count) {
  // One survey per point count, built on first request and kept for the rest of the run, so later
  // benchmarks with the same count reuse its points and TIN.
  static std::map<std::size_t, std::unique_ptr<PlanModel>> models;
  // On the first call for a count, operator[] inserts an empty pointer, which the check below
  // fills in.
  auto& model = models[count];
  if (!model) {
    model = std::make_unique<PlanModel>();
    bench::load_into(*model, bench::make_survey(count, 42));
    std::vector<Vec2> coords;
    coords.reserve(model->points.size());
    for (const Point* p : model->points) coords.push_back({p->east, p->north});
    // The index triples refer to positions in `coords`, which were pushed in the same order as
    // `model->points`, so they index the point list directly; the qhull option QJ joggles the
    // input so the output is always triangles.
    for (const IndexTriangle& t : qhull_delaunay(coords, QStringLiteral("QJ")))
      model->tin_triangles.emplace_back(model->points[t[0]], model->points[t[1]], model->points[t[2]]);
  }
  return *model;
}

const TINIndex& index_of(std::size_t count) {
  static std::map<std::size_t, TINIndex> indexes;
  auto found = indexes.find(count);
  // Built once per count and cached. Calling this before a timing loop keeps both the survey build
  // and the index build out of the measured time.
  if (found == indexes.end()) found = indexes.emplace(count, *build_tin_index(surface_of(count).tin_triangles)).first;
  return found->second;
}

void BM_BuildTinIndex(benchmark::State& state) {
  const PlanModel& model = surface_of(static_cast<std::size_t>(state.range(0)));
  std::size_t cells = 0;
  for (auto _ : state) {
    const std::optional<TINIndex> index = build_tin_index(model.tin_triangles);
    // Only the grid size of the last build is kept for the "cells" counter.
    cells = index->grid_columns * index->grid_rows;
    benchmark::DoNotOptimize(index->cell_triangles.data());
  }
  state.counters["triangles"] = static_cast<double>(model.tin_triangles.size());
  state.counters["cells"] = static_cast<double>(cells);
}
BENCHMARK(BM_BuildTinIndex)
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);

// A zigzag of 50 vertices across the survey, about 4 km long.
std::vector<Vec2> survey_line() {
  std::vector<Vec2> line;
  // The vertices step 50 m east from 300 m to 2750 m and alternate 32 m either side of north 1500
  // m. Each segment is sqrt(50² + 64²) ≈ 81.2 m long, so the 49 segments come to about 3980 m.
  for (int i = 0; i < 50; ++i)
    line.push_back({bench::kOriginEast + 300.0 + 50.0 * i, bench::kOriginNorth + 1500.0 + (i % 2 ? 32.0 : -32.0)});
  return line;
}

ProfileWalk walk_line(const TINIndex& index, const std::vector<Vec2>& line) {
  // PK0 is the projection of the line's own first vertex, and the walking direction is chosen from
  // that projection.
  const auto projection = project_point_to_polyline(line.front(), line);
  const bool forward = compute_go_forward_by_remaining_length(line, *projection);
  const OrientedLine oriented =
      orient_polyline_from_projection(line, std::vector<bool>(line.size(), true), *projection, forward);
  return compute_profile_points(index, oriented.points,
                                compute_turn_vertex_flags(oriented.points, oriented.source_flags));
}

void BM_ProfileWalk(benchmark::State& state) {
  const TINIndex& index = index_of(1000000);
  const std::vector<Vec2> line = survey_line();
  ProfileWalk walk;
  for (auto _ : state) {
    walk = walk_line(index, line);
    benchmark::DoNotOptimize(walk.points.data());
  }
  state.counters["points"] = static_cast<double>(walk.points.size());
  // The chainage of the last profile point, or 0 when the walk produced no points.
  state.counters["length_m"] = walk.points.empty() ? 0.0 : walk.points.back().chainage_m;
  // The bool becomes a counter of 0 or 1.
  state.counters["reached_end"] = walk.reached_end;
}
BENCHMARK(BM_ProfileWalk)->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(true);

// The same line from a PK0 100 m off the survey: the boundary edges are
// collected once, then the walk enters where the line crosses them.
void BM_ProfileWalkFromOutside(benchmark::State& state) {
  const TINIndex& index = index_of(1000000);
  std::vector<Vec2> line = survey_line();
  // The prepended vertex lies 100 m west of the survey's western edge, at the first vertex's north
  // (origin + 1468 m). The first segment is therefore 400 m long and starts off the TIN.
  line.insert(line.begin(), {bench::kOriginEast - 100.0, line.front().y});
  ProfileWalk walk;
  for (auto _ : state) {
    walk = walk_line(index, line);
    benchmark::DoNotOptimize(walk.points.data());
  }
  state.counters["points"] = static_cast<double>(walk.points.size());
  state.counters["reached_end"] = walk.reached_end;
}
BENCHMARK(BM_ProfileWalkFromOutside)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);

// 10,000 points 0.4 m apart with a turn every 200th, heights of 80 m relief.
// The benchmarks' argument is the ordinate step in decimetres: 200 as a
// surveyor sets it, 4 for an ordinate at every point.
std::vector<ProfilePoint> synthetic_profile() {
  std::vector<ProfilePoint> points;
  for (int i = 0; i < 10000; ++i) {
    // Chainage runs from 0 to 3999.6 m. Heights of 140 ± 40 sin(c/300) stay between 100 and 180 m.
    // The turn flag is set at i = 100, 300, …, which gives 50 turns.
    const double c = 0.4 * i;
    points.push_back({c, c, 0.0, 140.0 + 40.0 * std::sin(c / 300.0), i % 200 == 100});
  }
  return points;
}

ProfileDrawingSettings sheet_settings() {
  ProfileDrawingSettings s;
  s.profile_name = QStringLiteral("Трасса");
  // Levels of 90 and 190 m bracket the 100 to 180 m heights with 10 m to spare at each end.
  s.bottom_level_m = 90;
  s.top_level_m = 190;
  s.ordinate_step_m = 20;
  return s;
}

void BM_ProfileLayout(benchmark::State& state) {
  const std::vector<ProfilePoint> points = synthetic_profile();
  // The argument is divided by 10 to give metres: 200 gives 20 m, and 4 gives 0.4 m, the point
  // spacing, so every point gets an ordinate.
  const std::vector<std::size_t> ordinates = select_ordinate_indices(points, static_cast<double>(state.range(0)) / 10);
  const ProfileDrawingSettings settings = sheet_settings();
  std::size_t primitives = 0;
  for (auto _ : state) {
    const ProfileDrawing drawing = build_profile_drawing(points, ordinates, settings);
    primitives = drawing.primitives.size();
    benchmark::DoNotOptimize(drawing.primitives.data());
  }
  state.counters["primitives"] = static_cast<double>(primitives);
}
BENCHMARK(BM_ProfileLayout)
    ->Arg(200)
    ->Arg(4)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);

void BM_ProfileDxf(benchmark::State& state) {
  const std::vector<ProfilePoint> points = synthetic_profile();
  // The drawing is laid out once, outside the loop, so only the DXF export is timed.
  const ProfileDrawing drawing = build_profile_drawing(
      points, select_ordinate_indices(points, static_cast<double>(state.range(0)) / 10), sheet_settings());
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("profile.dxf"));
  // Each iteration writes the same path again.
  for (auto _ : state) export_profile_drawing_to_dxf(drawing, path);
  state.counters["primitives"] = static_cast<double>(drawing.primitives.size());
}
BENCHMARK(BM_ProfileDxf)->Arg(200)->Arg(4)->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(true);

void BM_ReadTxtLine(benchmark::State& state) {
  const auto rows = static_cast<std::size_t>(state.range(0));
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("line.txt"));
  std::string text;
  // About 40 bytes per row is reserved up front.
  text.reserve(rows * 40);
  for (std::size_t i = 0; i < rows; ++i) {
    const double t = static_cast<double>(i);
    // Each row is a name, north, east and a fixed height of 123.45. std::to_string prints six
    // decimals. North grows 0.01 m and east 0.02 m per row, so a million rows span 10 km by 20 km.
    text += "P" + std::to_string(i) + " " + std::to_string(bench::kOriginNorth + 0.01 * t) + " " +
            std::to_string(bench::kOriginEast + 0.02 * t) + " 123.45\n";
  }
  // The file is written once, before timing. Each iteration reads and parses it whole.
  write_file_atomically(path, text);
  std::size_t vertices = 0;
  // Only the vertex count of the loaded polyline is kept for the counter.
  for (auto _ : state) vertices = load_polyline_from_txt_file(path).points.size();
  state.counters["vertices"] = static_cast<double>(vertices);
}
BENCHMARK(BM_ReadTxtLine)
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);

}  // namespace

KARVEL_BENCHMARK_MAIN()
