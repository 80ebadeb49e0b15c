#include "surface/tin_build.h"

#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QStringList>
#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <set>

#include "geometry/region_polygon.h"
#include "surface/exact_orientation.h"
#include "surface/locked_edge_flips.h"
#include "surface/ring_index.h"
#include "surface/ring_lookup.h"
#include "surface_fixtures.h"

using namespace karvel;
using namespace karvel::testing;

namespace {

TinBuildResult build(const PlanModel& m, TinWay way) {
  return build_tin_triangles(m.points, m.completed_contours, m.locked_edges, way);
}

// A 4 x 4 grid of points 10 m apart, names "G{i}" in row order.
std::vector<Point*> grid(PlanModel& m) {
  std::vector<Point*> g;
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 4; ++c)
      g.push_back(add_point(m, QStringLiteral("G%1").arg(r * 4 + c), c * 10.0 + 0.01 * r, r * 10.0 + 0.013 * c));
  }
  return g;
}

}  // namespace

TEST(TinBuildCentroidWay, OverlappingBoundariesTakeSharedTrianglesOncePerBoundary) {
  PlanModel m;
  add_random_points(m, 200, 21, 0.0, 0.0, 100.0);
  PointStore corners;  // boundaries through points of their own, as loaded from a file
  auto rect = [&](double e0, double n0, double e1, double n1) {
    return SurfaceBoundary{corners.make("", n0, e0, 0.0), corners.make("", n0, e1, 0.0), corners.make("", n1, e1, 0.0),
                           corners.make("", n1, e0, 0.0)};
  };
  const SurfaceBoundary left = rect(0, 0, 60, 100);
  const SurfaceBoundary right = rect(40, 0, 100, 100);
  auto alone = [&](const SurfaceBoundary& b) {
    return build_tin_triangles(m.points, {b}, m.locked_edges, TinWay::centroid).new_triangles;
  };
  m.completed_contours = {left, right};
  const TinBuildResult r = build(m, TinWay::centroid);
  ASSERT_EQ(r.outcome, TinBuildResult::Outcome::built);
  EXPECT_EQ(r.region_count, 2);
  EXPECT_TRUE(r.contour_polygons.empty());
  const std::vector<TinTriangle> l = alone(left), rr = alone(right);
  ASSERT_EQ(r.new_triangles.size(), l.size() + rr.size());
  std::set<IndexTriangle> shared;
  for (const IndexTriangle& t : index_set(l, m.points)) {
    if (index_set(rr, m.points).count(t)) shared.insert(t);
  }
  EXPECT_FALSE(shared.empty());
  EXPECT_EQ(index_set(r.new_triangles, m.points).size(), r.new_triangles.size() - shared.size());
  for (const TinTriangle& t : r.new_triangles) {  // lowest list index first
    EXPECT_LT(std::find(m.points.begin(), m.points.end(), t.a()), std::find(m.points.begin(), m.points.end(), t.b()));
    EXPECT_LT(std::find(m.points.begin(), m.points.end(), t.b()), std::find(m.points.begin(), m.points.end(), t.c()));
  }
}

TEST(TinBuildCentroidWay, ConcaveBoundaryKeepsTrianglesByCentroidOnly) {
  PlanModel m;
  Point* a = add_point(m, "a", 0, 0);
  Point* b = add_point(m, "b", 20, 0);
  Point* c = add_point(m, "c", 20, 20);
  Point* notch = add_point(m, "n", 10, 2);  // deep notch from the top
  Point* d = add_point(m, "d", 0, 20);
  add_point(m, "outside", 10, -1);  // below the boundary, still a Delaunay vertex
  m.completed_contours.push_back({a, b, c, notch, d});
  const TinBuildResult r = build(m, TinWay::centroid);
  ASSERT_EQ(r.outcome, TinBuildResult::Outcome::built);
  bool uses_outside = false;
  for (const TinTriangle& t : r.new_triangles)
    uses_outside |= t.a()->name == "outside" || t.b()->name == "outside" || t.c()->name == "outside";
  EXPECT_TRUE(uses_outside) << "a kept triangle may have a vertex outside the boundary";
}

namespace {

// Seeded random points, a concave star ring through some of them and locked
// edges between points near its middle that cross no other locked edge.
// Some of the edges are longer than the side limit (0.3 of the points'
// diagonal); some reach out of the ring or across its notches, and must be
// left out without a trace. The build must tile the ring exactly and keep
// every locked edge that lies inside it and crosses no side.
void expect_ring_tiled_with_locked_edges(unsigned seed) {
  PlanModel m;
  add_random_points(m, 300, seed, 300000.0, 5400000.0, 200.0);
  std::vector<Point*> ring;
  const double ce = 300100.0, cn = 5400100.0;
  for (int k = 0; k < 24; ++k) {
    const double angle = k * 2.0 * M_PI / 24.0;
    const double radius = k % 2 ? 60.0 : 95.0;
    ring.push_back(
        add_point(m, QStringLiteral("B%1").arg(k), ce + radius * std::cos(angle), cn + radius * std::sin(angle)));
  }
  m.completed_contours.push_back(ring);
  Polyline outline;
  for (const Point* p : ring) outline.push_back({p->east, p->north});
  const RingIndex sides(outline, kContainmentRadius);
  auto within_ring = [&](Vec2 p, Vec2 q) {
    if (!sides.contains(p) || !sides.contains(q)) return false;
    for (std::size_t k = 0; k < outline.size(); ++k) {
      if (segments_cross(p, q, outline[k], outline[(k + 1) % outline.size()])) return false;
    }
    return true;
  };
  std::vector<Edge> locked, required;
  std::vector<Point*> inner;
  for (Point* p : m.points) {
    if (std::hypot(p->east - ce, p->north - cn) < 50.0) inner.push_back(p);
  }
  std::mt19937 rng(seed);
  for (int tries = 0; tries < 60 && locked.size() < 12; ++tries) {
    Point* p = inner[rng() % inner.size()];
    Point* q = inner[rng() % inner.size()];
    if (p == q) continue;
    bool ok = true;
    for (const Edge& e : locked) {
      if (segments_cross({p->east, p->north}, {q->east, q->north}, {e.first->east, e.first->north},
                         {e.second->east, e.second->north}))
        ok = false;
    }
    for (const Point* o : m.points) {  // no other point on the edge
      if (o != p && o != q && distance_to_segment({o->east, o->north}, {p->east, p->north}, {q->east, q->north}) < 1e-6)
        ok = false;
    }
    if (!ok) continue;
    locked.push_back({p, q});
    if (within_ring({p->east, p->north}, {q->east, q->north})) required.push_back({p, q});
    m.locked_edges.insert(make_locked_edge(p->name, q->name));
  }
  const TinBuildResult r = build(m, TinWay::constrained);
  ASSERT_EQ(r.outcome, TinBuildResult::Outcome::built);
  ASSERT_EQ(r.contour_polygons.size(), 1u);
  EXPECT_EQ(r.contour_polygons[0].boundary_number, 0);
  EXPECT_EQ(r.contour_polygons[0].area().size(), 1u);
  EXPECT_EQ(r.flips, 0);
  expect_tiles_ring(r.new_triangles, ring, required);
}

}  // namespace

