// The TIN edit tools on the generator's one-million-point survey (a TIN of
// about 2M triangles, contours every 0.5 m): deleting the TIN inside a
// boundary of 1,000 vertices that holds half the TIN, and deleting that
// boundary, each with the contour regeneration. Each deletion is undone
// outside the timing, so every iteration starts from the same plan.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>

#include "surface/boundary_deletion.h"
#include "synthetic_survey.h"

namespace {

using namespace karvel;

constexpr std::size_t kSurvey = 1000000;
constexpr std::size_t kRingVertices = 1000;

// A ring over the west half of the survey whose east side zigzags north in
// 5 m teeth: 1,000 vertices, about half the TIN inside.
SurfaceBoundary west_half_ring(PlanModel& m) {
  const double extent = bench::survey_extent(kSurvey);
  const double e0 = bench::kOriginEast - 1.0, n0 = bench::kOriginNorth - 1.0;
  const double mid = bench::kOriginEast + extent / 2.0, top = n0 + extent + 2.0;
  SurfaceBoundary ring;
  const auto add = [&](double east, double north) {
    ring.push_back(m.new_point(QStringLiteral("B%1").arg(ring.size()), north, east, 0.0));
  };
  add(e0, n0);
  const std::size_t teeth = kRingVertices - 2;
  for (std::size_t i = 0; i < teeth; ++i) {
    const double north = n0 + (top - n0) * static_cast<double>(i) / static_cast<double>(teeth - 1);
    add(mid + (i % 2 == 0 ? -5.0 : 5.0), north);
  }
  add(e0, top);
  return ring;
}

PlanModel& plan() {
  static std::unique_ptr<PlanModel> p;
  if (!p) {
    p = std::make_unique<PlanModel>();
    PlanModel& m = *p;
    bench::load_into(m, bench::make_survey(kSurvey, 42));
    m.contour_height = QStringLiteral("0.5");
    bench::add_tin_and_contours(m, 0.5);
    m.completed_contours.push_back(west_half_ring(m));
    m.touch(ModelList::completed_contours);
  }
  return *p;
}

// A press inside the ring: the boundary it falls in, the triangles left
// outside it, and the command with its regeneration.
void BM_DeleteTinInBoundary(benchmark::State& state) {
  PlanModel& m = plan();
  const double north = bench::kOriginNorth + bench::survey_extent(kSurvey) / 2.0;
  const double east = bench::kOriginEast + bench::survey_extent(kSurvey) / 4.0;
  std::size_t removed = 0;
  for (auto _ : state) {
    const std::size_t before = m.tin_triangles.size();
    const std::optional<std::size_t> target = boundary_at(m, north, east);
    if (!target) {
      state.SkipWithError("the press is in no boundary");
      break;
    }
    const std::vector<BoundaryRegion> region{BoundaryRegion(m.completed_contours[*target], 0.0)};
    DeleteTINInContourCommand command(m, triangles_outside(m.tin_triangles, region));
    command.execute();
    removed = before - m.tin_triangles.size();
    state.PauseTiming();
    command.undo();
    state.ResumeTiming();
  }
  state.counters["triangles"] = static_cast<double>(m.tin_triangles.size());
  state.counters["removed"] = static_cast<double>(removed);
}
BENCHMARK(BM_DeleteTinInBoundary)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5);

void BM_DeleteBoundary(benchmark::State& state) {
  PlanModel& m = plan();
  std::size_t removed = 0;
  for (auto _ : state) {
    DeleteSelectedContoursCommand command(m, {m.completed_contours.front()});
    command.execute();
    removed = command.removed_triangles;
    state.PauseTiming();
    command.undo();
    state.ResumeTiming();
  }
  state.counters["removed"] = static_cast<double>(removed);
}
BENCHMARK(BM_DeleteBoundary)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5);

}  // namespace

BENCHMARK_MAIN();
