// Point edits on the generator's one-million-point survey (numeric names):
// the next free name after an append and after a removal, deleting a tenth
// of the points inside a rectangle and undoing it, and one COGO point with
// its TIN height, name and creation command on a TIN of about 2M triangles.
#include <benchmark/benchmark.h>

#include <memory>
#include <random>

#include "cad_tools/cogo.h"
#include "cad_tools/point_commands.h"
#include "cad_tools/point_names.h"
#include "core/command_history.h"
#include "surface/qhull_delaunay.h"
#include "synthetic_survey.h"
#include "tuned_main.h"

namespace {

using namespace karvel;

constexpr std::size_t kSurvey = 1000000;
constexpr double kDeleteShare = 0.1;

PlanModel& survey() {
  static std::unique_ptr<PlanModel> model;
  if (!model) {
    model = std::make_unique<PlanModel>();
    bench::load_into(*model, bench::make_survey(kSurvey, 42));
  }
  return *model;
}

// The survey with its Delaunay TIN, built once.
PlanModel& survey_with_tin() {
  static std::unique_ptr<PlanModel> model;
  if (!model) {
    model = std::make_unique<PlanModel>();
    bench::load_into(*model, bench::make_survey(kSurvey, 42));
    std::vector<Vec2> coords;
    coords.reserve(model->points.size());
    for (const Point* p : model->points) coords.push_back({p->east, p->north});
    for (const IndexTriangle& t : qhull_delaunay(coords, QStringLiteral("QJ")))
      model->tin_triangles.emplace_back(model->points[t[0]], model->points[t[1]], model->points[t[2]]);
    model->touch(ModelList::tin_triangles);
  }
  return *model;
}

// The points of the western strip that holds a tenth of the survey, in list order.
std::vector<Point*> points_in_strip(const PlanModel& m) {
  const double east_limit = bench::kOriginEast + bench::survey_extent(kSurvey) * kDeleteShare;
  std::vector<Point*> inside;
  for (Point* p : m.points) {
    if (p->east < east_limit) inside.push_back(p);
  }
  return inside;
}

void BM_NextPointName(benchmark::State& state) {
  PlanModel& m = survey();
  const std::size_t size = m.points.size();
  PointNamer names(m);
  names.generate_unique_point_name();  // the first read of the whole list
  for (auto _ : state) {
    CreatePointCommand create(m, m.new_point(names.generate_unique_point_name(), 0.0, 0.0, 0.0));
    create.execute();
    benchmark::DoNotOptimize(names.generate_unique_point_name());
  }
  m.points.resize(size);
  m.touch(ModelList::points);
  state.counters["points"] = static_cast<double>(size);
}
BENCHMARK(BM_NextPointName)->Unit(benchmark::kMicrosecond);

void BM_NextPointNameRescan(benchmark::State& state) {
  PlanModel& m = survey();
  PointNamer names(m);
  names.generate_unique_point_name();
  for (auto _ : state) {
    state.PauseTiming();
    Point* last = m.points.back();
    m.points.pop_back();
    m.touch(ModelList::points);
    state.ResumeTiming();
    benchmark::DoNotOptimize(names.generate_unique_point_name());
    state.PauseTiming();
    m.points.push_back(last);
    m.touch(ModelList::points);
    state.ResumeTiming();
  }
  state.counters["points"] = static_cast<double>(m.points.size());
}
BENCHMARK(BM_NextPointNameRescan)->Unit(benchmark::kMillisecond);

// Deletes and restores the western strip; `undo_timed` picks which of the two is timed.
void delete_in_rect(benchmark::State& state, bool undo_timed) {
  PlanModel& m = survey();
  DeletePointsInRectCommand del(m, points_in_strip(m));
  for (auto _ : state) {
    if (undo_timed) state.PauseTiming();
    del.execute();
    if (undo_timed) {
      state.ResumeTiming();
    } else {
      state.PauseTiming();
    }
    del.undo();
    if (!undo_timed) state.ResumeTiming();
  }
  state.counters["deleted"] = static_cast<double>(del.points_to_delete.size());
}

void BM_DeleteInRect(benchmark::State& state) {
  delete_in_rect(state, false);
}
BENCHMARK(BM_DeleteInRect)->Unit(benchmark::kMillisecond);

void BM_UndoDeleteInRect(benchmark::State& state) {
  delete_in_rect(state, true);
}
BENCHMARK(BM_UndoDeleteInRect)->Unit(benchmark::kMillisecond);

// A perpendicular from two random neighbouring survey points: construction,
// TIN height, name and the creation run through the history. The height
// lookup and the namer have read the TIN and the names before, as the
// window's have after the first few queries since the TIN last changed
// (building the height grid is a cost of the TIN change).
void BM_CogoCreate(benchmark::State& state) {
  PlanModel& m = survey_with_tin();
  const std::size_t size = m.points.size();
  CommandHistory history;
  TinHeightLookup heights(m);
  PointNamer names(m);
  names.generate_unique_point_name();
  std::mt19937_64 rng(3);
  for (int i = 0; i < 16; ++i) {
    const Point& p = *m.points[rng() % size];
    heights.interpolate_height_from_surface(p.north, p.east);
  }
  for (auto _ : state) {
    const TinTriangle& t = m.tin_triangles[rng() % m.tin_triangles.size()];
    CogoValues values;
    values.distance = 1.0;
    values.side = rng() % 2 ? CursorSide::left : CursorSide::right;
    const std::optional<CogoPlacement> placed = construct_cogo_point(CogoKind::perpendicular, {t.v[0], t.v[1]}, values);
    if (!placed) continue;
    Point* p = make_new_point(m, heights, names, placed->at, placed->fallback_height);
    benchmark::DoNotOptimize(history.execute_command(std::make_unique<CreatePointCommand>(m, p)));
  }
  history.clear();
  m.points.resize(size);
  m.touch(ModelList::points);
  state.counters["triangles"] = static_cast<double>(m.tin_triangles.size());
}
BENCHMARK(BM_CogoCreate)->Unit(benchmark::kMicrosecond);

}  // namespace

KARVEL_BENCHMARK_MAIN()
