// The overlap step over many boundaries, held to the exact result it gave
// when it was known good: the repaired TIN, triangle by triangle in list
// order, and every line of both overlap logs, over small generated surveys
// cut into tiles that overlap their neighbours, a large boundary over tiles,
// a U-shaped boundary whose overlap with a bar falls in two parts, locked
// edges, and a merge. A change in the order the pairs are taken, in the
// regions found, in what is logged or in the refill shows as a different
// digest. Where a change of the result is intended, print the texts
// (KARVEL_PRINT_OVERLAP_GOLDEN=1) and renew the digests from them.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "core/diagnostic_log.h"
#include "surface/overlap_repair.h"
#include "surface/tin_build.h"
#include "surface_fixtures.h"

using namespace karvel;
using namespace karvel::testing;

namespace {

QString read_log(const QString& name) {
  QFile f(QDir::current().filePath(name));
  if (!f.open(QIODevice::ReadOnly)) return {};
  return QString::fromUtf8(f.readAll());
}

void clear_logs() {
  QFile::remove(QDir::current().filePath(kTinLog));
  QFile::remove(QDir::current().filePath(kTinOverlapLog));
}

// Centimetre coordinates from the raw engine output, which every standard
// library gives alike (the distributions may differ).
class Coordinates {
 public:
  explicit Coordinates(std::uint64_t seed) : rng_(seed) {}
  double next(double extent) {
    const double unit = static_cast<double>(rng_() >> 11) * 0x1.0p-53;
    return static_cast<double>(static_cast<std::int64_t>(unit * extent * 100.0)) / 100.0;
  }

