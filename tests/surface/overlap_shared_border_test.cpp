// The merge of neighbouring surveys at survey coordinates: two strips whose
// outlines share one long border measured twice, a little apart and each
// point a few centimetres off the line. The surface after the merge is
// judged by its definition with exact turns: one layer (no two triangles
// share inside), no triangle of no area, every survey point a corner.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <iterator>
#include <random>
#include <set>
#include <vector>

#include "overlap_fixtures.h"
#include "surface/exact_orientation.h"
#include "surface/overlap_repair.h"
#include "surface/tin_build.h"

using namespace karvel;
using namespace karvel::testing;

namespace {

constexpr double kSurveyEast = 512345.678;
constexpr double kSurveyNorth = 6123456.789;

// A draw in [lo, hi) from the generator's raw bits: the same on every
// standard library.
double between(std::mt19937_64& rng, double lo, double hi) {
  return lo + (hi - lo) * static_cast<double>(rng() >> 11) * 0x1.0p-53;
}

double ground_height(double e, double n) {
  return 100.0 + 3.0 * std::sin(e / 41.0) + 2.0 * std::cos(n / 13.0) + 0.01 * e;
}

struct Strip {
  std::vector<Point*> points;
  SurfaceBoundary ring;
};

// The stretch from `from` to `to` m east of a strip 20 m wide on one side
// of the line north = 0 (`side` +1 north, -1 south), local to (e0, n0): its
// ring through its far corners and through its points along the shared
// border, every `step` m from 0 and up to `off` m off the line, and a
// jittered 3 m grid of points inside. The draws run from the strip's west
// end, so a stretch is the same wherever it stops.
Strip strip(PlanModel& m, const QString& tag, const Vec2& origin, double from, double to, int side, double step,
            double off, std::uint64_t seed) {
  std::mt19937_64 rng(seed), inner(seed + 7919);
  const double e0 = origin.x, n0 = origin.y;
  Strip s;
  const auto add = [&](const QString& name, double e, double n) {
    s.points.push_back(add_point(m, tag + name, e0 + e, n0 + n, ground_height(e, n)));
    return s.points.back();
  };
  std::vector<Point*> border;
  for (int k = 0;; ++k) {
    const double e = std::min(to, k * step);
    const double n = between(rng, -off, off);
    if (e >= from) border.push_back(add(QStringLiteral("B%1").arg(k), e, n));
    if (e >= to) break;
  }
  Point* far_west = add(QStringLiteral("W"), from, side * 20.0);
  Point* far_east = add(QStringLiteral("E"), to, side * 20.0);
  // Counter-clockwise either way.
  if (side > 0) {
    s.ring = border;
    s.ring.push_back(far_east);
    s.ring.push_back(far_west);
  } else {
    s.ring = {far_west, far_east};
    s.ring.insert(s.ring.end(), border.rbegin(), border.rend());
  }
  for (int i = 0; 1.5 + 3.0 * i < to - 1.0; ++i)
    for (int j = 0; j < 6; ++j) {
      const double e = 1.5 + 3.0 * i + between(inner, -0.5, 0.5);
      const double n = side * (1.5 + 3.0 * j + between(inner, -0.5, 0.5));
      if (e > from + 1.0) add(QStringLiteral("P%1_%2").arg(i).arg(j), e, n);
    }
  return s;
}

// The two strips merged: the open project's to the south, its border
// points every 4 m, the file's to the north, every 3.7 m, each triangulated
// in its own ring; then the repair a merge runs.
void merge_strips(PlanModel& m, const Vec2& origin, double from, double to) {
  constexpr std::uint64_t kSeed = 3;
  const Strip south = strip(m, QStringLiteral("S"), origin, from, to, -1, 4.0, 0.1, kSeed);
  const Strip north = strip(m, QStringLiteral("N"), origin, from, to, 1, 3.7, 0.1, kSeed + 1000);
  for (const Strip* s : {&south, &north}) {
    m.completed_contours.push_back(s->ring);
    TinBuildResult r = build_tin_triangles(s->points, {s->ring}, {}, TinWay::constrained);
    ASSERT_FALSE(r.new_triangles.empty());
    m.tin_triangles.insert(m.tin_triangles.end(), r.new_triangles.begin(), r.new_triangles.end());
  }
  resolve_overlap_regions_after_merge(m, 1);
}

std::array<Vec2, 3> corners_of(const TinTriangle& t) {
  return {at(t.a()), at(t.b()), at(t.c())};
}

// Whether the insides of two triangles meet: exactly, neither has a side
// with the other wholly on its outer hand.
bool insides_meet(const std::array<Vec2, 3>& p, const std::array<Vec2, 3>& q) {
  const auto apart = [](const std::array<Vec2, 3>& s, const std::array<Vec2, 3>& t) {
    const int turn = orientation_sign(s[0], s[1], s[2]);
    for (std::size_t k = 0; k < 3; ++k) {
      bool outside = true;
      for (const Vec2& w : t) outside = outside && orientation_sign(s[k], s[(k + 1) % 3], w) * turn <= 0;
      if (outside) return true;
    }
    return false;
  };
  return !apart(p, q) && !apart(q, p);
}

struct Faults {
  std::size_t over_each_other = 0, flat = 0, not_a_corner = 0;
};

// The triangles swept along east by their boxes: only those whose spans
// meet are compared.
Faults faults_of(const PlanModel& m) {
  Faults f;
  std::vector<std::array<Vec2, 3>> tin;
  for (const TinTriangle& t : m.tin_triangles) tin.push_back(corners_of(t));
  const auto lo = [](const std::array<Vec2, 3>& c) { return std::min({c[0].x, c[1].x, c[2].x}); };
  const auto hi = [](const std::array<Vec2, 3>& c) { return std::max({c[0].x, c[1].x, c[2].x}); };
  std::sort(tin.begin(), tin.end(), [&](const auto& a, const auto& b) { return lo(a) < lo(b); });
  for (std::size_t i = 0; i < tin.size(); ++i) {
    if (orientation_sign(tin[i][0], tin[i][1], tin[i][2]) == 0) ++f.flat;
    for (std::size_t j = i + 1; j < tin.size() && lo(tin[j]) < hi(tin[i]); ++j)
      if (insides_meet(tin[i], tin[j])) ++f.over_each_other;
  }
  std::set<const Point*> corners;
  for (const TinTriangle& t : m.tin_triangles) corners.insert(t.v.begin(), t.v.end());
  for (const Point* p : m.points) f.not_a_corner += corners.count(p) == 0;
  return f;
}

}  // namespace

