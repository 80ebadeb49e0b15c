// TIN build benchmarks: the whole build (one boundary around all points, the
// constrained way, 1% of the points joined by locked edges) beside a bare
// Qhull Delaunay and a bare constrained triangulation of the same input;
// and the build over one crafted boundary of 100k vertices.
// Run the 1M cases one at a time to read each one's peak memory
// (peak_rss_MB is the process's high-water mark).
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <QHash>
#include <cmath>
#include <map>
#include <memory>
#include <random>

#include "surface/constrained_triangulation.h"
#include "surface/position_map.h"
#include "surface/qhull_delaunay.h"
#include "surface/ring_index.h"
#include "surface/tin_build.h"
#include "synthetic_survey.h"
#include "tuned_main.h"

extern "C" {
#include <libqhull_r/qhull_ra.h>
}

namespace {

using namespace karvel;

constexpr int kRingSidePoints = 1024;  // the boundary is a ring of 4096 vertices
constexpr double kRingMarginM = 1.0;
constexpr double kLockedShare = 0.01;

// A survey with its boundary and locked edges, built once per size.
struct TinInput {
  PlanModel model;
  std::vector<Vec2> coords;
  std::vector<Vec2> cdt_vertices;
  std::vector<VertexPair> cdt_segments;
};

void add_boundary(PlanModel& m, double extent) {
  const double lo_e = bench::kOriginEast - kRingMarginM, lo_n = bench::kOriginNorth - kRingMarginM;
  const double side = extent + 2 * kRingMarginM;
  SurfaceBoundary ring;
  auto corner_run = [&](double e0, double n0, double de, double dn) {
    for (int k = 0; k < kRingSidePoints; ++k) {
      const double t = side * k / kRingSidePoints;
      Point* p = m.new_point(QStringLiteral("B%1").arg(ring.size()), n0 + dn * t, e0 + de * t, 0.0);
      m.points.push_back(p);
      ring.push_back(p);
    }
  };
  corner_run(lo_e, lo_n, 1, 0);
  corner_run(lo_e + side, lo_n, 0, 1);
  corner_run(lo_e + side, lo_n + side, -1, 0);
  corner_run(lo_e, lo_n + side, 0, -1);
  m.completed_contours.push_back(ring);
}

// Locked edges from random points to their nearest neighbours: nearest-
// neighbour edges never cross, as break lines don't.
void add_locked_edges(PlanModel& m, std::size_t survey_count) {
  constexpr double kCellM = 5.0;
  auto key = [](const Point* p) {
    return std::pair<long, long>{static_cast<long>(std::floor(p->east / kCellM)),
                                 static_cast<long>(std::floor(p->north / kCellM))};
  };
  std::map<std::pair<long, long>, std::vector<const Point*>> cells;
  for (std::size_t i = 0; i < survey_count; ++i) cells[key(m.points[i])].push_back(m.points[i]);
  std::mt19937_64 rng(7);
  const std::size_t wanted = static_cast<std::size_t>(survey_count * kLockedShare / 2);
  while (m.locked_edges.size() < wanted) {
    const Point* p = m.points[rng() % survey_count];
    const auto [cx, cy] = key(p);
    const Point* best = nullptr;
    double best_d = INFINITY;
    for (long dx = -2; dx <= 2; ++dx) {
      for (long dy = -2; dy <= 2; ++dy) {
        const auto it = cells.find({cx + dx, cy + dy});
        if (it == cells.end()) continue;
        for (const Point* q : it->second) {
          const double d = std::hypot(q->east - p->east, q->north - p->north);
          if (q != p && d < best_d) best = q, best_d = d;
        }
      }
    }
    if (best) m.locked_edges.insert(make_locked_edge(p->name, best->name));
  }
}

// The graph the constrained way triangulates: ring and inner points (here
// every point) and the ring sides and locked edges as segments.
void make_cdt_input(TinInput& in) {
  PositionMap at(in.coords.size());
  QHash<QString, int> vertex_of_name;
  for (std::size_t i = 0; i < in.model.points.size(); ++i) {
    const int next = static_cast<int>(in.cdt_vertices.size());
    const int v = at.find_or_insert(in.coords[i], next);
    if (v == next) in.cdt_vertices.push_back(in.coords[i]);
    vertex_of_name[in.model.points[i]->name] = v;
  }
  const SurfaceBoundary& ring = in.model.completed_contours[0];
  for (std::size_t k = 0; k < ring.size(); ++k) {
    in.cdt_segments.emplace_back(vertex_of_name[ring[k]->name], vertex_of_name[ring[(k + 1) % ring.size()]->name]);
  }
  for (const LockedEdge& e : in.model.locked_edges) {
    in.cdt_segments.emplace_back(vertex_of_name[e.first], vertex_of_name[e.second]);
  }
}

TinInput& input_for(std::size_t n) {
  static std::map<std::size_t, std::unique_ptr<TinInput>> cache;
  auto& slot = cache[n];
  if (!slot) {
    slot = std::make_unique<TinInput>();
    bench::load_into(slot->model, bench::make_survey(n, 42));
    add_locked_edges(slot->model, n);
    add_boundary(slot->model, bench::survey_extent(n));
    for (const Point* p : slot->model.points) slot->coords.push_back({p->east, p->north});
    make_cdt_input(*slot);
  }
  return *slot;
}

void report_memory(benchmark::State& state) {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  state.counters["peak_rss_MB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
}

void BM_BuildTin(benchmark::State& state) {
  TinInput& in = input_for(static_cast<std::size_t>(state.range(0)));
  std::size_t triangles = 0;
  for (auto _ : state) {
    const TinBuildResult r =
        build_tin_triangles(in.model.points, in.model.completed_contours, in.model.locked_edges, TinWay::constrained);
    triangles = r.new_triangles.size();
    benchmark::DoNotOptimize(triangles);
  }
  state.counters["triangles"] = static_cast<double>(triangles);
  state.counters["locked_edges"] = static_cast<double>(in.model.locked_edges.size());
  report_memory(state);
}
BENCHMARK(BM_BuildTin)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->UseRealTime();

// A crafted boundary of 100k vertices around a 100k-point survey: a
// rectangle whose north side is a saw of 50k teeth reaching a tenth of its
// height into the survey, so that every side of the saw spans a tenth of
// the ring's height.
void BM_LongRing(benchmark::State& state) {
  constexpr std::size_t kRingVertices = 100000;
  constexpr std::size_t kSurvey = 100000;
  static const std::unique_ptr<PlanModel> model = [] {
    auto m = std::make_unique<PlanModel>();
    bench::load_into(*m, bench::make_survey(kSurvey, 42));
    const double side = bench::survey_extent(kSurvey);
    const double e0 = bench::kOriginEast - 1.0, n0 = bench::kOriginNorth - 1.0, top = n0 + side + 2.0;
    const double step = (side + 2.0) / static_cast<double>(kRingVertices - 3);
    SurfaceBoundary ring;
    auto add = [&](double east, double north) {
      Point* p = m->new_point(QStringLiteral("S%1").arg(ring.size()), north, east, 0.0);
      m->points.push_back(p);
      ring.push_back(p);
    };
    for (std::size_t k = 0; k + 2 < kRingVertices; ++k)
      add(e0 + static_cast<double>(k) * step, k % 2 ? top - 0.1 * (side + 2.0) : top);
    add(e0 + side + 2.0, n0);
    add(e0, n0);
    m->completed_contours.push_back(ring);
    return m;
  }();
  std::size_t triangles = 0;
  for (auto _ : state) {
    const TinBuildResult r =
        build_tin_triangles(model->points, model->completed_contours, model->locked_edges, TinWay::constrained);
    triangles = r.new_triangles.size();
    benchmark::DoNotOptimize(triangles);
  }
  state.counters["triangles"] = static_cast<double>(triangles);
  report_memory(state);
}
BENCHMARK(BM_LongRing)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_BareQhull(benchmark::State& state) {
  TinInput& in = input_for(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(qhull_delaunay(in.coords, kQhullAttempts[0]).size());
  report_memory(state);
}
BENCHMARK(BM_BareQhull)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_BareCdt(benchmark::State& state) {
  TinInput& in = input_for(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(bare_constrained_triangulation(in.cdt_vertices, in.cdt_segments));
  report_memory(state);
}
BENCHMARK(BM_BareCdt)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->UseRealTime();

// What Qhull's input and options do on their own: raw "d <options>" runs on
// survey coordinates as they are (centre 0) or moved to the bounding-box
// centre (centre 1). Options: 0 "QJ", 1 "QJ Qbb", 2 "Qt Qbb" (no joggle).
void BM_QhullVariant(benchmark::State& state) {
  TinInput& in = input_for(static_cast<std::size_t>(state.range(0)));
  const bool centre = state.range(1) != 0;
  static const char* kOptions[] = {"qhull d QJ", "qhull d QJ Qbb", "qhull d Qt Qbb"};
  const char* options = kOptions[state.range(2)];
  double cx = 0.0, cy = 0.0;
  if (centre) {
    double lo_x = INFINITY, hi_x = -INFINITY, lo_y = INFINITY, hi_y = -INFINITY;
    for (const Vec2& c : in.coords) {
      lo_x = std::min(lo_x, c.x), hi_x = std::max(hi_x, c.x), lo_y = std::min(lo_y, c.y), hi_y = std::max(hi_y, c.y);
    }
    cx = (lo_x + hi_x) / 2, cy = (lo_y + hi_y) / 2;
  }
  int builds = 0;
  bool rejected = false;
  for (auto _ : state) {
    std::vector<coordT> xy(in.coords.size() * 2);
    for (std::size_t i = 0; i < in.coords.size(); ++i)
      xy[2 * i] = in.coords[i].x - cx, xy[2 * i + 1] = in.coords[i].y - cy;
    qhT qh_qh;
    qhT* qh = &qh_qh;
    qh_zero(qh, stderr);
    std::string command = options;
    const int code =
        qh_new_qhull(qh, 2, static_cast<int>(in.coords.size()), xy.data(), False, command.data(), nullptr, stderr);
    builds = qh->build_cnt;  // joggled attempts; Qhull gives up after 51
    rejected = code != 0;
    benchmark::DoNotOptimize(code);
    int curlong = 0, totlong = 0;
    qh_freeqhull(qh, !qh_ALL);
    qh_memfreeshort(qh, &curlong, &totlong);
  }
  state.counters["builds"] = builds;
  state.counters["rejected"] = rejected ? 1 : 0;
  report_memory(state);
}
BENCHMARK(BM_QhullVariant)
    ->ArgsProduct({{100000, 1000000}, {0, 1}, {0, 1, 2}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);

}  // namespace
KARVEL_BENCHMARK_MAIN()