TEST(TinBuildConstrainedWay, TilesTheRingWithItsSidesAndLockedEdges) {
  for (unsigned seed = 1; seed <= 2000; ++seed) {
    SCOPED_TRACE(seed);
    expect_ring_tiled_with_locked_edges(seed);
    if (::testing::Test::HasFailure()) break;  // one seed's report is enough to read
  }
}

// Far from the origin, a tolerance that grew with the coordinates took
// points metres apart for one position: an edge whose ends lay near the
// two ends of a ring side counted as that side and was dropped, and one that
// crossed a side near its end was not tested against it.
TEST(TinBuildConstrainedWay, KeepsALockedEdgeWhoseEndsLieNearARingSide) {
  expect_ring_tiled_with_locked_edges(55);
}

TEST(TinBuildConstrainedWay, LeavesNoHoleWhereALockedEdgeComesNearTheRing) {
  expect_ring_tiled_with_locked_edges(696);
}

// Two points bear the name of a locked edge's end: the edge joins the last
// of them. Two points close together between its ends keep the edge out of
// the plain Delaunay triangulation, so only the constraint makes it.
TEST(TinBuildConstrainedWay, ALockedEdgeJoinsTheLastPointOfARepeatedName) {
  PlanModel m;
  Point* a = add_point(m, "a", 0, 0);
  Point* b = add_point(m, "b", 10, 0);
  Point* c = add_point(m, "c", 10, 10);
  Point* d = add_point(m, "d", 0, 10);
  Point* y = add_point(m, "y", 1, 5);
  add_point(m, "x", 5, 9);
  add_point(m, "p", 5, 4.8);
  add_point(m, "q", 5, 5.2);
  Point* last_x = add_point(m, "x", 9, 5);
  m.completed_contours.push_back({a, b, c, d});
  m.locked_edges.insert(make_locked_edge("x", "y"));
  expect_tiles_ring(build(m, TinWay::constrained).new_triangles, {a, b, c, d}, {{y, last_x}});
  // Without the locked edge neither x is joined to y across the close pair.
  m.locked_edges.clear();
  for (const TinTriangle& t : build(m, TinWay::constrained).new_triangles) {
    const bool has_y = std::find(t.v.begin(), t.v.end(), y) != t.v.end();
    EXPECT_FALSE(has_y && std::find(t.v.begin(), t.v.end(), last_x) != t.v.end());
  }
}

TEST(TinBuildConstrainedWay, EqualPositionsBecomeOneVertexRingPointFirst) {
  PlanModel m;
  Point* inner_first = add_point(m, "inner_first", 5, 5);
  Point* a = add_point(m, "a", 0, 0);
  Point* b = add_point(m, "b", 10, 0);
  Point* c = add_point(m, "c", 10, 10);
  Point* d = add_point(m, "d", 0, 10);
  add_point(m, "inner_second", 5, 5);
  add_point(m, "corner_copy", 10, 0);  // same place as ring point b, earlier in no rule
  m.completed_contours.push_back({a, b, c, d});
  const TinBuildResult r = build(m, TinWay::constrained);
  ASSERT_EQ(r.outcome, TinBuildResult::Outcome::built);
  ASSERT_EQ(r.new_triangles.size(), 4u);
  std::set<QString> used;
  for (const TinTriangle& t : r.new_triangles) {
    for (const Point* p : t.v) used.insert(p->name);
  }
  EXPECT_EQ(used, (std::set<QString>{"a", "b", "c", "d", "inner_first"}));
  (void)inner_first;
}

// Many boundaries read their inner points through cells of the survey's
// box; each must find exactly the points a boundary built alone finds by
// testing every point. Rings in a row, in a column, one around them all, a
// thin one along a diagonal, one of copies (loaded) and one with a point off
// the map; points on ring sides, on cell edges, repeated and off the map.
TEST(TinBuildConstrainedWay, ManyBoundariesFindTheInnerPointsOfEachBuiltAlone) {
  PlanModel m;
  add_random_points(m, 400, 5, 0.0, 0.0, 100.0);
  for (int k = 0; k <= 20; ++k) add_point(m, QStringLiteral("E%1").arg(k), 5.0 * k, 40.0);  // on ring sides
  m.points.push_back(m.points[3]);
  add_point(m, "far", NAN, 50.0);
  PointStore loaded;
  auto square = [&](double e, double n, double side, bool copies) {
    SurfaceBoundary ring;
    for (const auto& [de, dn] : std::vector<std::pair<double, double>>{{0, 0}, {side, 0}, {side, side}, {0, side}}) {
      Point* p = copies ? loaded.make(QString(), n + dn, e + de, 0.0) : add_point(m, QString(), e + de, n + dn);
      ring.push_back(p);
    }
    m.completed_contours.push_back(ring);
  };
  for (int k = 0; k < 6; ++k) square(15.0 * k, 40.0, 12.0, false);        // a row
  for (int k = 0; k < 6; ++k) square(60.0, 2.0 + 16.0 * k, 12.0, false);  // a column
  square(-5.0, -5.0, 110.0, true);
  {
    SurfaceBoundary sliver{add_point(m, "s0", 1, 0), add_point(m, "s1", 100, 99), add_point(m, "s2", 99, 100),
                           add_point(m, "s3", 0, 1)};
    m.completed_contours.push_back(sliver);
  }
  m.completed_contours.push_back({m.points[10], m.points[11], loaded.make("z", NAN, 3.0, 0.0), m.points[12]});

  const TinBuildResult all = build(m, TinWay::constrained);
  ASSERT_EQ(all.outcome, TinBuildResult::Outcome::built);
  std::vector<TinTriangle> one_by_one;
  const std::vector<SurfaceBoundary> boundaries = m.completed_contours;
  for (const SurfaceBoundary& b : boundaries) {
    m.completed_contours = {b};
    const TinBuildResult alone = build(m, TinWay::constrained);
    one_by_one.insert(one_by_one.end(), alone.new_triangles.begin(), alone.new_triangles.end());
  }
  ASSERT_EQ(all.new_triangles.size(), one_by_one.size());
  for (std::size_t k = 0; k < one_by_one.size(); ++k) ASSERT_EQ(all.new_triangles[k].v, one_by_one[k].v) << k;
}

TEST(TinBuildRingLookup, FindsLoadedRingPointsByPositionBeforeName) {
  PlanModel m;
  add_point(m, "1", 0, 0);
  Point* same_name_elsewhere = add_point(m, "7", 500, 500);
  Point* at_position = add_point(m, "x", 10, 0.0000004);  // rounds to the loaded point's position
  Point* near = add_point(m, "near", 10.0000009, 10);     // within the scan tolerance only
  Point* only_name = add_point(m, "z", 70, 70);
  PointStore loaded;  // a ring read from a file holds objects of its own
  std::vector<Point*> ring{m.points[0], loaded.make("7", 0.0, 10.0, 0.0), loaded.make("y", 10.0, 10.0, 0.0),
                           loaded.make("z", 99.0, 99.0, 0.0), loaded.make("nobody", 1.0, 1.0, 0.0)};
  EXPECT_EQ(resolve_ring_points(m.points, ring), (std::vector<int>{0, 2, 3, 4, -1}));
  // Many rings over one list: the same answers, for rings of the list's own
  // objects (a repeated object at its first place) and for loaded ones.
  m.points.push_back(m.points[0]);
  RingPointFinder finder(m.points);
  const std::vector<Point*> own{m.points[3], m.points[0], m.points[1]};
  EXPECT_EQ(finder.resolve(own), (std::vector<int>{3, 0, 1}));
  EXPECT_EQ(finder.resolve(ring), resolve_ring_points(m.points, ring));
  (void)same_name_elsewhere;
  (void)at_position;
  (void)near;
  (void)only_name;
}

