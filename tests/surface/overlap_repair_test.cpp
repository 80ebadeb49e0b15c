// The overlap repair: regions between boundaries, the removal and refill of
// the TIN inside them, the locked-edge exception, its logs and the contours
// that follow.
#include "surface/overlap_repair.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <cmath>
#include <limits>
#include <set>
#include <tuple>

#include "contouring/contour_generation.h"
#include "contouring/contour_levels.h"
#include "core/diagnostic_log.h"
#include "dipping_outlines.h"
#include "geometry/geos_scope.h"
#include "overlap_fixtures.h"
#include "surface/exact_orientation.h"
#include "surface/tin_build.h"

using namespace karvel;
using namespace karvel::testing;

namespace {

size_t crossing_pairs(const std::vector<TinTriangle>& tin) {
  size_t pairs = 0;
  for (size_t i = 0; i < tin.size(); ++i)
    for (size_t j = i + 1; j < tin.size(); ++j)
      if (interiors_meet(tin[i], tin[j])) ++pairs;
  return pairs;
}

Point* corner(PlanModel& m, const QString& name, double east, double north) {
  return add_point(m, name, east, north, 5.0);
}

SurfaceBoundary rect(PlanModel& m, const QString& tag, double e0, double n0, double e1, double n1) {
  return {corner(m, tag + "a", e0, n0), corner(m, tag + "b", e1, n0), corner(m, tag + "c", e1, n1),
          corner(m, tag + "d", e0, n1)};
}

// Builds the constrained TIN and runs the overlap step as the build does.
bool build_and_repair(PlanModel& m) {
  TinBuildResult r = build_tin_triangles(m.points, m.completed_contours, m.locked_edges, TinWay::constrained);
  m.tin_triangles = std::move(r.new_triangles);
  return repair_boundary_overlaps(m, r.contour_polygons);
}

class OverlapRepairTest : public ::testing::Test {
 protected:
  void SetUp() override { clear_logs(); }
};

}  // namespace

TEST_F(OverlapRepairTest, BuildWithOverlappingBoundariesLeavesNoCrossingTrianglesAndRegeneratesContours) {
  PlanModel m;
  add_random_points(m, 150, 7, 0.0, 0.0, 100.0);
  m.completed_contours = {rect(m, "A", -1, -1, 60, 101), rect(m, "B", 40, -1, 101, 101)};
  m.contour_height = QStringLiteral("0.25");
  m.thick_contour_step = QStringLiteral("1");
  {
    PlanModel before;  // the build alone leaves both boundaries' triangles crossing in the overlap
    add_random_points(before, 150, 7, 0.0, 0.0, 100.0);
    before.completed_contours = {rect(before, "A", -1, -1, 60, 101), rect(before, "B", 40, -1, 101, 101)};
    const TinBuildResult r =
        build_tin_triangles(before.points, before.completed_contours, before.locked_edges, TinWay::constrained);
    ASSERT_GT(crossing_pairs(r.new_triangles), 0u);
  }
  ASSERT_TRUE(build_and_repair(m));
  EXPECT_EQ(crossing_pairs(m.tin_triangles), 0u);
  EXPECT_TRUE(m.project_dirty);
  std::vector<ElevationContour> expected = generate_elevation_contours(m.tin_triangles, 0.25);
  apply_index_flags(expected, 1.0);
  ASSERT_EQ(m.elevation_contours.size(), expected.size());
  for (size_t k = 0; k < expected.size(); ++k) {
    EXPECT_EQ(m.elevation_contours[k].elevation, expected[k].elevation);
    EXPECT_EQ(m.elevation_contours[k].thick, expected[k].thick);
  }
  const QString log = read_log(kTinLog);
  EXPECT_TRUE(log.contains(QStringLiteral("[TIN][MERGE_OVERLAP_REGIONS] count=1\n")));
  EXPECT_TRUE(log.contains(QStringLiteral("[TIN][MERGE_REGION_POINTS] pair=(0, 1) inside=")));
  EXPECT_TRUE(log.contains(QStringLiteral(" reason=build_tin\n[TIN][OVERLAP_CONTOURS_FULL_REGEN] count=")));
  EXPECT_TRUE(
      read_log(kTinOverlapLog).contains(QStringLiteral("  Overlap regions processed after TIN build: 1 regions\n")));
}

