// The plan DXF's content sections on their own: a plan of nothing but the
// content in question, written to a device that only counts the bytes, so
// the figures are the writer's and not the disk's.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <string>

#include "cad_tools/element_records.h"
#include "counting_device.h"
#include "plan_export/plan_dxf.h"

namespace {

using namespace karvel;

using bench::CountingDevice;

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

BENCHMARK_MAIN();