TEST(TinBuildSideLimit, ThreePointsKeepTheirTriangleOnlyWithShortSides) {
  struct Case {
    double size;
    std::size_t expected;
  };
  for (const Case c : {Case{35.0, 1}, Case{40.0, 0}, Case{60.0, 0}}) {
    PlanModel m;
    Point* a = add_point(m, "a", 0, 0);
    Point* b = add_point(m, "b", c.size, 0);
    Point* d = add_point(m, "c", 0, c.size);
    m.completed_contours.push_back({a, b, d});
    for (TinWay way : {TinWay::constrained, TinWay::centroid}) {
      const TinBuildResult r = build(m, way);
      ASSERT_EQ(r.outcome, TinBuildResult::Outcome::built);
      EXPECT_EQ(r.max_side_length, 50.0);
      EXPECT_EQ(r.new_triangles.size(), c.expected) << c.size;
    }
  }
}

// A unit grid with a square hole wider than the side limit, ringed by its
// outer points, and enough triangles to be measured in several shares: no
// kept triangle has a side over the limit, and every unit cell outside the
// hole keeps its two triangles.
TEST(TinBuildSideLimit, ALargeTinKeepsExactlyItsShortTriangles) {
  constexpr int kSide = 330, kHoleLow = 80, kHighHole = 250;
  auto in_hole = [&](int i, int j) { return i > kHoleLow && i < kHighHole && j > kHoleLow && j < kHighHole; };
  PlanModel m;
  std::map<std::pair<int, int>, Point*> at;
  for (int i = 0; i <= kSide; ++i)
    for (int j = 0; j <= kSide; ++j)
      if (!in_hole(i, j)) at[{i, j}] = add_point(m, QStringLiteral("G%1_%2").arg(i).arg(j), i, j);
  SurfaceBoundary ring;
  for (int k = 0; k < kSide; ++k) ring.push_back(at[{k, 0}]);
  for (int k = 0; k < kSide; ++k) ring.push_back(at[{kSide, k}]);
  for (int k = kSide; k > 0; --k) ring.push_back(at[{k, kSide}]);
  for (int k = kSide; k > 0; --k) ring.push_back(at[{0, k}]);
  m.completed_contours.push_back(ring);
  const TinBuildResult r = build(m, TinWay::constrained);
  ASSERT_EQ(r.outcome, TinBuildResult::Outcome::built);
  ASSERT_GT(r.new_triangles.size(), 150000u);
  std::size_t unit_triangles = 0;
  for (const TinTriangle& t : r.new_triangles) {
    double longest = 0.0;
    for (int k = 0; k < 3; ++k) {
      const Point* a = t.v[static_cast<std::size_t>(k)];
      const Point* b = t.v[static_cast<std::size_t>((k + 1) % 3)];
      longest = std::max(longest, std::hypot(a->east - b->east, a->north - b->north));
    }
    ASSERT_LE(longest, r.max_side_length);
    const int cell_i = static_cast<int>(std::floor((t.a()->east + t.b()->east + t.c()->east) / 3.0));
    const int cell_j = static_cast<int>(std::floor((t.a()->north + t.b()->north + t.c()->north) / 3.0));
    const bool full_cell = !in_hole(cell_i, cell_j) && !in_hole(cell_i + 1, cell_j) && !in_hole(cell_i, cell_j + 1) &&
                           !in_hole(cell_i + 1, cell_j + 1);
    if (full_cell && longest < 1.5) ++unit_triangles;
  }
  const int hole_cells = kHighHole - kHoleLow;  // cells that touch a point of the hole, per row
  EXPECT_EQ(unit_triangles, 2u * static_cast<std::size_t>(kSide * kSide - hole_cells * hole_cells));
}

TEST(TinBuildPreconditions, SkipsShortRingsAndReportsQhullAndEmptyResults) {
  PlanModel m;
  std::vector<Point*> g = grid(m);
  m.completed_contours.push_back({g[0], g[1]});  // loaded with too few points
  m.completed_contours.push_back({g[0], g[3], g[15], g[12]});
  TinBuildResult r = build(m, TinWay::constrained);
  EXPECT_EQ(r.region_count, 1);
  ASSERT_EQ(r.contour_polygons.size(), 1u);
  EXPECT_EQ(r.contour_polygons[0].boundary_number, 0);
  EXPECT_EQ(r.new_triangles.size(), 18u);

  PlanModel far;
  grid(far);
  // A ring far from every point, through objects of its own, holds no triangle either way.
  PointStore own;
  far.completed_contours.push_back(
      {own.make("u", 2000.0, 2000.0, 0.0), own.make("v", 2000.0, 2010.0, 0.0), own.make("w", 2010.0, 2000.0, 0.0)});
  EXPECT_EQ(build(far, TinWay::centroid).outcome, TinBuildResult::Outcome::nothing_inside);
  EXPECT_EQ(build(far, TinWay::constrained).outcome, TinBuildResult::Outcome::nothing_inside);

  PlanModel collinear;
  Point* p = add_point(collinear, "p", 0, 0);
  Point* q = add_point(collinear, "q", 1, 1);
  Point* s = add_point(collinear, "s", 2, 2);
  collinear.completed_contours.push_back({p, q, s});
  r = build(collinear, TinWay::constrained);
  EXPECT_EQ(r.outcome, TinBuildResult::Outcome::qhull_rejected);
  ASSERT_EQ(r.rejections.size(), 6u);
  const QStringList lines = qhull_failure_log_text(r.rejections).split('\n', Qt::SkipEmptyParts);
  EXPECT_EQ(lines[0], QStringLiteral("[TIN][QHULL][FAIL] attempts=6"));
  EXPECT_TRUE(lines[1].startsWith(QStringLiteral("  opts=\"QJ\": QH"))) << lines[1].toStdString();
  EXPECT_TRUE(qhull_failure_log_text(r.rejections).contains(QStringLiteral("  opts=\"QJ Qx Qbbound-last\": QH")));
}

TEST(TinBuildRecord, ListsTheAvailabilityAndRegionCount) {
  TinBuildResult r;
  r.contour_polygons.resize(2);
  const QString text = tin_build_record_text(r, TinWay::centroid, QStringLiteral("2026-01-02 03:04:05.000006"));
  EXPECT_EQ(text, QStringLiteral("\n[2026-01-02 03:04:05.000006] TIN Build Debug:\n"
                                 "  polygon_library_available: True\n"
                                 "  contour_polygons count: 2\n"
                                 "  constrained_triangulation_available: False\n"
                                 "  can_process_overlaps: False\n"
                                 "  Overlap processing skipped:\n"
                                 "    polygon_library_available: True\n"
                                 "    contour_polygons count: 2\n"
                                 "    constrained_triangulation_available: False\n"));
  EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{6}$"))
                  .match(local_time_with_microseconds(true))
                  .hasMatch());
}