// The overlap step pairs boundaries by their place among all boundaries: a
// boundary the build skipped must not shift the pairs onto the wrong ones.
TEST_F(OverlapRepairTest, ASkippedBoundaryDoesNotShiftThePairs) {
  PlanModel m;
  add_random_points(m, 150, 11, 0.0, 0.0, 100.0);
  SurfaceBoundary two_points{m.points[0], m.points[1]};
  m.completed_contours = {two_points, rect(m, "A", -1, -1, 60, 101), rect(m, "B", 40, -1, 101, 101)};
  ASSERT_TRUE(build_and_repair(m));
  EXPECT_EQ(crossing_pairs(m.tin_triangles), 0u);
  EXPECT_TRUE(read_log(kTinLog).contains(QStringLiteral("pair=(1, 2)")));
}

// Pairs come in the order of the first list, then the second, whatever the
// boundaries' places on the ground; each pair that shares a point gets its
// log line, and the pairs that lie apart none.
TEST_F(OverlapRepairTest, PairsComeInListOrderAndOnlyMeetingPairsAreLogged) {
  PlanModel m;
  // East to west: 3 overlaps 1 and touches 2 along a side; 0 overlaps 2;
  // 0 and 1 lie apart, and 4 lies apart from all.
  m.completed_contours = {rect(m, "A", 0, 0, 10, 10), rect(m, "B", 30, 0, 40, 10), rect(m, "C", 8, 0, 20, 10),
                          rect(m, "D", 20, 0, 32, 10), rect(m, "E", 100, 100, 110, 110)};
  struct Case {
    std::vector<size_t> a, b;
    std::vector<std::pair<size_t, size_t>> pairs;
  };
  for (const Case& c : {Case{{0, 1, 2, 3, 4}, {0, 1, 2, 3, 4}, {{0, 2}, {1, 3}}},
                        Case{{3, 2}, {0, 1}, {{1, 3}, {0, 2}}}, Case{{4}, {0, 1, 2, 3}, {}}}) {
    std::vector<std::pair<size_t, size_t>> found;
    for (const OverlapRegion& r : collect_overlap_regions(m, c.a, c.b)) found.push_back(r.pair);
    EXPECT_EQ(found, c.pairs);
  }

  clear_logs();
  std::vector<RegionPolygon> polygons;
  for (size_t k = 0; k < m.completed_contours.size(); ++k) polygons.push_back({static_cast<int>(k), k, {}});
  repair_boundary_overlaps(m, polygons);
  // 0-2 and 1-3 overlap; 2-3 share a side and find no region.
  EXPECT_EQ(read_log(kTinLog).count(QStringLiteral("[TIN][MERGE_OVERLAP_REGIONS]")), 3);
  EXPECT_TRUE(
      read_log(kTinLog).contains(QStringLiteral("[TIN][MERGE_OVERLAP_REGIONS] count=1\n[TIN][MERGE_OVERLAP_REGIONS] "
                                                "count=1\n[TIN][MERGE_OVERLAP_REGIONS] count=0\n")));
}

