// The plan DXF's content sections: the drawing elements, the vegetation and
// ground area patterns and the relief symbols, each written into a drawing
// of their own. Output
// goes to a device that only counts the bytes, so the figures are the
// writer's own and not the disk's.
#include <benchmark/benchmark.h>

#include <QIODevice>
#include <QRandomGenerator>
#include <cmath>
#include <map>
#include <memory>

#include "cad_tools/element_records.h"
#include "counting_device.h"
#include "plan_export/plan_dxf.h"
#include "synthetic_survey.h"
#include "tuned_main.h"

namespace {

using namespace karvel;

using bench::CountingDevice;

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

// `count` elements, every drawing and annotation type in turn, spread over a
// square kilometre.
std::unique_ptr<PlanModel> element_plan(std::size_t count) {
  static const char* const kinds[][2] = {
      {"line", R"({"p1": [0, 0], "p2": [12.5, 3.25]})"},
      {"polyline", R"({"points": [[0,0],[8,0],[8,6],[0,0]], "is_polygon": true})"},
      {"polyline", R"({"points": [[0,0],[10,0],[10,4],[0,4],[0,0]], "hatching": [[[2,0],[2,4]], [[4,0],[4,4]],
                                  [[6,0],[6,4]], [[8,0],[8,4]]]})"},
      {"polyline", R"({"points": [[0,0],[3,1],[6,0],[9,1],[12,0]], "is_regular_polyline": true})"},
      {"circle", R"({"center": [0, 0], "radius": 2.5})"},
      {"arc", R"({"points": [[5,0],[0,5],[-5,0]]})"},
      {"text", R"({"position": [0, 0], "text": "Склад №2", "rotation": 15})"},
      {"coord_leader", R"({"point": [0, 0], "text_position": [5, 8], "north_text": "X= 1234.56",
                           "east_text": "Y= 6543.21"})"},
      {"stationing_text", R"({"position": [0, 0], "text": "ПК 3+47.25", "rotation": -30})"},
      {"stationing_mark", R"({"start": [0, -1], "end": [0, 1]})"},
      {"floor_height_mark", R"({"position": [0, 0], "text": "+3.20", "rotation": 30})"},
      {"slope_height_mark", R"({"position": [0, 0], "text": "1:1.5", "rotation": 0})"},
      {"water_edge_mark", R"({"position": [0, 0], "top_text": "урез", "bottom_text": "101.25"})"},
  };
  constexpr std::size_t kinds_count = sizeof kinds / sizeof kinds[0];
  Json data[kinds_count];
  for (std::size_t i = 0; i < kinds_count; ++i) data[i] = parse_json_text(kinds[i][1]);
  auto model = std::make_unique<PlanModel>();
  // Every coordinate pair of an element moved to its place.
  auto move = [](Json& v, double dx, double dy, auto& self) -> void {
    if (v.is_array() && v.size() == 2 && v[0].is_number() && v[1].is_number()) {
      v = Json::array({v[0].get<double>() + dx, v[1].get<double>() + dy});
      return;
    }
    if (v.is_array() || v.is_object())
      for (Json& child : v) self(child, dx, dy, self);
  };
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t kind = i % kinds_count;
    Json d = data[kind];
    const double x = 500000.0 + static_cast<double>(i % 317) * 3.1, y = 6200000.0 + static_cast<double>(i / 317) * 3.3;
    for (auto it = d.begin(); it != d.end(); ++it)
      if (it.key() != "radius") move(*it, x, y, move);
    model->draw_elements.push_back(DrawElement(QString::fromLatin1(kinds[kind][0]), std::move(d)));
  }
  return model;
}

void BM_DxfElements(benchmark::State& state) {
  const auto model = element_plan(static_cast<std::size_t>(state.range(0)));
  PlanDxfOptions options;
  options.water_edge_font = FontRatios{};
  shared_element_records(*model);  // read once, as the canvas has it when the export starts
  std::uint64_t bytes = 0;
  for (auto _ : state) {
    CountingDevice out;
    write_plan_dxf(*model, out, DxfVersion::r2010, options);
    bytes = out.bytes;
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes) * static_cast<std::int64_t>(state.iterations()));
  state.counters["MB"] = static_cast<double>(bytes) / 1e6;
}
BENCHMARK(BM_DxfElements)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

KARVEL_BENCHMARK_MAIN()