// Convex quadrilateral a(0,0) b(10,-1) c(11,10) d(-1,9) split along a-c by
// the Delaunay triangulation; locked edge b-d crosses exactly that diagonal.
TEST(LockedEdgeFlips, RestoresAnEdgeCrossingOneDiagonalOfAConvexQuad) {
  PlanModel m;
  add_point(m, "a", 0, 0);
  add_point(m, "b", 10, -1);
  add_point(m, "c", 11, 10);
  add_point(m, "d", -1, 9);
  std::vector<IndexTriangle> tris{{0, 1, 2}, {0, 2, 3}};
  EXPECT_EQ(restore_locked_edges(m.points, tris, {make_locked_edge("b", "d")}), 1);
  EXPECT_EQ(tris, (std::vector<IndexTriangle>{{1, 2, 3}, {1, 3, 0}}));  // (opp1, s0, opp2), (opp1, opp2, s1)

  // Non-convex quad: the flip would fold the triangles, so nothing happens.
  PlanModel dart;
  add_point(dart, "a", 0, 0);
  add_point(dart, "b", 10, 0);
  add_point(dart, "c", 3, 3);
  add_point(dart, "d", 0, 10);
  std::vector<IndexTriangle> folded{{0, 1, 2}, {0, 2, 3}};
  EXPECT_EQ(restore_locked_edges(dart.points, folded, {make_locked_edge("b", "d")}), 0);
  EXPECT_EQ(folded, (std::vector<IndexTriangle>{{0, 1, 2}, {0, 2, 3}}));
}

// A list long enough to be read in several shares, each locked name standing
// in every share: each name's places come in list order, as a plain scan
// finds them; names of no point are left out.
TEST(LockedEdgeFlips, ThePlacesOfLockedNamesInALongListComeInListOrder) {
  PointStore store;
  std::vector<Point*> points;
  for (int i = 0; i < 300000; ++i) points.push_back(store.make(QStringLiteral("N%1").arg(i % 997), 0.0, i, 0.0));
  const std::set<LockedEdge> edges{make_locked_edge("N1", "N2"), make_locked_edge("N996", "N500"),
                                   make_locked_edge("absent", "N7")};
  NamedPlaces expected;
  for (std::size_t i = 0; i < points.size(); ++i) {
    const QString& name = points[i]->name;
    if (name == "N1" || name == "N2" || name == "N996" || name == "N500" || name == "N7")
      expected[name].push_back(static_cast<int>(i));
  }
  EXPECT_EQ(places_of_locked_names(points, edges), expected);
}

TEST(LockedEdgeFlips, LeavesAnEdgeCrossingTwoDiagonalsMissingThroughTheBuild) {
  // Three triangles in a strip; the locked edge from the first to the last
  // corner crosses two diagonals and stays missing, the build goes on.
  PlanModel m;
  Point* a = add_point(m, "a", 0, 0);
  Point* b = add_point(m, "b", 10, 0);
  Point* c = add_point(m, "c", 20, 0.5);
  Point* d = add_point(m, "d", 20, 10);
  Point* e = add_point(m, "e", 10, 10.5);
  Point* f = add_point(m, "f", 0, 10);
  m.completed_contours.push_back({a, b, c, d, e, f});
  m.locked_edges.insert(make_locked_edge("a", "d"));
  m.locked_edges.insert(make_locked_edge("nobody", "d"));
  const TinBuildResult centroid = build(m, TinWay::centroid);
  EXPECT_EQ(centroid.flips, 0);
  EXPECT_EQ(centroid.new_triangles.size(), 4u);
  // The constrained way makes it an edge directly.
  const TinBuildResult constrained = build(m, TinWay::constrained);
  expect_tiles_ring(constrained.new_triangles, {a, b, c, d, e, f}, {{a, d}});
  EXPECT_EQ(m.locked_edges.size(), 2u);

  // A locked edge that crosses one diagonal is restored on the centroid way.
  PlanModel one;
  Point* p = add_point(one, "p", 0, 0);
  Point* q = add_point(one, "q", 10, -1);
  Point* r = add_point(one, "r", 11, 10);
  Point* s = add_point(one, "s", -1, 9);
  one.completed_contours.push_back({p, q, r, s});
  const TinBuildResult plain = build(one, TinWay::centroid);
  ASSERT_EQ(plain.new_triangles.size(), 2u);
  // Lock the diagonal that the Delaunay triangulation did not choose.
  std::set<QString> shared;
  for (const Point* v : plain.new_triangles[0].v) {
    for (const Point* w : plain.new_triangles[1].v) {
      if (v == w) shared.insert(v->name);
    }
  }
  std::vector<QString> others;
  for (const Point* v : one.points) {
    if (!shared.count(v->name)) others.push_back(v->name);
  }
  one.locked_edges.insert(make_locked_edge(others[0], others[1]));
  const TinBuildResult flipped = build(one, TinWay::centroid);
  EXPECT_EQ(flipped.flips, 1);
  bool present = false;
  for (const TinTriangle& t : flipped.new_triangles) {
    int hits = 0;
    for (const Point* v : t.v) hits += v->name == others[0] || v->name == others[1];
    present |= hits == 2;
  }
  EXPECT_TRUE(present);
}