 private:
  std::mt19937_64 rng_;
};

void add_survey(PlanModel& m, std::size_t count, std::uint64_t seed, double extent) {
  Coordinates c(seed);
  for (std::size_t i = 0; i < count; ++i) {
    const double east = c.next(extent);
    const double north = c.next(extent);
    add_point(m, QStringLiteral("S%1").arg(i), east, north, c.next(20.0));
  }
}

SurfaceBoundary ring_of(PlanModel& m, const std::vector<Vec2>& corners) {
  SurfaceBoundary ring;
  for (const Vec2& v : corners)
    ring.push_back(add_point(m, QStringLiteral("B%1").arg(m.points.size()), v.x, v.y, 10.0));
  return ring;
}

void add_rect(PlanModel& m, double e0, double n0, double e1, double n1) {
  m.completed_contours.push_back(ring_of(m, {{e0, n0}, {e1, n0}, {e1, n1}, {e0, n1}}));
}

// `columns` x `rows` tiles over the square, each reaching `east_reach`
// into its east neighbour and `north_reach` into its north one.
void add_tiles(PlanModel& m, double extent, std::size_t columns, std::size_t rows, double east_reach,
               double north_reach) {
  const double w = extent / static_cast<double>(columns), h = extent / static_cast<double>(rows);
  for (std::size_t k = 0; k < columns * rows; ++k) {
    const double e = static_cast<double>(k % columns) * w, n = static_cast<double>(k / columns) * h;
    add_rect(m, e, n, e + w + east_reach, n + h + north_reach);
  }
}

std::uint64_t digest(const std::string& text) {
  std::uint64_t h = 14695981039346656037ull;
  for (unsigned char c : text) {
    h ^= c;
    h *= 1099511628211ull;
  }
  return h;
}

// The TIN by point names, then both logs as the step wrote them.
std::string result_text(const PlanModel& m) {
  QString text;
  for (const TinTriangle& t : m.tin_triangles)
    text += t.a()->name + QLatin1Char(' ') + t.b()->name + QLatin1Char(' ') + t.c()->name + QLatin1Char('\n');
  text += QStringLiteral("--\n") + read_log(kTinLog) + QStringLiteral("--\n") + read_log(kTinOverlapLog);
  return text.toStdString();
}

// Builds the constrained TIN, then runs the overlap step of the build
// alone, or the step after a merge of the boundaries from `merged_from` on.
std::string build_and_repair(PlanModel& m, std::size_t merged_from = 0) {
  TinBuildResult r = build_tin_triangles(m.points, m.completed_contours, m.locked_edges, TinWay::constrained);
  m.tin_triangles = std::move(r.new_triangles);
  clear_logs();
  if (merged_from == 0)
    repair_boundary_overlaps(m, r.contour_polygons);
  else
    resolve_overlap_regions_after_merge(m, merged_from);
  return result_text(m);
}

struct GoldenCase {
  const char* name;
  void (*make)(PlanModel&);
  std::size_t merged_from;
  std::uint64_t expected;
};

void tiles_reaching_east(PlanModel& m) {
  add_survey(m, 500, 11, 80.0);
  add_tiles(m, 80.0, 4, 3, 2.0, 0.0);
}

void tiles_reaching_east_and_north(PlanModel& m) {
  add_survey(m, 400, 12, 60.0);
  add_tiles(m, 60.0, 3, 3, 1.5, 2.5);
}

// A large boundary listed amid tiles, and a U whose arms a bar crosses.
void large_boundary_and_two_part_overlap(PlanModel& m) {
  add_survey(m, 450, 13, 70.0);
  add_tiles(m, 70.0, 2, 2, 1.0, 0.0);
  add_rect(m, 5.0, 5.0, 65.0, 65.0);
  add_tiles(m, 70.0, 3, 1, 3.0, 0.0);
  m.completed_contours.push_back(ring_of(m, {{10.0, 10.0},
                                             {60.0, 10.0},
                                             {60.0, 60.0},
                                             {50.0, 60.0},
                                             {50.0, 20.0},
                                             {20.0, 20.0},
                                             {20.0, 60.0},
                                             {10.0, 60.0}}));
  add_rect(m, 2.0, 40.0, 68.0, 48.0);
}

// Locked edges across the strips where the tiles overlap, their ends
// outside every strip.
void tiles_with_locked_edges(PlanModel& m) {
  tiles_reaching_east(m);
  for (int column = 1; column < 4; ++column) {
    for (int row = 0; row < 3; ++row) {
      const double e = 20.0 * column, n = 5.0 + 26.0 * row + 3.0 * column;
      Point* west = add_point(m, QStringLiteral("LW%1%2").arg(column).arg(row), e - 1.2, n, 3.0);
      Point* east = add_point(m, QStringLiteral("LE%1%2").arg(column).arg(row), e + 3.3, n + 0.7, 4.0);
      m.locked_edges.insert(make_locked_edge(west->name, east->name));
    }
  }
}

// Nine tiles there before, then six merged over them.
void merged_tiles(PlanModel& m) {
  add_survey(m, 500, 14, 90.0);
  add_tiles(m, 90.0, 3, 3, 0.0, 0.0);
  for (std::size_t k = 0; k < 6; ++k) {
    const double e = 7.0 + static_cast<double>(k % 3) * 28.0, n = 12.0 + static_cast<double>(k / 3) * 40.0;
    add_rect(m, e, n, e + 20.0, n + 25.0);
  }
}

const GoldenCase kGoldenCases[] = {
    {"tiles reaching east", tiles_reaching_east, 0, 10779560437913083494ull},
    {"tiles reaching east and north", tiles_reaching_east_and_north, 0, 3835698778941990590ull},
    {"large boundary and two-part overlap", large_boundary_and_two_part_overlap, 0, 6064914824442024780ull},
    {"tiles with locked edges", tiles_with_locked_edges, 0, 12496870696079613397ull},
    {"merged tiles", merged_tiles, 9, 3241489068584060647ull},
};

}  // namespace

TEST(OverlapRepairManyBoundaries, GivesTheKnownTinAndLogs) {
  const bool print = qEnvironmentVariableIsSet("KARVEL_PRINT_OVERLAP_GOLDEN");
  for (const GoldenCase& c : kGoldenCases) {
    PlanModel m;
    c.make(m);
    const std::string text = build_and_repair(m, c.merged_from);
    if (print) std::printf("==== %s\n%s", c.name, text.c_str());
    EXPECT_EQ(digest(text), c.expected) << c.name << ", " << text.size() << " bytes";
  }
  clear_logs();
}