// At survey coordinates and near the origin alike, the border measured twice
// comes out as one surface: the repair finishes, and every point of both
// surveys is a corner of one layer of triangles. The stretch is one where,
// at survey coordinates, sides running on through crossings of the outlines
// would cross each other at no survey point.
TEST(OverlapSharedBorder, TwoStripsAlongOneBorderMergeIntoOneLayer) {
  const struct {
    const char* frame;
    Vec2 origin;
  } frames[] = {{"local", {0.0, 0.0}}, {"survey", {kSurveyEast, kSurveyNorth}}};
  // The short stretch shows the crossing sides; the whole 8 km border, 36,000
  // points, is the pair that once grew without bound.
  const struct { double from, to; } stretches[] = {{1270.0, 1345.0}, {0.0, 8000.0}};
  for (const auto& s : stretches)
    for (const auto& frame : frames) {
      SCOPED_TRACE(::testing::Message() << frame.frame << " " << s.from << "-" << s.to);
      clear_logs();
      PlanModel m;
      ASSERT_NO_FATAL_FAILURE(merge_strips(m, frame.origin, s.from, s.to));
      const Faults f = faults_of(m);
      EXPECT_EQ(f.over_each_other, 0u);
      EXPECT_EQ(f.flat, 0u);
      EXPECT_EQ(f.not_a_corner, 0u);
    }
}