// Two boundaries of one build whose outlines overlap by less than the
// smallest area a region counts: no region is logged, but no two triangles
// of the repaired TIN lie over each other (asked by exact turns), every
// point in the boundaries is a corner and no triangle is flat.
TEST_F(OverlapRepairTest, BoundariesOverlappingByLessThanARegionLeaveNoTriangleOverAnother) {
  for (const DippingOutline& c : dipping_outlines()) {
    SCOPED_TRACE(c.name);
    clear_logs();
    PlanModel m;
    const auto ring = [&](const char* tag, const Polyline& corners) {
      SurfaceBoundary b;
      for (size_t k = 0; k < corners.size(); ++k)
        b.push_back(add_point(m, QStringLiteral("%1%2").arg(tag).arg(k), c.origin.x + corners[k].x,
                              c.origin.y + corners[k].y, 5.0 + 0.1 * corners[k].x));
      return b;
    };
    m.completed_contours = {ring("A", the_square()), ring("B", c.ring)};
    std::vector<Vec2> inner = square_inner_points();
    inner.insert(inner.end(), c.inner.begin(), c.inner.end());
    for (size_t k = 0; k < inner.size(); ++k)
      add_point(m, QStringLiteral("I%1").arg(k), c.origin.x + inner[k].x, c.origin.y + inner[k].y, 6.0 + 0.1 * k);
    m.contour_height = QStringLiteral("0.5");
    build_and_repair(m);
    EXPECT_TRUE(read_log(kTinLog).contains(QStringLiteral("[TIN][MERGE_OVERLAP_REGIONS] count=0\n")));
    // Corners from the origin: differences within a factor two are exact.
    const auto local = [&](const Point* p) { return Vec2{p->east - c.origin.x, p->north - c.origin.y}; };
    const auto turn = [&](const TinTriangle& t) { return orientation_sign(local(t.a()), local(t.b()), local(t.c())); };
    const auto apart = [&](const TinTriangle& s, const TinTriangle& t) {
      const int ts = turn(s);
      const std::array<const Point*, 3> sc{s.a(), s.b(), s.c()}, tc{t.a(), t.b(), t.c()};
      for (size_t k = 0; k < 3; ++k) {
        bool out = true;
        for (const Point* q : tc)
          out = out && orientation_sign(local(sc[k]), local(sc[(k + 1) % 3]), local(q)) * ts <= 0;
        if (out) return true;
      }
      return false;
    };
    std::set<const Point*> corners;
    size_t flat = 0, over = 0;
    for (size_t i = 0; i < m.tin_triangles.size(); ++i) {
      const TinTriangle& t = m.tin_triangles[i];
      corners.insert({t.a(), t.b(), t.c()});
      if (turn(t) == 0) ++flat;
      for (size_t j = i + 1; j < m.tin_triangles.size(); ++j)
        if (turn(t) != 0 && turn(m.tin_triangles[j]) != 0 && !apart(t, m.tin_triangles[j]) &&
            !apart(m.tin_triangles[j], t))
          ++over;
    }
    EXPECT_EQ(flat, 0u);
    EXPECT_EQ(over, 0u);
    for (const Point* p : m.points) EXPECT_TRUE(corners.count(p)) << p->name.toStdString();
  }
}

TEST_F(OverlapRepairTest, BoundariesThatOnlyTouchOrOverlapBelowTheSmallestAreaGiveNoRegion) {
  const struct {
    const char* name;
    double e0, n0, e1, n1;  // the second boundary; the first is [0, 10] x [0, 10]
  } cases[] = {
      {"along an edge", 10, 0, 20, 10},
      {"at a corner", 10, 10, 20, 20},
      {"a sliver of 0.00005 m2", 9.99, 0, 20, 0.005},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    clear_logs();
    PlanModel m;
    add_random_points(m, 30, 3, 0.0, 0.0, 20.0);
    m.completed_contours = {rect(m, "A", 0, 0, 10, 10)};
    const std::vector<TinTriangle> tin = {{m.points[0], m.points[1], m.points[2]}};
    m.tin_triangles = tin;
    m.completed_contours.push_back(rect(m, "B", c.e0, c.n0, c.e1, c.n1));
    EXPECT_TRUE(collect_overlap_regions(m, {0}, {1}).empty());
    EXPECT_FALSE(resolve_overlap_regions_after_merge(m, 1).rebuilt);
    EXPECT_TRUE(read_log(kTinLog).contains(QStringLiteral("[TIN][MERGE_OVERLAP_SKIP] no_regions\n")));
    EXPECT_EQ(m.tin_triangles.size(), 1u);
    EXPECT_FALSE(m.project_dirty);
  }
}

