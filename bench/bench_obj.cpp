// The TIN as an OBJ file: the export of the 1M-point survey's TIN (about
// two million triangles) beside a floor that lays out the vertices and
// faces, prepared beforehand, with std::to_chars alone in one buffer and
// writes it in one block through the same atomic file write.
#include <benchmark/benchmark.h>

#include <QFileInfo>
#include <QTemporaryDir>
#include <algorithm>
#include <array>
#include <charconv>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "core/save_file.h"
#include "plan_export/obj_writer.h"
#include "synthetic_survey.h"
#include "tuned_main.h"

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

// The floor: the same lines from the prepared vertices and faces, laid out
// by std::to_chars alone (shortest form, whole numbers without ".0") in one
// buffer made before timing, and written through the same atomic file
// write in one block.
void BM_ObjBareFormatter(benchmark::State& state) {
  const PlanModel& model = surface_of(static_cast<std::size_t>(state.range(0)));
  const Prepared prepared = prepare(model);
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("bare.obj"));
  std::string text(64 + prepared.vertices.size() * 80 + prepared.faces.size() * 40, '\0');
  std::size_t bytes = 0;
  for (auto _ : state) {
    char* at = text.data();
    char* const end = at + text.size();
    static constexpr char kComment[] = "# OBJ exported by Karvel\n";
    at = std::copy(kComment, kComment + sizeof kComment - 1, at);
    for (const auto& v : prepared.vertices) {
      *at++ = 'v';
      for (double x : v) {
        *at++ = ' ';
        at = std::to_chars(at, end, x).ptr;
      }
      *at++ = '\n';
    }
    for (const auto& f : prepared.faces) {
      *at++ = 'f';
      for (std::size_t n : f) {
        *at++ = ' ';
        at = std::to_chars(at, end, n).ptr;
      }
      *at++ = '\n';
    }
    bytes = static_cast<std::size_t>(at - text.data());
    write_file_atomically(path, std::string_view(text.data(), bytes));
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

KARVEL_BENCHMARK_MAIN()