TEST(TinBuildDegenerateInput, NeitherCrashesNorHangs) {
  struct Case {
    const char* what;
    std::function<void(PlanModel&)> fill;
  };
  auto square = [](PlanModel& m, double e0, double n0, double side) {
    std::vector<Point*> ring{add_point(m, "s0", e0, n0), add_point(m, "s1", e0 + side, n0),
                             add_point(m, "s2", e0 + side, n0 + side), add_point(m, "s3", e0, n0 + side)};
    m.completed_contours.push_back(ring);
  };
  const Case cases[] = {
      {"duplicate points",
       [&](PlanModel& m) {
         square(m, 0, 0, 10);
         for (int i = 0; i < 5; ++i) add_point(m, QStringLiteral("d%1").arg(i), 5, 5);
         add_point(m, "s0copy", 0, 0);
       }},
      {"all points collinear",
       [&](PlanModel& m) {
         std::vector<Point*> line;
         for (int i = 0; i < 8; ++i) line.push_back(add_point(m, QStringLiteral("l%1").arg(i), i * 3.0, i * 3.0));
         m.completed_contours.push_back({line[0], line[4], line[7]});
       }},
      {"co-circular grid",
       [&](PlanModel& m) {
         square(m, 0, 0, 9);
         for (int r = 0; r < 10; ++r) {
           for (int c = 0; c < 10; ++c) add_point(m, QStringLiteral("g%1_%2").arg(r).arg(c), c, r);
         }
       }},
      {"locked edge through another point",
       [&](PlanModel& m) {
         square(m, 0, 0, 10);
         add_point(m, "e1", 2, 5);
         add_point(m, "mid", 5, 5);
         add_point(m, "e2", 8, 5);
         m.locked_edges.insert(make_locked_edge("e1", "e2"));
       }},
      {"crossing locked edges",
       [&](PlanModel& m) {
         square(m, 0, 0, 10);
         add_point(m, "h1", 2, 5);
         add_point(m, "h2", 8, 5);
         add_point(m, "v1", 5, 2);
         add_point(m, "v2", 5, 8);
         m.locked_edges.insert(make_locked_edge("h1", "h2"));
         m.locked_edges.insert(make_locked_edge("v1", "v2"));
       }},
      {"coordinates around 5,000,000 m",
       [&](PlanModel& m) {
         square(m, 5000000.0, 5000000.0, 100.0);
         add_random_points(m, 200, 5, 5000000.0, 5000000.0, 100.0);
         m.locked_edges.insert(make_locked_edge("R1", "R2"));
       }},
  };
  for (const Case& c : cases) {
    for (TinWay way : {TinWay::constrained, TinWay::centroid}) {
      PlanModel m;
      c.fill(m);
      const TinBuildResult r = build(m, way);
      for (const TinTriangle& t : r.new_triangles) {
        EXPECT_TRUE(std::find(m.points.begin(), m.points.end(), t.a()) != m.points.end()) << c.what;
      }
      if (std::string(c.what) == "crossing locked edges" && way == TinWay::constrained) {
        // Triangles at the crossing would use a vertex no survey point has: they are dropped.
        EXPECT_LT(r.new_triangles.size(), 12u);
        EXPECT_FALSE(r.new_triangles.empty());
      }
      if (std::string(c.what) == "duplicate points" && way == TinWay::constrained) {
        EXPECT_EQ(r.new_triangles.size(), 4u);
      }
    }
  }
}

namespace {

// The flips as a plain scan over all pairs of triangles in list order: the
// reference the indexed search must agree with, flip for flip.
int reference_flips(const std::vector<Point*>& pts, std::vector<IndexTriangle>& tris,
                    const std::set<LockedEdge>& edges) {
  auto same = [&](int u, int v) {
    return pts[u] == pts[v] ||
           (std::fabs(pts[u]->east - pts[v]->east) <= 1e-9 && std::fabs(pts[u]->north - pts[v]->north) <= 1e-9);
  };
  auto at = [&](int p) { return Vec2{pts[p]->east, pts[p]->north}; };
  int flips = 0;
  for (int pass = 0; pass < 2; ++pass) {
    int changed = 0;
    for (const LockedEdge& e : edges) {
      bool has_a = false, has_b = false, exists = false;
      for (const Point* p : pts) has_a |= p->name == e.first, has_b |= p->name == e.second;
      if (!has_a || !has_b) continue;
      for (const IndexTriangle& t : tris) {
        for (int k = 0; k < 3; ++k) {
          const QString& x = pts[t[k]]->name;
          const QString& y = pts[t[(k + 1) % 3]]->name;
          exists |= (x == e.first && y == e.second) || (x == e.second && y == e.first);
        }
      }
      if (exists) continue;
      bool done = false;
      for (std::size_t i = 0; i < tris.size() && !done; ++i) {
        for (std::size_t j = i + 1; j < tris.size() && !done; ++j) {
          std::optional<std::array<int, 4>> m;  // s0, s1, opp1, opp2
          for (int a = 0; a < 3 && !m; ++a) {
            for (int b = 0; b < 3 && !m; ++b) {
              const int s0 = tris[i][a], s1 = tris[i][(a + 1) % 3], d = tris[j][b], f = tris[j][(b + 1) % 3];
              if ((same(s0, d) && same(s1, f)) || (same(s0, f) && same(s1, d))) {
                m = std::array<int, 4>{s0, s1, tris[i][(a + 2) % 3], tris[j][(b + 2) % 3]};
              }
            }
          }
          if (!m) continue;
          const auto [s0, s1, o1, o2] = *m;
          if (orientation(at(s0), at(s1), at(o1)) * orientation(at(s0), at(s1), at(o2)) >= 0 ||
              orientation(at(o1), at(o2), at(s0)) * orientation(at(o1), at(o2), at(s1)) >= 0) {
            continue;
          }
          const QString &n1 = pts[o1]->name, &n2 = pts[o2]->name;
          if ((n1 == e.first && n2 == e.second) || (n1 == e.second && n2 == e.first)) {
            tris[i] = {o1, s0, o2};
            tris[j] = {o1, o2, s1};
            ++changed;
            done = true;
          }
        }
      }
    }
    flips += changed;
    if (changed == 0) break;
  }
  return flips;
}

}  // namespace

TEST(LockedEdgeFlips, IndexedSearchFlipsExactlyAsTheScanInListOrder) {
  for (unsigned seed : {31u, 32u, 33u, 34u}) {
    PlanModel m;
    add_random_points(m, 60, seed);
    add_point(m, "R3", 50.0, 50.0);  // a repeated name
    std::vector<IndexTriangle> tris = qhull_delaunay(coords_of(m.points), QStringLiteral("QJ"));
    // Lock the other diagonal of some neighbouring pairs, and a few random pairs.
    std::set<LockedEdge> edges;
    std::mt19937 rng(seed);
    for (int k = 0; k < 25; ++k) {
      const IndexTriangle& t = tris[rng() % tris.size()];
      for (const IndexTriangle& u : tris) {
        int shared = 0, other = -1;
        for (int v : u) {
          if (std::find(t.begin(), t.end(), v) != t.end())
            ++shared;
          else
            other = v;
        }
        if (shared != 2) continue;
        for (int v : t) {
          if (std::find(u.begin(), u.end(), v) == u.end())
            edges.insert(make_locked_edge(m.points[v]->name, m.points[other]->name));
        }
        break;
      }
      edges.insert(make_locked_edge(m.points[rng() % m.points.size()]->name, m.points[rng() % m.points.size()]->name));
    }
    std::vector<IndexTriangle> expected = tris;
    const int expected_flips = reference_flips(m.points, expected, edges);
    EXPECT_GT(expected_flips, 0);
    EXPECT_EQ(restore_locked_edges(m.points, tris, edges), expected_flips) << seed;
    EXPECT_EQ(tris, expected) << seed;
  }
}