TEST_F(OverlapRepairTest, AMergedBoundaryInsideAnExistingOneIsTheRegionAndItsPointsAreTriangulatedAnew) {
  PlanModel m;
  add_random_points(m, 120, 5, 0.0, 0.0, 100.0);
  m.completed_contours = {rect(m, "A", -1, -1, 101, 101)};
  TinBuildResult r = build_tin_triangles(m.points, m.completed_contours, m.locked_edges, TinWay::constrained);
  m.tin_triangles = std::move(r.new_triangles);
  // Merged: a boundary inside, its own triangles crossing the present ones,
  // and survey points that were in no triangle.
  SurfaceBoundary inner = rect(m, "M", 30, 30, 70, 70);
  Point* lone = add_point(m, QStringLiteral("lone"), 50.5, 49.5, 3.0);
  m.completed_contours.push_back(inner);
  m.tin_triangles.emplace_back(inner[0], inner[1], inner[2]);
  m.tin_triangles.emplace_back(inner[0], inner[2], inner[3]);
  ASSERT_GT(crossing_pairs(m.tin_triangles), 0u);

  const std::vector<OverlapRegion> regions = collect_overlap_regions(m, {0}, {1});
  ASSERT_EQ(regions.size(), 1u);
  ASSERT_EQ(regions[0].poly.size(), 1u);
  double twice = 0.0;
  const Polyline& outer = regions[0].poly[0].outer;
  for (size_t k = 0; k + 1 < outer.size(); ++k) twice += outer[k].x * outer[k + 1].y - outer[k + 1].x * outer[k].y;
  EXPECT_NEAR(std::fabs(twice) / 2.0, 1600.0, 1e-6);  // the whole merged boundary
  ASSERT_TRUE(resolve_overlap_regions_after_merge(m, 1).rebuilt);
  // Inside the region the triangles are one triangulation again (along its
  // edge, triangles that the test left outside may still cross new ones).
  std::vector<TinTriangle> inside;
  for (const TinTriangle& t : m.tin_triangles) {
    bool all = true;
    for (const Point* p : t.v) all = all && p->east >= 30 && p->east <= 70 && p->north >= 30 && p->north <= 70;
    if (all) inside.push_back(t);
  }
  EXPECT_GT(inside.size(), 2u);
  EXPECT_EQ(crossing_pairs(inside), 0u);
  bool lone_used = false;
  for (const TinTriangle& t : m.tin_triangles)
    for (const Point* p : t.v) lone_used = lone_used || p == lone;
  EXPECT_TRUE(lone_used);
  EXPECT_TRUE(read_log(kTinLog).contains(QStringLiteral("[TIN][MERGE_CONTOURS_CLIP_OVERLAP] regions=1 new_tris=")));
}

TEST_F(OverlapRepairTest, ALockedEdgeOutsideEveryRegionKeepsItsTriangle) {
  // The apex lies inside the region, the base outside: the triangle counts
  // as inside through its centroid. Removed, the refill gives it back, so
  // the log tells whether it went.
  const struct {
    const char* name;
    bool locked;
    double region_west;  // of the region (region_west, 2) - (8, 12)
    bool removed;
  } cases[] = {{"locked base", true, 2, false},
               {"free base", false, 2, true},
               // The edge's end (0, 0) lies inside: the refill reaches it.
               {"locked base with one end inside", true, -1, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    clear_logs();
    PlanModel m;
    Point* base_a = add_point(m, QStringLiteral("a"), 0, 0, 1);
    Point* base_b = add_point(m, QStringLiteral("b"), 10, 0, 1);
    Point* apex = add_point(m, QStringLiteral("c"), 5, 10, 2);
    m.tin_triangles = {{base_a, base_b, apex}};
    if (c.locked) m.locked_edges.insert(make_locked_edge(QStringLiteral("b"), QStringLiteral("a")));
    EXPECT_EQ(
        apply_overlap_region_entries(m, {square_region(c.region_west, c.region_west, 8, 12)}, OverlapReason::merge),
        c.removed);
    EXPECT_EQ(read_log(kTinLog).contains(QStringLiteral("[TIN][MERGE_OVERLAP_RESULT] initial=1 removed=1 added=1 ")),
              c.removed);
    ASSERT_EQ(m.tin_triangles.size(), 1u);
    EXPECT_EQ(m.locked_edges.size(), c.locked ? 1u : 0u);
  }
}

// A region whose only triangle stays (its locked base lies outside) refills
// to nothing from its own points, so the repair triangulates the whole
// survey instead; a point with a NaN or an infinite coordinate in the
// survey takes no part there either and is counted (handed to Qhull with
// the survey's other points, it would crash the program).
TEST_F(OverlapRepairTest, TheWholeSurveyRefillLeavesNonFinitePointsOut) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  for (const auto& [name, east, north] : std::vector<std::tuple<const char*, double, double>>{
           {"nan", nan, 5.0}, {"+inf", 5.0, inf}, {"-inf", -inf, -inf}}) {
    SCOPED_TRACE(name);
    clear_logs();
    PlanModel m;
    Point* base_a = add_point(m, QStringLiteral("a"), 0, 0, 1);
    Point* base_b = add_point(m, QStringLiteral("b"), 10, 0, 1);
    Point* apex = add_point(m, QStringLiteral("c"), 5, 10, 2);
    add_point(m, QString::fromUtf8(name), east, north, 1);
    add_random_points(m, 60, 3, 100.0, 100.0, 50.0);  // away from the region
    m.tin_triangles = {{base_a, base_b, apex}};
    m.locked_edges.insert(make_locked_edge(QStringLiteral("b"), QStringLiteral("a")));
    EXPECT_FALSE(apply_overlap_region_entries(m, {square_region(2, 2, 8, 12)}, OverlapReason::merge));
    ASSERT_EQ(m.tin_triangles.size(), 1u);
    EXPECT_EQ(m.tin_triangles[0].v, (std::array<Point*, 3>{base_a, base_b, apex}));
    EXPECT_TRUE(read_log(kTinLog).contains(QStringLiteral("[TIN][OVERLAP_NONFINITE_POINTS] count=1 reason=merge\n")));
  }
}

