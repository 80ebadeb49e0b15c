// The plan DXF: the whole drawing of the 100k and 1M surveys (TIN and 0.5 m
// contours), the same entities through a bare streamed formatter as the
// floor, and the index labels of the 100k plan with their height lookups.
// Output goes to a device that only counts the bytes, so the figures are the
// writer's own and not the disk's.
#include <benchmark/benchmark.h>

#include <QIODevice>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>

#include "contouring/contour_smoothing.h"
#include "contouring/index_labels.h"
#include "core/numbers.h"
#include "counting_device.h"
#include "plan_export/plan_dxf.h"
#include "surface/tin_heights.h"
#include "synthetic_survey.h"
#include "tuned_main.h"

namespace {

using namespace karvel;

using bench::CountingDevice;

const PlanModel& plan(std::size_t count) {
  static std::map<std::size_t, std::unique_ptr<PlanModel>> plans;
  auto& model = plans[count];
  if (!model) {
    model = std::make_unique<PlanModel>();
    bench::load_surface(*model, count);
  }
  return *model;
}

// The process's resident memory now, or its peak since reset_peak_rss, in MB.
double rss_mb(const char* field) {
  FILE* status = std::fopen("/proc/self/status", "r");
  if (!status) return 0.0;
  char line[256];
  double kb = 0.0;
  const std::size_t n = std::strlen(field);
  while (std::fgets(line, sizeof line, status)) {
    if (std::strncmp(line, field, n) == 0) kb = std::atof(line + n);
  }
  std::fclose(status);
  return kb / 1024.0;
}
void reset_peak_rss() {
  if (FILE* f = std::fopen("/proc/self/clear_refs", "w")) {
    std::fputs("5", f);
    std::fclose(f);
  }
}

void BM_DxfPlan(benchmark::State& state) {
  const PlanModel& model = plan(static_cast<std::size_t>(state.range(0)));
  const double rss_model = rss_mb("VmRSS:");
  reset_peak_rss();
  std::uint64_t bytes = 0;
  for (auto _ : state) {
    CountingDevice out;
    write_plan_dxf(model, out, DxfVersion::r2010);
    bytes = out.bytes;
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes) * static_cast<std::int64_t>(state.iterations()));
  state.counters["MB"] = static_cast<double>(bytes) / 1e6;
  state.counters["model_MB"] = rss_model;
  state.counters["peak_MB_over_model"] = rss_mb("VmHWM:") - rss_model;
}
BENCHMARK(BM_DxfPlan)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same entities with nothing but group codes and numbers: no handles, no
// tables, no checks; text as UTF-8.
class BareFormatter {
 public:
  explicit BareFormatter(QIODevice& out) : out_(out) { buffer_.reserve(kBlock + 4096); }
  ~BareFormatter() { flush(); }
  void pair(const char* code, std::string_view value) {
    buffer_ += code;
    buffer_ += value;
    buffer_ += '\n';
    if (buffer_.size() >= kBlock) flush();
  }
  void number(const char* code, double v) {
    char digits[32];
    const auto r = std::to_chars(digits, digits + sizeof digits, v);
    pair(code, std::string_view(digits, static_cast<std::size_t>(r.ptr - digits)));
  }
  void flush() {
    out_.write(buffer_.data(), static_cast<qint64>(buffer_.size()));
    buffer_.clear();
  }

 private:
  static constexpr std::size_t kBlock = std::size_t{8} << 20;
  QIODevice& out_;
  std::string buffer_;
};

void BM_DxfBareFormatter(benchmark::State& state) {
  const PlanModel& model = plan(static_cast<std::size_t>(state.range(0)));
  std::uint64_t bytes = 0;
  for (auto _ : state) {
    CountingDevice out;
    {
      BareFormatter f(out);
      for (const ElevationContour& c : model.elevation_contours) {
        for (const Polyline& raw : c.polylines) {
          const Polyline line = _smooth_contour_polyline(raw, kDefaultChaikinIterations);
          f.pair("  0\n", "LWPOLYLINE");
          f.pair("  8\n", c.thick ? "Index_contours" : "Contour_line");
          f.number(" 38\n", c.elevation);
          for (const Vec2& v : line) {
            f.number(" 10\n", v.x);
            f.number(" 20\n", v.y);
          }
        }
      }
      for (const TinTriangle& t : model.tin_triangles) {
        f.pair("  0\n", "3DFACE");
        f.pair("  8\n", "TIN_surface");
        for (const Point* p : {t.a(), t.b(), t.c(), t.c()}) {
          f.number(" 10\n", p->east);
          f.number(" 20\n", p->north);
          f.number(" 30\n", p->height);
        }
      }
      for (const Point* p : model.points) {
        f.pair("  0\n", "POINT");
        f.pair("  8\n", "Elevation_points");
        f.number(" 10\n", p->east);
        f.number(" 20\n", p->north);
        f.number(" 30\n", p->height);
        f.pair("  0\n", "TEXT");
        f.pair("  8\n", "Elevation_points_num");
        f.number(" 10\n", p->east - 1.0);
        f.number(" 20\n", p->north);
        f.pair("  1\n", p->name.toUtf8().toStdString());
        f.pair("  0\n", "TEXT");
        f.pair("  8\n", "Elevation_points_hight");
        f.number(" 10\n", p->east + 1.0);
        f.number(" 20\n", p->north + 0.5);
        f.pair("  1\n", format_fixed(p->height, 2));
      }
    }
    bytes = out.bytes;
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes) * static_cast<std::int64_t>(state.iterations()));
  state.counters["MB"] = static_cast<double>(bytes) / 1e6;
}
BENCHMARK(BM_DxfBareFormatter)->Arg(1000000)->Unit(benchmark::kMillisecond)->UseRealTime();

// The labels of the 100k plan with two height lookups each; the lookup's
// grid is built once before.
void BM_DxfIndexLabels(benchmark::State& state) {
  const PlanModel& model = plan(100000);
  TinHeightLookup heights(model);
  heights.build_grid_now();
  const HeightLookup at = [&](double north, double east) -> std::optional<double> {
    return heights.interpolate_height_from_surface(north, east);
  };
  std::size_t labels = 0;
  for (auto _ : state) {
    const auto placements =
        index_contour_label_placements(model.elevation_contours, kDefaultChaikinIterations, 1.0, at);
    labels = placements.size();
    benchmark::DoNotOptimize(placements.data());
  }
  state.counters["labels"] = static_cast<double>(labels);
}
BENCHMARK(BM_DxfIndexLabels)->Unit(benchmark::kMillisecond);

}  // namespace

KARVEL_BENCHMARK_MAIN()