// The build counts a ring as a region polygon without asking GEOS for its
// area; it must count exactly the rings GEOS makes an area of.
TEST(RegionPolygon, RingsThatFormOneAreThoseGeosMakesAnAreaOf) {
  const struct {
    const char* name;
    Polyline ring;
    bool forms;
  } cases[] = {
      {"square", {{0, 0}, {10, 0}, {10, 10}, {0, 10}}, true},
      {"square closed", {{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}}, true},
      {"triangle", {{0, 0}, {10, 0}, {0, 10}}, true},
      {"triangle closed", {{0, 0}, {10, 0}, {0, 10}, {0, 0}}, true},
      {"two corners closed", {{0, 0}, {10, 0}, {0, 0}}, false},
      {"two corners", {{0, 0}, {10, 0}}, false},
      {"one corner", {{3, 4}}, false},
      {"none", {}, false},
      {"bow-tie", {{0, 0}, {10, 10}, {10, 0}, {0, 10}}, true},
      {"on one line", {{0, 0}, {1, 1}, {2, 2}}, true},
      {"one place three times", {{5, 5}, {5, 5}, {5, 5}}, false},  // closed: two corners
      {"spike back over a side", {{0, 0}, {10, 0}, {5, 0}, {5, 5}}, true},
      {"not a number", {{0, 0}, {1, NAN}, {2, 0}, {0, 3}}, false},
      {"infinite", {{0, 0}, {INFINITY, 0}, {2, 2}, {0, 3}}, false},
      {"far but finite", {{-1e300, -1e300}, {1e300, -1e300}, {1e300, 1e300}, {-1e300, 1e300}}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ring_forms_polygon(c.ring), c.forms);
    EXPECT_EQ(region_polygon_of(c.ring).has_value(), c.forms);
  }
}

// A self-crossing boundary counts like a simple one and its area is the
// repaired one; a boundary with a point that is no number is triangulated
// from its other points but gives no region polygon.
TEST(RegionPolygon, TheBuildListsEveryTriangulatedRingThatFormsOne) {
  PlanModel m;
  std::vector<Point*> g = grid(m);
  PointStore own;
  m.completed_contours.push_back({g[0], g[3], g[15], g[12]});
  m.completed_contours.push_back({g[0], g[15], g[3], g[12]});  // a bow-tie
  m.completed_contours.push_back({g[0], g[3], own.make("x", NAN, NAN, 0.0), g[15]});
  const TinBuildResult r = build(m, TinWay::constrained);
  ASSERT_EQ(r.outcome, TinBuildResult::Outcome::built);
  EXPECT_EQ(r.region_count, 3);
  ASSERT_EQ(r.contour_polygons.size(), 2u);
  EXPECT_EQ(r.contour_polygons[1].boundary_number, 1);
  EXPECT_EQ(r.contour_polygons[1].boundary_position, 1u);
  // The third boundary's triangle is there all the same.
  const std::set<Point*> third{g[0], g[3], g[15]};
  EXPECT_TRUE(std::any_of(r.new_triangles.begin(), r.new_triangles.end(), [&](const TinTriangle& t) {
    return third == std::set<Point*>{t.v[0], t.v[1], t.v[2]};
  }));
  EXPECT_EQ(r.contour_polygons[0].area().size(), 1u);
  const std::vector<PlanePolygon> tie = r.contour_polygons[1].area();
  ASSERT_FALSE(tie.empty());
  // Every corner of the repaired area lies within the tie's two lobes: on the
  // same side of both diagonals.
  const Vec2 a{g[0]->east, g[0]->north}, b{g[15]->east, g[15]->north}, c{g[3]->east, g[3]->north},
      d{g[12]->east, g[12]->north};
  for (const PlanePolygon& part : tie) {
    for (const Vec2& v : part.outer) {
      const double s1 = orientation(a, b, v), s2 = orientation(c, d, v);
      EXPECT_TRUE((s1 <= 1e-6 && s2 <= 1e-6) || (s1 >= -1e-6 && s2 >= -1e-6)) << v.x << " " << v.y;
    }
  }
}

TEST(RegionPolygon, ValidRingsStayAndSelfCrossingOnesAreRepaired) {
  auto area_of = [](const std::vector<PlanePolygon>& parts) {
    double total = 0.0;
    for (const PlanePolygon& p : parts) {
      double twice = 0.0;
      for (std::size_t i = 0; i + 1 < p.outer.size(); ++i)
        twice += p.outer[i].x * p.outer[i + 1].y - p.outer[i + 1].x * p.outer[i].y;
      total += std::fabs(twice) / 2.0;
    }
    return total;
  };
  const auto square = region_polygon_of({{0, 0}, {10, 0}, {10, 10}, {0, 10}});
  ASSERT_TRUE(square);
  ASSERT_EQ(square->size(), 1u);
  EXPECT_EQ(square->at(0).outer.size(), 5u);  // closed
  EXPECT_DOUBLE_EQ(area_of(*square), 100.0);

  // A bow-tie is no valid polygon; the zero-width buffer gives a valid area
  // that lies within the two lobes.
  const auto bow_tie = region_polygon_of({{0, 0}, {10, 10}, {10, 0}, {0, 10}});
  ASSERT_TRUE(bow_tie);
  EXPECT_FALSE(bow_tie->empty());
  EXPECT_LE(area_of(*bow_tie), 50.0 + 1e-9);

  EXPECT_FALSE(region_polygon_of({{0, 0}, {1, 1}}));
  EXPECT_FALSE(region_polygon_of({{0, 0}, {1, NAN}, {2, 0}}));
}

