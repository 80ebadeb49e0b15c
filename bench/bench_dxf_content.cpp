// The plan DXF's content sections: the vegetation and ground area patterns
// and the relief symbols, each written into a drawing of their own. Output
// goes to a device that only counts the bytes, so the figures are the
// writer's own and not the disk's.
#include <benchmark/benchmark.h>

#include <QIODevice>
#include <QRandomGenerator>
#include <cmath>
#include <map>
#include <memory>

#include "plan_export/plan_dxf.h"
#include "synthetic_survey.h"

namespace {

using namespace karvel;

class CountingDevice : public QIODevice {
 public:
  CountingDevice() { open(QIODevice::WriteOnly); }
  std::uint64_t bytes = 0;

 protected:
  qint64 readData(char*, qint64) override { return -1; }
  qint64 writeData(const char* data, qint64 size) override {
    benchmark::DoNotOptimize(data);
    bytes += static_cast<std::uint64_t>(size);
    return size;
  }
};

void add_area(PlanModel& m, AreaKind kind, const Polyline& outline) {
  AreaSymbol a;
  for (const Vec2& v : outline) a.contour.push_back(m.new_point(QStringLiteral("a"), v.y, v.x, 0.0));
  m.areas(kind).push_back(std::move(a));
}

// A wavy ring of `n` vertices about (cx, cy): radius r (1 + w sin(5 a)),
// concave for w above about 0.04.
Polyline wavy_ring(double cx, double cy, double r, double w, int n) {
  Polyline ring;
  ring.reserve(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) {
    const double a = 2 * M_PI * i / n;
    const double radius = r * (1 + w * std::sin(5 * a));
    ring.push_back({cx + radius * std::cos(a), cy + radius * std::sin(a)});
  }
  return ring;
}

// One run of the writer over the model; bytes per second of output.
void write_plan(benchmark::State& state, const PlanModel& model) {
  std::uint64_t bytes = 0;
  for (auto _ : state) {
    CountingDevice out;
    write_plan_dxf(model, out, DxfVersion::r2010);
    bytes = out.bytes;
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes) * static_cast<std::int64_t>(state.iterations()));
  state.counters["MB"] = static_cast<double>(bytes) / 1e6;
}

// 1 km² (a square of 1000 m) of each of the twelve vegetation kinds at 1:1000.
void BM_DxfVegetation(benchmark::State& state) {
  static const std::unique_ptr<PlanModel> model = [] {
    auto m = std::make_unique<PlanModel>();
    const AreaKind kinds[] = {AreaKind::forest,   AreaKind::sparse_forest, AreaKind::forest_regrowth,
                              AreaKind::windfall, AreaKind::clearcut,      AreaKind::grass,
                              AreaKind::garden,   AreaKind::bog,           AreaKind::tall_grass,
                              AreaKind::reed,     AreaKind::lawn,          AreaKind::bush};
    double x = 0.0;
    for (AreaKind kind : kinds) {
      add_area(*m, kind, {{x, 0}, {x + 1000, 0}, {x + 1000, 1000}, {x, 1000}});
      x += 1100.0;
    }
    return m;
  }();
  write_plan(state, *model);
}
BENCHMARK(BM_DxfVegetation)->Unit(benchmark::kMillisecond)->UseRealTime();

// One stone area of about 1 km² with a concave outline of 500 vertices.
void BM_DxfStones(benchmark::State& state) {
  static const std::unique_ptr<PlanModel> model = [] {
    auto m = std::make_unique<PlanModel>();
    const double r = std::sqrt(1e6 / (M_PI * (1 + 0.3 * 0.3 / 2)));
    add_area(*m, AreaKind::stone, wavy_ring(bench::kOriginEast, bench::kOriginNorth, r, 0.3, 500));
    return m;
  }();
  write_plan(state, *model);
}
BENCHMARK(BM_DxfStones)->Unit(benchmark::kMillisecond)->UseRealTime();

// Landslides of 200 vertices (about 30 m across) spread over the contours of
// the 100k-point survey; /0 writes the contours alone.
void BM_DxfLandslides(benchmark::State& state) {
  static std::map<std::int64_t, std::unique_ptr<PlanModel>> models;
  auto& model = models[state.range(0)];
  if (!model) {
    static const std::unique_ptr<PlanModel> survey = [] {
      auto m = std::make_unique<PlanModel>();
      bench::load_surface(*m, 100000);
      return m;
    }();
    model = std::make_unique<PlanModel>();
    model->elevation_contours = survey->elevation_contours;
    QRandomGenerator random(11);
    const double extent = bench::survey_extent(100000);
    for (std::int64_t i = 0; i < state.range(0); ++i) {
      const double cx = bench::kOriginEast + 50 + (extent - 100) * random.generateDouble();
      const double cy = bench::kOriginNorth + 50 + (extent - 100) * random.generateDouble();
      add_area(*model, AreaKind::landslide, wavy_ring(cx, cy, 15.0, 0.2, 200));
    }
  }
  write_plan(state, *model);
}
BENCHMARK(BM_DxfLandslides)->Arg(0)->Arg(100)->Arg(200)->Unit(benchmark::kMillisecond)->UseRealTime();

// 1,000 relief symbols, 250 of each kind, with 100 strokes each.
void BM_DxfRelief(benchmark::State& state) {
  static const std::unique_ptr<PlanModel> model = [] {
    auto m = std::make_unique<PlanModel>();
    for (int i = 0; i < 1000; ++i) {
      const double x0 = (i % 40) * 120.0, y0 = (i / 40) * 40.0;
      ReliefSymbol s;
      for (int j = 0; j <= 20; ++j) {
        s.upper.push_back(m->new_point(QStringLiteral("u"), y0 + 20 + std::sin(j * 0.3), x0 + 5.0 * j, 0.0));
        s.lower.push_back(m->new_point(QStringLiteral("l"), y0 + std::sin(j * 0.2), x0 + 5.0 * j, 0.0));
      }
      for (int j = 0; j < 100; ++j) s.strokes.push_back({x0 + j, y0 + 20, x0 + j + 0.3, y0 + 12});
      const ReliefKind kind = kReliefKinds[static_cast<std::size_t>(i % 4)];
      if (kind == ReliefKind::slope_fortified)
        for (int j = 0; j < 50; ++j) s.circles.push_back({x0 + 2.0 * j, y0 + 10, 0.1});
      m->relief(kind).push_back(std::move(s));
    }
    return m;
  }();
  write_plan(state, *model);
}
BENCHMARK(BM_DxfRelief)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
