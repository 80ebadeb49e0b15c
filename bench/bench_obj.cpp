// The TIN as an OBJ file: the export of the 1M-point survey's TIN (about
// two million triangles) beside a bare formatter that writes the same lines
// from vertex numbers and faces prepared beforehand, through the same atomic
// file write, as the floor.
#include <benchmark/benchmark.h>

#include <QFileInfo>
#include <QTemporaryDir>
#include <array>
#include <charconv>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "core/numbers.h"
#include "core/save_file.h"
#include "plan_export/obj_writer.h"
#include "synthetic_survey.h"

namespace {

using namespace karvel;

PlanModel& surface_of(std::size_t count) {
  static std::map<std::size_t, std::unique_ptr<PlanModel>> models;
  auto& model = models[count];
  if (!model) {
    model = std::make_unique<PlanModel>();
    bench::load_surface(*model, count);
  }
  return *model;
}

void BM_ExportObj(benchmark::State& state) {
  const PlanModel& model = surface_of(static_cast<std::size_t>(state.range(0)));
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("surface.obj"));
  for (auto _ : state) export_obj(model, path);
  state.counters["triangles"] = static_cast<double>(model.tin_triangles.size());
  state.counters["file_MB"] = static_cast<double>(QFileInfo(path).size()) / 1e6;
}
BENCHMARK(BM_ExportObj)
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);

// The vertices and faces the export finds, found here once before timing.
struct Prepared {
  std::vector<std::array<double, 3>> vertices;
  std::vector<std::array<std::size_t, 3>> faces;
};

Prepared prepare(const PlanModel& model) {
  Prepared out;
  std::map<std::tuple<double, double, double>, std::size_t> numbers;
  for (const TinTriangle& t : model.tin_triangles) {
    std::array<std::size_t, 3> face{};
    for (std::size_t k = 0; k < 3; ++k) {
      const Point* p = t.v[k];
      auto [it, fresh] = numbers.emplace(std::make_tuple(p->east, p->north, p->height), out.vertices.size() + 1);
      if (fresh) out.vertices.push_back({p->east, p->north, p->height});
      face[k] = it->second;
    }
    out.faces.push_back(face);
  }
  return out;
}

void BM_ObjBareFormatter(benchmark::State& state) {
  const PlanModel& model = surface_of(static_cast<std::size_t>(state.range(0)));
  const Prepared prepared = prepare(model);
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("bare.obj"));
  std::size_t bytes = 0;
  for (auto _ : state) {
    std::string text = "# OBJ exported by Karvel\n";
    text.reserve(prepared.vertices.size() * 64 + prepared.faces.size() * 32);
    for (const auto& v : prepared.vertices) {
      text += "v ";
      append_shortest(text, v[0]);
      text += ' ';
      append_shortest(text, v[1]);
      text += ' ';
      append_shortest(text, v[2]);
      text += '\n';
    }
    char digits[24];
    for (const auto& f : prepared.faces) {
      text += 'f';
      for (std::size_t n : f) {
        text += ' ';
        text.append(digits, static_cast<std::size_t>(std::to_chars(digits, digits + sizeof digits, n).ptr - digits));
      }
      text += '\n';
    }
    write_file_atomically(path, text);
    bytes = text.size();
  }
  state.counters["file_MB"] = static_cast<double>(bytes) / 1e6;
}
BENCHMARK(BM_ObjBareFormatter)
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