// Whether the constrained way may go on is decided exactly from the points;
// Qhull only speaks (its six rejections, the log and the box) where no
// triangle exists, and its acceptance of joggled input still lets the build
// go on. Survey-sized coordinates and near-collinear runs build without it.
TEST(TinBuildGate, BuildsWhereATriangleExistsAndLetsQhullJudgeTheRest) {
  struct Case {
    const char* what;
    std::vector<Vec2> points;
    std::vector<int> ring;
    TinBuildResult::Outcome outcome;
    std::size_t rejections;
    std::size_t triangles;
  };
  using Outcome = TinBuildResult::Outcome;
  std::vector<Vec2> run;  // 1000 points 5 cm apart on one line, then one 1e-9 m off it
  for (int i = 0; i < 1000; ++i) run.push_back({500000.0 + i * 0.05, 6000000.0});
  run.push_back({500025.0, 6000000.0 + 1e-9});
  std::vector<Vec2> survey_grid;  // 10 x 10 points 5 m apart, as a survey near 500000 / 6000000 gives them
  for (int r = 0; r < 10; ++r)
    for (int c = 0; c < 10; ++c) survey_grid.push_back({500000.0 + 5.0 * c, 6000000.0 + 5.0 * r});
  const Case cases[] = {
      {"two points", {{0, 0}, {10, 10}}, {0, 1, 0}, Outcome::qhull_rejected, 6, 0},
      {"three collinear points", {{0, 0}, {1, 1}, {2, 2}}, {0, 1, 2}, Outcome::qhull_rejected, 6, 0},
      // Qhull accepts these after joggling them: the build goes on and finds nothing.
      {"all coincident", {{5, 5}, {5, 5}, {5, 5}, {5, 5}, {5, 5}}, {0, 1, 2}, Outcome::nothing_inside, 0, 0},
      {"eight collinear points",
       {{0, 0}, {3, 3}, {6, 6}, {9, 9}, {12, 12}, {15, 15}, {18, 18}, {21, 21}},
       {0, 4, 7},
       Outcome::nothing_inside,
       0,
       0},
      {"collinear run with a point 1e-9 m off it", run, {0, 999, 1000}, Outcome::built, 0, 999},
      {"three points spanning a triangle", {{0, 0}, {10, 0}, {0, 10}}, {0, 1, 2}, Outcome::built, 0, 1},
      {"survey coordinates near 500000 / 6000000", survey_grid, {0, 9, 99, 90}, Outcome::built, 0, 162},
      // Built; the square's two triangles have sides over 0.3 of its
      // diagonal, so the side limit drops them (as reading the saved
      // project would), though the squares of their sides overflow.
      {"coordinates too large for Qhull",
       {{0, 0}, {1e200, 0}, {0, 1e200}, {1e200, 1e200}},
       {0, 1, 3, 2},
       Outcome::built,
       0,
       0},
  };
  for (const Case& c : cases) {
    PlanModel m;
    for (std::size_t i = 0; i < c.points.size(); ++i)
      add_point(m, QStringLiteral("P%1").arg(i), c.points[i].x, c.points[i].y);
    SurfaceBoundary ring;
    for (int i : c.ring) ring.push_back(m.points[static_cast<std::size_t>(i)]);
    m.completed_contours.push_back(ring);
    const TinBuildResult r = build(m, TinWay::constrained);
    EXPECT_EQ(r.outcome, c.outcome) << c.what;
    EXPECT_EQ(r.rejections.size(), c.rejections) << c.what;
    EXPECT_EQ(r.new_triangles.size(), c.triangles) << c.what;
    if (c.rejections == 6) {
      EXPECT_TRUE(qhull_failure_log_text(r.rejections).startsWith(QStringLiteral("[TIN][QHULL][FAIL] attempts=6\n")))
          << c.what;
    }
  }
  // The near-collinear run keeps the point off the line as a vertex of every triangle.
  PlanModel m;
  for (std::size_t i = 0; i < run.size(); ++i) add_point(m, QStringLiteral("P%1").arg(i), run[i].x, run[i].y);
  m.completed_contours.push_back({m.points[0], m.points[999], m.points[1000]});
  for (const TinTriangle& t : build(m, TinWay::constrained).new_triangles) EXPECT_EQ(t.c(), m.points[1000]);

  // Qhull itself rejects the large coordinates, and the centroid way, which
  // needs its triangles, still ends there.
  const std::vector<Vec2> large{{0, 0}, {1e200, 0}, {0, 1e200}, {1e200, 1e200}};
  std::vector<QhullRejection> rejections;
  EXPECT_TRUE(qhull_delaunay_with_attempts(large, rejections).empty());
  PlanModel centroid;
  for (const Vec2& v : large) add_point(centroid, QStringLiteral("L"), v.x, v.y);
  centroid.completed_contours.push_back(
      {centroid.points[0], centroid.points[1], centroid.points[3], centroid.points[2]});
  EXPECT_EQ(build(centroid, TinWay::centroid).outcome, TinBuildResult::Outcome::qhull_rejected);
}

TEST(ExactOrientation, DecidesSignsThatRoundingLoses) {
  // 6000000 + 1e-9 is one unit in the last place above 6000000: exactly off the line.
  EXPECT_EQ(orientation_sign({500000.0, 6000000.0}, {500050.0, 6000000.0}, {500025.0, 6000000.0 + 1e-9}), 1);
  EXPECT_EQ(orientation_sign({500000.0, 6000000.0}, {500050.0, 6000000.0}, {500025.0, 6000000.0 - 1e-9}), -1);
  EXPECT_EQ(orientation_sign({0, 0}, {1, 1}, {1e300, 1e300}), 0);
  EXPECT_EQ(orientation_sign({0, 0}, {1, 0}, {0.5, NAN}), 0);
  EXPECT_FALSE(spans_a_triangle({{NAN, 0}, {0, 0}, {1, 1}, {INFINITY, 5}, {2, 2}}));
  EXPECT_TRUE(spans_a_triangle({{NAN, 0}, {0, 0}, {0, 0}, {1, 1}, {2, 2.0000000001}}));
  EXPECT_FALSE(spans_a_triangle({{3, 3}, {3, 3}, {3, 3}}));
}

// The ring index skips the distance to a side whose box leaves the point far
// out, and takes a point on a corner as inside at once; near the outline it
// must still answer as a test of every side does, for stars, combs,
// self-crossing walks and bow-ties, at small and at survey coordinates, on
// every corner and with the points within a few radii of the outline.
TEST(RingIndex, AnswersAsAPlainTestOfEverySideNearTheOutline) {
  auto plain = [](const Polyline& ring, Vec2 p, double radius) {
    bool inside = false;
    for (std::size_t i = 0; i < ring.size(); ++i) {
      const Vec2 a = ring[i], c = ring[(i + 1) % ring.size()];
      if (distance_to_segment(p, a, c) <= radius) return true;
      if ((a.y > p.y) != (c.y > p.y) && p.x < a.x + (p.y - a.y) * (c.x - a.x) / (c.y - a.y)) inside = !inside;
    }
    return inside;
  };
  std::mt19937_64 rng(5);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  constexpr int kCorners = 40;
  // Shapes of about unit size around the origin.
  const struct {
    const char* name;
    std::function<Polyline()> make;
  } shapes[] = {
      {"star",  // concave corners, sides at every slope
       [&] {
         Polyline ring;
         for (int k = 0; k < kCorners; ++k) {
           const double angle = 2.0 * M_PI * k / kCorners, r = (k % 2 ? 0.45 : 1.0) * (0.8 + 0.2 * unit(rng));
           ring.push_back({r * std::cos(angle), r * std::sin(angle)});
         }
         return ring;
       }},
      {"star of many spikes",  // rows and columns crowded with spikes
       [&] {
         Polyline ring;
         constexpr int kSpikes = 1000;
         for (int k = 0; k < kSpikes; ++k) {
           const double angle = 2.0 * M_PI * k / kSpikes, r = k % 2 ? 0.5 : 1.0;
           ring.push_back({r * std::cos(angle), r * std::sin(angle)});
         }
         return ring;
       }},
      {"comb",  // square teeth: sides along the rays, corners on them
       [] {
         Polyline ring{{0.0, 0.0}, {1.0, 0.0}};
         for (int j = 9; j >= 0; --j) {
           const double right = 0.1 * (j + 1);
           ring.insert(ring.end(), {{right, 0.2}, {right, 1.0}, {right - 0.05, 1.0}, {right - 0.05, 0.2}});
         }
         return ring;
       }},
      {"walk",  // crosses itself over and over
       [&] {
         Polyline ring{{0.0, 0.0}};
         for (int k = 1; k < kCorners; ++k) {
           const double angle = 2.0 * M_PI * unit(rng);
           ring.push_back({ring.back().x + 0.3 * std::cos(angle), ring.back().y + 0.3 * std::sin(angle)});
         }
         return ring;
       }},
      {"bow-tie",
       [] {
         return Polyline{{0.0, 0.0}, {1.0, 1.0}, {1.0, 0.0}, {0.0, 1.0}};
       }},
  };
  const struct {
    double east, north, size, radius;
  } places[] = {{0.0, 0.0, 10.0, kContainmentRadius},
                {500000.0, 6000000.0, 200.0, kContainmentRadius},
                {500000.0, 6000000.0, 0.001, kContainmentRadius},
                {-3000.0, 7000.0, 50.0, 0.5}};
  for (const auto& shape : shapes) {
    std::size_t hits = 0, misses = 0, sampled = 0;
    for (const auto& c : places) {
      SCOPED_TRACE(std::string(shape.name) + " at " + std::to_string(c.east) + " size " + std::to_string(c.size));
      Polyline ring = shape.make();
      for (Vec2& v : ring) v = {c.east + c.size * v.x, c.north + c.size * v.y};
      const RingIndex index(ring, c.radius);
      for (const Vec2& corner : ring) ASSERT_TRUE(index.contains(corner)) << corner.x << " " << corner.y;
      // About forty sides of each ring, spread over it.
      const std::size_t step = std::max<std::size_t>(1, ring.size() / 40);
      for (std::size_t i = 0; i < ring.size(); i += step) {
        const Vec2 a = ring[i], b = ring[(i + 1) % ring.size()];
        const double length = std::hypot(b.x - a.x, b.y - a.y);
        const Vec2 normal{-(b.y - a.y) / length, (b.x - a.x) / length};
        for (int k = 0; k < 60; ++k) {
          const double t = k < 20 ? unit(rng) : (k % 2 ? -1.0 : 1.0) * 1e-3 * unit(rng) + (k % 4 < 2 ? 0.0 : 1.0);
          const double off = c.radius * (k % 3 == 0 ? 1.0 : 4.0 * unit(rng) - 2.0) * (k % 5 == 0 ? -1.0 : 1.0);
          const Vec2 p{a.x + t * (b.x - a.x) + off * normal.x, a.y + t * (b.y - a.y) + off * normal.y};
          const bool expected = plain(ring, p, c.radius);
          ASSERT_EQ(index.contains(p), expected) << "side " << i << " t " << t << " offset " << off;
          (expected ? hits : misses) += 1;
        }
      }
      sampled += ring.size() / step;
    }
    // The points lie on both sides of the outline's band.
    EXPECT_GT(hits, sampled);
    EXPECT_GT(misses, sampled);
  }
  // Corners whose sides overflow are no shortcut: the distance to such a
  // side is no number, and the rays decide. Every side of this star polygon
  // runs nearly across its circle, so its one band is crowded.
  Polyline huge;
  for (int k = 0; k < 301; ++k) {
    const double angle = 2.0 * M_PI * k * 150.0 / 301.0;
    huge.push_back({1e308 * std::cos(angle), 1e308 * std::sin(angle)});
  }
  const RingIndex index(huge, kContainmentRadius);
  int outside = 0;
  for (const Vec2& corner : huge) {
    const bool expected = plain(huge, corner, kContainmentRadius);
    EXPECT_EQ(index.contains(corner), expected) << corner.x << " " << corner.y;
    outside += expected ? 0 : 1;
  }
  EXPECT_GT(outside, 0);
}