TEST_F(OverlapRepairTest, TheRemovedTrianglesAreListedOnlyUpToTen) {
  const struct {
    int removed;
    bool listed;
  } cases[] = {{1, true}, {10, true}, {11, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.removed);
    clear_logs();
    PlanModel m;
    // A row of points inside the region; each triangle is a fan piece.
    Point* hub = add_point(m, QStringLiteral("h"), 50, 40, 1);
    std::vector<Point*> row;
    for (int i = 0; i <= c.removed; ++i) row.push_back(add_point(m, QStringLiteral("r%1").arg(i), 10 + 5 * i, 60, 2));
    for (int i = 0; i < c.removed; ++i)
      m.tin_triangles.emplace_back(hub, row[static_cast<size_t>(i)], row[static_cast<size_t>(i) + 1]);
    ASSERT_TRUE(apply_overlap_region_entries(m, {square_region(0, 0, 100, 100)}, OverlapReason::merge));
    const QString log = read_log(kTinOverlapLog);
    EXPECT_TRUE(
        log.contains(QStringLiteral("  Overlap processing result: initial=%1, removed=%1, added=").arg(c.removed)));
    EXPECT_EQ(log.contains(QStringLiteral("  Removed triangles (first 10): tri(0,1,2)")), c.listed);
  }
}