namespace {

// The surface by its triangles' corners' names, each triangle's sorted.
std::set<std::array<QString, 3>> named_triangles(const PlanModel& m) {
  std::set<std::array<QString, 3>> out;
  for (const TinTriangle& t : m.tin_triangles) {
    std::array<QString, 3> k{t.a()->name, t.b()->name, t.c()->name};
    std::sort(k.begin(), k.end());
    out.insert(k);
  }
  return out;
}

// The ground the triangles cover, each taken from its own first corner.
double covered(const PlanModel& m) {
  double area = 0.0;
  for (const TinTriangle& t : m.tin_triangles) {
    const Vec2 a = at(t.a()), b = at(t.b()), c = at(t.c());
    area += std::abs((b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x)) / 2.0;
  }
  return area;
}

}  // namespace

// The same surveys moved from near the origin to survey coordinates merge
// into the same triangles, on the same points, leaving the same ground bare:
// where the refill weighs one covering of a piece against another, nothing
// of the position may tip the choice.
TEST(OverlapSharedBorder, TheSameStretchMergesAlikeWhereverItLies) {
  const struct { double from, to; } stretches[] = {{0.0, 400.0}, {1270.0, 1345.0}, {2000.0, 2600.0}};
  for (const auto& s : stretches) {
    SCOPED_TRACE(s.from);
    PlanModel local, survey;
    ASSERT_NO_FATAL_FAILURE(merge_strips(local, {0.0, 0.0}, s.from, s.to));
    ASSERT_NO_FATAL_FAILURE(merge_strips(survey, {kSurveyEast, kSurveyNorth}, s.from, s.to));
    const std::set<std::array<QString, 3>> here = named_triangles(local), there = named_triangles(survey);
    std::vector<std::array<QString, 3>> differing;
    std::set_symmetric_difference(here.begin(), here.end(), there.begin(), there.end(), std::back_inserter(differing));
    EXPECT_EQ(differing.size(), 0u);
    EXPECT_NEAR(covered(local), covered(survey), 1e-6);
  }
}

// Survey points on a half circle round the crossing of one survey's lower
// side with the other's east side are every one a corner at the crossing:
// their triangles there are covered without a bound, however many stand
// round it; where so many stand that a bound stops the covering, the ground
// it leaves bare is told, and is no more than the ground left bare.
TEST(OverlapSharedBorder, GroundABoundLeavesBareIsTold) {
  const struct {
    int on_the_arc;
    bool bounded;
  } cases[] = {{160, false}, {2500, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.on_the_arc);
    clear_logs();
    PlanModel m;
    const auto survey = [&](const SurfaceBoundary& ring, std::vector<Point*> points) {
      points.insert(points.end(), ring.begin(), ring.end());
      m.completed_contours.push_back(ring);
      TinBuildResult r = build_tin_triangles(points, {ring}, {}, TinWay::constrained);
      m.tin_triangles.insert(m.tin_triangles.end(), r.new_triangles.begin(), r.new_triangles.end());
    };
    survey({add_point(m, "a0", 0, 0, 1), add_point(m, "a1", 20, 0, 1), add_point(m, "a2", 20, 20, 1),
            add_point(m, "a3", 0, 20, 1)},
           {add_point(m, "a4", 10, 10, 2)});
    std::vector<Point*> arc;
    for (int k = 1; k < c.on_the_arc; ++k) {
      const double angle = 3.14159265358979 * k / c.on_the_arc;
      arc.push_back(
          add_point(m, QStringLiteral("r%1").arg(k), 20.0 + 1.5 * std::cos(angle), 4.0 + 1.5 * std::sin(angle)));
    }
    survey({add_point(m, "b0", 18, 4, 1), add_point(m, "b1", 30, 4, 1), add_point(m, "b2", 30, 16, 1),
            add_point(m, "b3", 18, 16, 1)},
           arc);
    const MergeRepair r = resolve_overlap_regions_after_merge(m, 1);
    ASSERT_TRUE(r.rebuilt);
    // The two squares' union, less what the TIN covers.
    const double bare = 400.0 + 144.0 - 2.0 * 12.0 - covered(m);
    EXPECT_EQ(r.bare_left_by_bounds > 0.0, c.bounded);
    EXPECT_LE(r.bare_left_by_bounds, bare + 1e-9);
    EXPECT_EQ(read_log(kTinLog).contains(QStringLiteral("[TIN][OVERLAP_BOUNDS] bare_m2=")), c.bounded);
  }
}