// A ring whose sides reach over much of its height or width (spikes, a
// zigzag, teeth) must not fill every band with every side: the index stays
// a few entries per side and still answers as a test of every side does.
TEST(RingIndex, StaysSmallForRingsOfLongSides) {
  constexpr int kVertices = 4000;
  std::mt19937_64 rng(9);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  const struct {
    const char* name;
    std::function<Vec2(int)> vertex;
  } shapes[] = {
      {"circle",
       [](int k) {
         const double a = 2.0 * M_PI * k / kVertices;
         return Vec2{500000.0 + 100.0 * std::cos(a), 6000000.0 + 100.0 * std::sin(a)};
       }},
      {"spikes",
       [](int k) {
         const double a = 2.0 * M_PI * k / kVertices, r = k % 2 ? 70.0 : 100.0;
         return Vec2{500000.0 + r * std::cos(a), 6000000.0 + r * std::sin(a)};
       }},
      {"zigzag",  // every side of the full height, as a crafted file may hold
       [](int k) {
         return Vec2{k * 0.25, k % 2 ? 100.0 : 0.0};
       }},
      {"teeth",  // a rectangle whose north side is a saw of a tenth of its height
       [](int k) {
         if (k >= kVertices - 2) return Vec2{k == kVertices - 2 ? (kVertices - 3) * 0.25 : 0.0, 0.0};
         return Vec2{k * 0.25, k % 2 ? 110.0 : 100.0};
       }},
  };
  for (const auto& shape : shapes) {
    SCOPED_TRACE(shape.name);
    Polyline ring;
    for (int k = 0; k < kVertices; ++k) ring.push_back(shape.vertex(k));
    const RingIndex index(ring, kContainmentRadius);
    EXPECT_LE(index.entry_count(), 12u * ring.size());  // both axes
    double min_x = INFINITY, max_x = -INFINITY, min_y = INFINITY, max_y = -INFINITY;
    for (const Vec2& v : ring) {
      min_x = std::min(min_x, v.x), max_x = std::max(max_x, v.x);
      min_y = std::min(min_y, v.y), max_y = std::max(max_y, v.y);
    }
    for (int k = 0; k < 300; ++k) {
      const Vec2 p{min_x + (max_x - min_x) * unit(rng), min_y + (max_y - min_y) * unit(rng)};
      bool inside = false;
      for (std::size_t i = 0; i < ring.size(); ++i) {
        const Vec2 a = ring[i], c = ring[(i + 1) % ring.size()];
        if ((a.y > p.y) != (c.y > p.y) && p.x < a.x + (p.y - a.y) * (c.x - a.x) / (c.y - a.y)) inside = !inside;
      }
      ASSERT_EQ(index.contains(p), inside) << p.x << " " << p.y;
    }
  }
}

// Survey points with a NaN or an infinite coordinate take no part in the
// build, on either way: the TIN is the one of the other points, and neither
// Qhull nor CGAL sees them.
TEST(TinBuildPreconditions, NonFinitePointsTakeNoPart) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const auto names = [](const TinBuildResult& r) {
    std::set<QString> out;
    for (const TinTriangle& t : r.new_triangles) {
      QStringList n{t.a()->name, t.b()->name, t.c()->name};
      n.sort();
      out.insert(n.join(QLatin1Char(' ')));
    }
    return out;
  };
  PlanModel clean;
  const std::vector<Point*> g = grid(clean);
  clean.completed_contours.push_back({g[0], g[3], g[15], g[12]});
  for (const Vec2 bad : {Vec2{nan, 5.0}, Vec2{5.0, nan}, Vec2{inf, 5.0}, Vec2{5.0, -inf}, Vec2{-inf, inf}}) {
    PlanModel m;
    const std::vector<Point*> h = grid(m);
    add_point(m, "bad", bad.x, bad.y);
    std::rotate(m.points.begin(), m.points.end() - 1, m.points.end());  // first in the list
    add_point(m, "bad2", bad.x, bad.y);
    m.completed_contours.push_back({h[0], h[3], h[15], h[12]});
    for (TinWay way : {TinWay::constrained, TinWay::centroid}) {
      SCOPED_TRACE(::testing::PrintToString(std::vector<double>{bad.x, bad.y, way == TinWay::centroid ? 1.0 : 0.0}));
      const TinBuildResult r = build(m, way);
      ASSERT_EQ(r.outcome, TinBuildResult::Outcome::built);
      EXPECT_EQ(names(r), names(build(clean, way)));
    }
  }
}