TEST_F(OverlapRepairTest, AMergeRepairLeavesContoursOutsideTheOverlapsWhileABuildRepairReplacesThemAll) {
  const struct {
    OverlapReason reason;
    bool far_line_stays;
  } cases[] = {{OverlapReason::merge, true}, {OverlapReason::build_tin, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(overlap_reason_text(c.reason).toStdString());
    PlanModel m;
    add_random_points(m, 60, 9, 0.0, 0.0, 20.0);
    m.tin_triangles = {{m.points[0], m.points[1], m.points[2]}};
    const Polyline far_line{{500, 500}, {600, 500}};
    m.elevation_contours = {ElevationContour{1.0, {far_line}, false}};
    ASSERT_TRUE(apply_overlap_region_entries(m, {square_region(-1, -1, 21, 21)}, c.reason));
    bool found = false;
    for (const ElevationContour& e : m.elevation_contours)
      for (const Polyline& l : e.polylines) found = found || l == far_line;
    EXPECT_EQ(found, c.far_line_stays);
  }
}

TEST_F(OverlapRepairTest, NoRegionOrTooFewPointsChangesNothing) {
  PlanModel m;
  add_point(m, QStringLiteral("1"), 0, 0);
  add_point(m, QStringLiteral("2"), 1, 0);
  EXPECT_FALSE(apply_overlap_region_entries(m, {square_region(-1, -1, 2, 2)}, OverlapReason::merge));
  add_point(m, QStringLiteral("3"), 0, 1);
  EXPECT_FALSE(apply_overlap_region_entries(m, {}, OverlapReason::merge));
  EXPECT_FALSE(m.project_dirty);
}

// The index flags after the build's overlap step take the stored step as it
// reads: "0" or a negative step gives no index contour, only text that is no
// number falls back to 5.
TEST_F(OverlapRepairTest, IndexContoursFollowTheStoredStepAsItReads) {
  const struct {
    const char* text;
    double step;  // 0: no index contour
  } cases[] = {{"0", 0.0}, {"-5", 0.0}, {"abc", 5.0}, {"2", 2.0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    PlanModel m;
    add_random_points(m, 60, 11, 0.0, 0.0, 100.0);
    m.completed_contours = {rect(m, "A", -1, -1, 60, 101), rect(m, "B", 40, -1, 101, 101)};
    m.contour_height = QStringLiteral("1");
    m.thick_contour_step = QString::fromUtf8(c.text);
    ASSERT_TRUE(build_and_repair(m));
    ASSERT_FALSE(m.elevation_contours.empty());
    size_t thick = 0;
    for (const ElevationContour& r : m.elevation_contours) {
      EXPECT_EQ(r.thick, is_index_contour(r.elevation, c.step)) << r.elevation;
      thick += r.thick ? 1 : 0;
    }
    EXPECT_EQ(thick > 0, c.step > 0.0);
  }
}

// Survey points with a NaN or an infinite coordinate never reach Qhull or
// GEOS in the overlap step, after a build or after a merge: they are left out
// of every refill, counted in the log, and the repaired TIN holds only finite
// triangles that do not cross.
TEST_F(OverlapRepairTest, NonFinitePointsAreLeftOutAndCounted) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const auto finite_tin = [](const PlanModel& m) {
    for (const TinTriangle& t : m.tin_triangles)
      for (const Point* p : t.v)
        if (!std::isfinite(p->east) || !std::isfinite(p->north)) return false;
    return true;
  };
  for (const bool merge : {false, true}) {
    SCOPED_TRACE(merge ? "merge" : "build");
    clear_logs();
    PlanModel m;
    add_random_points(m, 80, 7, 0.0, 0.0, 100.0);
    for (const auto& [name, e, n] : std::vector<std::tuple<const char*, double, double>>{
             {"nan", nan, 50.0}, {"+inf", 50.0, inf}, {"-inf", -inf, -inf}})
      add_point(m, QString::fromUtf8(name), e, n, 1.0);
    m.contour_height = QStringLiteral("1");
    m.completed_contours = {rect(m, "A", -1, -1, 60, 101)};
    if (merge) {
      // The first boundary's TIN, then the merged one's, laid over it.
      TinBuildResult first = build_tin_triangles(m.points, m.completed_contours, m.locked_edges, TinWay::constrained);
      m.completed_contours.push_back(rect(m, "B", 40, -1, 101, 101));
      TinBuildResult second =
          build_tin_triangles(m.points, {m.completed_contours[1]}, m.locked_edges, TinWay::constrained);
      m.tin_triangles = std::move(first.new_triangles);
      m.tin_triangles.insert(m.tin_triangles.end(), second.new_triangles.begin(), second.new_triangles.end());
      ASSERT_GT(crossing_pairs(m.tin_triangles), 0u);
      ASSERT_TRUE(resolve_overlap_regions_after_merge(m, 1).rebuilt);
    } else {
      m.completed_contours.push_back(rect(m, "B", 40, -1, 101, 101));
      ASSERT_TRUE(build_and_repair(m));
    }
    EXPECT_TRUE(finite_tin(m));
    EXPECT_EQ(crossing_pairs(m.tin_triangles), 0u);
    EXPECT_TRUE(read_log(kTinLog).contains(QStringLiteral("[TIN][OVERLAP_NONFINITE_POINTS] count=3 reason=%1\n")
                                               .arg(merge ? QStringLiteral("merge") : QStringLiteral("build_tin"))));
  }
}

// A triangle with no corner in a region and its centroid outside belongs to
// it once a fifth of its area lies inside. Taken out, the refill of its
// three corners gives it back, so the log tells whether it went.
// A triangle goes when its inside meets a region's inside, by however
// little; one that only touches a region, along a side or at a point, stays.
TEST_F(OverlapRepairTest, ATriangleGoesWhenItsInsideMeetsARegionsInside) {
  const struct {
    const char* name;
    OverlapRegion region;
    bool removed;
  } cases[] = {
      {"a fifth of it", square_region(4.4, 1, 9, 6), true},      // 21.2 % of its area
      {"less than a fifth", square_region(4.7, 1, 9, 6), true},  // 18.5 %
      {"a sliver", square_region(4.999, 4.999, 9, 9), true},
      {"a corner on its long side", square_region(5, 5, 9, 9), false},
      {"along its side", square_region(0, -5, 10, 0), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    clear_logs();
    PlanModel m;
    m.tin_triangles = {{corner(m, "a", 0, 0), corner(m, "b", 10, 0), corner(m, "c", 0, 10)}};
    EXPECT_EQ(apply_overlap_region_entries(m, {c.region}, OverlapReason::merge), c.removed);
    EXPECT_EQ(read_log(kTinLog).contains(QStringLiteral("[TIN][MERGE_OVERLAP_RESULT] initial=1 removed=1 added=1 ")),
              c.removed);
    EXPECT_EQ(m.tin_triangles.size(), 1u);
  }
}

// A triangle goes to the first region in list order that holds it, also
// behind many regions whose boxes reach it but which hold none of it (one
// of them touching it along its side).
TEST_F(OverlapRepairTest, ATriangleGoesToTheFirstOfManyRegionsThatHoldsIt) {
  // Squares beyond the triangle's long side, within its box.
  const std::vector<OverlapRegion> apart = {square_region(8, 8, 9, 9), square_region(7, 9, 8, 10),
                                            square_region(9, 7, 10, 8), square_region(6, 8, 7, 9),
                                            square_region(8, 6, 9, 7)};
  const struct {
    const char* name;
    std::vector<OverlapRegion> after;  // the regions behind those apart
    const char* owner;                 // its line; null when none holds it
  } cases[] = {
      {"the first of two behind five", {square_region(1, 1, 4, 4), square_region(0.5, 0.5, 5, 5)}, "pair=(5, 105)"},
      {"the second behind five", {square_region(8, -1, 9, 0), square_region(0.5, 0.5, 5, 5)}, "pair=(6, 106)"},
      {"none", {square_region(8, -1, 9, 0)}, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    clear_logs();
    PlanModel m;
    m.tin_triangles = {{corner(m, "a", 0, 0), corner(m, "b", 10, 0), corner(m, "c", 0, 10)}};
    std::vector<OverlapRegion> regions = apart;
    regions.insert(regions.end(), c.after.begin(), c.after.end());
    for (size_t k = 0; k < regions.size(); ++k) regions[k].pair = {k, k + 100};
    EXPECT_EQ(apply_overlap_region_entries(m, regions, OverlapReason::merge), c.owner != nullptr);
    const QString log = read_log(kTinLog);
    for (size_t k = 0; k < regions.size(); ++k) {
      const QString pair = QStringLiteral("pair=(%1, %2)").arg(k).arg(k + 100);
      EXPECT_EQ(log.contains(pair + QStringLiteral(" inside=0 boundary=3 ")), c.owner && pair == c.owner) << k;
    }
  }
}

// A triangle with one corner at or near a region's corner, lying outside
// it: on the corner it meets the region in that point alone and stays, as
// one on the outline the region would have grown by a tenth of a
// millimetre; a millimetre inside, it shares area and goes.
TEST_F(OverlapRepairTest, ATriangleWithOneCornerAtARegionsCornerGoesOnlyWhenItSharesArea) {
  // Convex, with the corner (8, 9) inside its box.
  const PlanePolygon part{{{0, 0}, {10, 0}, {10, 5}, {8, 9}, {0, 10}, {0, 0}}, {}};
  const Vec2 region_corner{8, 9};
  // A vertex of the grown outline on the arc round that corner, grown as
  // the repair grows a region whose sides are under 100 m: by 0.1 mm, 8
  // segments a quadrant.
  Vec2 outline_corner{};
  {
    GeosScope geos;
    const GEOSGeometry* grown = geos.keep(GEOSBuffer_r(geos.h(), geos.kept_polygons({part}), 0.0001, 8));
    ASSERT_NE(grown, nullptr);
    const GEOSCoordSequence* seq = GEOSGeom_getCoordSeq_r(geos.h(), GEOSGetExteriorRing_r(geos.h(), grown));
    unsigned int size = 0;
    ASSERT_TRUE(seq && GEOSCoordSeq_getSize_r(geos.h(), seq, &size));
    std::vector<Vec2> arc;
    for (unsigned int k = 0; k < size; ++k) {
      Vec2 v{};
      GEOSCoordSeq_getXY_r(geos.h(), seq, k, &v.x, &v.y);
      if (std::hypot(v.x - region_corner.x, v.y - region_corner.y) < 0.0002) arc.push_back(v);
    }
    ASSERT_GE(arc.size(), 3u);
    outline_corner = arc[arc.size() / 2];
  }
  // Outwards from the region's corner through the outline's.
  const double len = std::hypot(outline_corner.x - region_corner.x, outline_corner.y - region_corner.y);
  const Vec2 out{(outline_corner.x - region_corner.x) / len, (outline_corner.y - region_corner.y) / len};
  const struct {
    const char* name;
    Vec2 corner;
    bool removed;
  } cases[] = {{"on the region's corner", region_corner, false},
               {"a millimetre inside the region's corner",
                {region_corner.x - 1e-3 * out.x, region_corner.y - 1e-3 * out.y},
                true},
               {"on the grown outline's corner", outline_corner, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    clear_logs();
    PlanModel m;
    const Vec2 far{c.corner.x + 5 * out.x, c.corner.y + 5 * out.y};
    m.tin_triangles = {{corner(m, "a", c.corner.x, c.corner.y),
                        corner(m, "b", far.x - 0.4 * out.y, far.y + 0.4 * out.x),
                        corner(m, "c", far.x + 0.4 * out.y, far.y - 0.4 * out.x)}};
    OverlapRegion region;
    region.poly = {part};
    region.pair = {0, 1};
    EXPECT_EQ(apply_overlap_region_entries(m, {region}, OverlapReason::merge), c.removed);
    EXPECT_EQ(read_log(kTinLog).contains(QStringLiteral("[TIN][MERGE_OVERLAP_RESULT] initial=1 removed=1 added=1 ")),
              c.removed);
    EXPECT_EQ(read_log(kTinLog).contains(QStringLiteral("[TIN][MERGE_OVERLAP_NO_CHANGES] reason=merge\n")), !c.removed);
    EXPECT_EQ(m.tin_triangles.size(), 1u);
  }
}

// The points of a region's refill: those inside it, the corners of the
// triangles taken out, and the corners of every triangle on one of those
// corners with at least one corner outside the region.
TEST_F(OverlapRepairTest, TheRegionPointsAreLoggedWithTheirKinds) {
  PlanModel m;
  add_grid_tin(m, 4, 10.0);  // 5 x 5 points 10 m apart
  // Around the point (20, 20): its six triangles go, the two others in its
  // cells reach the region only along a corner.
  ASSERT_TRUE(apply_overlap_region_entries(m, {square_region(15, 15, 25, 25)}, OverlapReason::merge));
  EXPECT_TRUE(read_log(kTinLog).contains(
      QStringLiteral("[TIN][MERGE_REGION_POINTS] pair=(0, 1) inside=1 boundary=7 neighbors=19 total=19\n")));
  EXPECT_TRUE(read_log(kTinLog).contains(QStringLiteral("[TIN][MERGE_OVERLAP_RESULT] initial=32 removed=6 ")));
}
