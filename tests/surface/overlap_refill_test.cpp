// The overlap repair's removal and refill on small surveys built here: the
// ground the removed triangles covered comes back covered by one layer of
// triangles on survey points, every survey point in it a corner, but for
// the corner where two outer sides cross at no survey point.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <map>
#include <set>
#include <tuple>

#include "contouring/contour_generation.h"
#include "core/diagnostic_log.h"
#include "overlap_fixtures.h"
#include "surface/overlap_repair.h"

using namespace karvel;
using namespace karvel::testing;

namespace {

double area_of(const TinTriangle& t) {
  return std::fabs(signed_area(at(t.a()), at(t.b()), at(t.c())));
}

// A grid TIN of `cells` x `cells` cells of `size` m from (e0, n0), its
// points objects of its own named after `tag`.
std::vector<std::vector<Point*>> grid_tin(PlanModel& m, const QString& tag, double e0, double n0, int cells,
                                          double size) {
  std::vector<std::vector<Point*>> g(static_cast<size_t>(cells + 1));
  for (int i = 0; i <= cells; ++i)
    for (int j = 0; j <= cells; ++j)
      g[static_cast<size_t>(i)].push_back(add_point(m, QStringLiteral("%1_%2_%3").arg(tag).arg(i).arg(j), e0 + i * size,
                                                    n0 + j * size, 1.0 + 0.1 * i + 0.05 * j));
  for (int i = 0; i < cells; ++i)
    for (int j = 0; j < cells; ++j)
      add_cell_triangles(m.tin_triangles, i, j, (i + j) % 2 == 0,
                         [&](int a, int b) { return g[static_cast<size_t>(a)][static_cast<size_t>(b)]; });
  return g;
}

// What the surface is: its area, and its faults.
struct Surface {
  double area = 0.0;
  size_t over_each_other = 0;  // pairs of triangles sharing inside
  size_t flat = 0;             // triangles of no area
  size_t twice = 0;            // triangles whose corners' positions another has too
  size_t off_corner = 0;       // survey points inside a triangle or on a side, not a corner
};

Surface surface_of(const PlanModel& m) {
  Surface s;
  const std::vector<TinTriangle>& tin = m.tin_triangles;
  std::set<std::array<std::pair<double, double>, 3>> seen;
  for (const TinTriangle& t : tin) {
    s.area += area_of(t);
    if (area_of(t) < 1e-9) ++s.flat;
    std::array<std::pair<double, double>, 3> key{};
    for (size_t k = 0; k < 3; ++k) key[k] = {t.v[k]->east, t.v[k]->north};
    std::sort(key.begin(), key.end());
    if (!seen.insert(key).second) ++s.twice;
  }
  for (size_t i = 0; i < tin.size(); ++i)
    for (size_t j = i + 1; j < tin.size(); ++j)
      if (interiors_meet(tin[i], tin[j])) ++s.over_each_other;
  // A point on a side of one triangle may be a corner of the triangles
  // beside it; one inside a triangle, or on a side and a corner of none, is
  // no corner of the surface where it should be.
  std::set<const Point*> corners;
  for (const TinTriangle& t : tin) corners.insert(t.v.begin(), t.v.end());
  for (const Point* p : m.points) {
    const Vec2 v = at(p);
    for (const TinTriangle& t : tin) {
      const Vec2 a = at(t.a()), b = at(t.b()), c = at(t.c());
      if (v == a || v == b || v == c) continue;
      const double turn = signed_area(a, b, c) > 0 ? 1.0 : -1.0;
      const double sides[3] = {turn * signed_area(a, b, v), turn * signed_area(b, c, v), turn * signed_area(c, a, v)};
      const bool inside = sides[0] > 1e-9 && sides[1] > 1e-9 && sides[2] > 1e-9;
      const bool closed = sides[0] >= -1e-9 && sides[1] >= -1e-9 && sides[2] >= -1e-9;
      if (inside || (closed && !corners.count(p))) {
        ++s.off_corner;
        break;
      }
    }
  }
  return s;
}

class OverlapRefillTest : public ::testing::Test {
 protected:
  void SetUp() override { clear_logs(); }
};

}  // namespace

// Two surveys whose outer sides run along each other or share positions
// with points of their own, and a survey wholly inside another's ring: the
// refill covers exactly the ground both covered, in one layer, every survey
// point there a corner.
TEST_F(OverlapRefillTest, TheGroundBothCoveredComesBackInOneLayer) {
  const struct {
    const char* name;
    double other_e0, other_n0;  // the second grid's corner
    int other_cells;
    double other_size;
    OverlapRegion region;
    double ground;  // the union of the two grids
  } cases[] = {
      // Sides along sides: the second's bottom and top sides along the
      // first's, with corners of its own every 20/3 m.
      {"sides along sides", 10.0, 0.0, 3, 20.0 / 3.0, square_region(10, 0, 20, 20), 600.0},
      // Points sharing a position: the second's points every 5 m, on the
      // first's positions where they meet, but objects of their own.
      {"points sharing a position", 10.0, 0.0, 4, 5.0, square_region(10, 0, 20, 20), 600.0},
      // A region wholly inside the other ring.
      {"wholly inside", 5.0, 5.0, 3, 10.0 / 3.0, square_region(5, 5, 15, 15), 400.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PlanModel m;
    grid_tin(m, "A", 0, 0, 4, 5.0);  // 20 m square
    grid_tin(m, "B", c.other_e0, c.other_n0, c.other_cells, c.other_size);
    ASSERT_GT(surface_of(m).over_each_other, 0u);
    ASSERT_TRUE(apply_overlap_region_entries(m, {c.region}, OverlapReason::merge));
    const Surface s = surface_of(m);
    EXPECT_NEAR(s.area, c.ground, 1e-6);
    EXPECT_EQ(s.over_each_other, 0u);
    EXPECT_EQ(s.flat, 0u);
    EXPECT_EQ(s.twice, 0u);
    EXPECT_EQ(s.off_corner, 0u);
  }
}

// Where an outer side of one survey crosses one of the other at no survey
// point, the crossing is a corner no triangle on survey points can have:
// only the fan beside it stays bare, a triangle standing on one of the
// crossing sides keeping the rest, split at the point it holds on a side.
TEST_F(OverlapRefillTest, OnlyTheCornerAtACrossingOfOuterSidesStaysBare) {
  PlanModel m;
  // Two squares of two triangles each; their sides cross at (10, 5) and
  // (5, 10). The first's corner (10, 10) lies inside the second, the
  // second's (5, 5) on the first's diagonal.
  Point* a0 = add_point(m, "a0", 0, 0, 1);
  Point* a1 = add_point(m, "a1", 10, 0, 2);
  Point* a2 = add_point(m, "a2", 10, 10, 3);
  Point* a3 = add_point(m, "a3", 0, 10, 2);
  Point* b0 = add_point(m, "b0", 5, 5, 4);
  Point* b1 = add_point(m, "b1", 15, 5, 5);
  Point* b2 = add_point(m, "b2", 15, 15, 6);
  Point* b3 = add_point(m, "b3", 5, 15, 5);
  m.tin_triangles = {{a0, a1, a2}, {a0, a2, a3}, {b0, b1, b2}, {b0, b2, b3}};
  ASSERT_TRUE(apply_overlap_region_entries(m, {square_region(5, 5, 10, 10)}, OverlapReason::merge));
  const Surface s = surface_of(m);
  EXPECT_EQ(s.over_each_other, 0u);
  EXPECT_EQ(s.flat, 0u);
  EXPECT_EQ(s.off_corner, 0u);
  // The union is 175 m². At each crossing X the ground of the other
  // square's corner between X, its point (10, 10) or (5, 5) and the next
  // corner on its side beyond X is reachable by no triangle on survey
  // points that lies over none kept: 12.5 m² each at most.
  EXPECT_GE(s.area, 175.0 - 25.0 - 1e-6);
  EXPECT_LT(s.area, 175.0 - 1.0);
  EXPECT_TRUE(read_log(kTinLog).contains(QStringLiteral("[TIN][OVERLAP_CROSSINGS] bare=")));
}

// A locked edge whose ends lie outside every region keeps its triangle;
// the other survey's triangles over it go, and their points inside it stay
// points of no triangle.
TEST_F(OverlapRefillTest, ALockedEdgeKeepsItsTriangleAndWhatLiesOverItGoes) {
  PlanModel m;
  Point* a = add_point(m, "a", 0, 0, 1);
  Point* b = add_point(m, "b", 10, 0, 1);
  Point* c = add_point(m, "c", 0, 10, 1);
  m.tin_triangles.emplace_back(a, b, c);
  grid_tin(m, "B", 1, 1, 2, 1.5);  // 3 m square from (1, 1), inside the triangle
  m.locked_edges.insert(make_locked_edge("a", "b"));
  ASSERT_TRUE(apply_overlap_region_entries(m, {square_region(1, 1, 4, 4)}, OverlapReason::merge));
  ASSERT_EQ(m.tin_triangles.size(), 1u);
  EXPECT_EQ(m.tin_triangles[0].v, (std::array<Point*, 3>{a, b, c}));
  EXPECT_TRUE(read_log(kTinLog).contains(QStringLiteral("[TIN][MERGE_OVERLAP_RESULT] initial=9 removed=8 added=0 ")));
}

// A locked edge whose ends both lie in the ground taken out is an edge of
// the refill, whichever way its names are stored, though a point of the
// grid lies a metre beside it (the triangulation alone would join both
// ends to that point instead).
TEST_F(OverlapRefillTest, ALockedEdgeInsideTheRefilledGroundIsAnEdgeAfterwards) {
  const struct {
    const char* what;
    const char* from;
    const char* to;
  } rows[] = {{"stored p, q", "p", "q"}, {"stored q, p", "q", "p"}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    PlanModel m;
    grid_tin(m, "A", 0, 0, 2, 10.0);
    Point* p = add_point(m, "p", 4, 13, 3);
    Point* q = add_point(m, "q", 16, 9, 3);
    m.locked_edges.insert(make_locked_edge(row.from, row.to));
    ASSERT_TRUE(apply_overlap_region_entries(m, {square_region(2, 2, 18, 18)}, OverlapReason::merge));
    const auto holds = [](const TinTriangle& t, const Point* x) { return t.a() == x || t.b() == x || t.c() == x; };
    std::size_t on_edge = 0;
    for (const TinTriangle& t : m.tin_triangles)
      if (holds(t, p) && holds(t, q)) ++on_edge;
    EXPECT_EQ(on_edge, 2u);
    const Surface s = surface_of(m);
    EXPECT_NEAR(s.area, 400.0, 1e-9);
    EXPECT_EQ(s.over_each_other, 0u);
    EXPECT_EQ(s.off_corner, 0u);
  }
}

// Survey points in the overlap that were corners of no triangle become
// corners of the refill; a point outside the ground taken out stays as it
// was.
TEST_F(OverlapRefillTest, LonePointsInTheGroundTakenOutBecomeCorners) {
  PlanModel m;
  grid_tin(m, "A", 0, 0, 2, 10.0);
  Point* lone_in = add_point(m, "in", 7, 8, 3);
  Point* lone_on_side = add_point(m, "side", 5, 5, 3);  // on a diagonal of the cell from (0, 0)
  Point* lone_out = add_point(m, "out", 50, 50, 3);
  ASSERT_TRUE(apply_overlap_region_entries(m, {square_region(2, 2, 9, 9)}, OverlapReason::merge));
  const auto corner_of_some = [&](const Point* p) {
    for (const TinTriangle& t : m.tin_triangles)
      if (t.a() == p || t.b() == p || t.c() == p) return true;
    return false;
  };
  EXPECT_TRUE(corner_of_some(lone_in));
  EXPECT_TRUE(corner_of_some(lone_on_side));
  EXPECT_FALSE(corner_of_some(lone_out));
  const Surface s = surface_of(m);
  EXPECT_NEAR(s.area, 400.0, 1e-9);
  EXPECT_EQ(s.over_each_other, 0u);
  EXPECT_EQ(s.off_corner, 0u);
}

namespace {

// Heights of a tilted plane on the TIN's points, its contours at 0.5 m,
// and every segment bent a millimetre east at its middle, as hand
// smoothing leaves it.
void bent_contours(PlanModel& m) {
  for (Point* p : m.points) p->height = 0.37 + p->east / 2.0 + p->north / 5.0;
  m.contour_height = QStringLiteral("0.5");
  m.elevation_contours = generate_elevation_contours(m.tin_triangles, 0.5);
  for (ElevationContour& c : m.elevation_contours)
    for (Polyline& line : c.polylines) {
      Polyline bent;
      for (size_t k = 0; k < line.size(); ++k) {
        if (k > 0) bent.push_back({(line[k - 1].x + line[k].x) / 2.0 + 1e-3, (line[k - 1].y + line[k].y) / 2.0});
        bent.push_back(line[k]);
      }
      line = bent;
    }
}

}  // namespace

// A repair for a merge whose triangles come back as they were changes no
// contour: the cell's triangle under the region goes and comes back, so
// its ground is unchanged, and every hand-bent vertex stays, on it and away
// from it.
TEST_F(OverlapRefillTest, AfterAMergeATriangleThatComesBackKeepsItsContours) {
  PlanModel m;
  grid_tin(m, "A", 0, 0, 2, 10.0);
  bent_contours(m);
  ASSERT_FALSE(m.elevation_contours.empty());
  const std::vector<ElevationContour> before = m.elevation_contours;
  // The region lies within the cell's triangle (0, 0) (10, 0) (10, 10).
  ASSERT_TRUE(apply_overlap_region_entries(m, {square_region(6, 1, 8, 3)}, OverlapReason::merge));
  EXPECT_TRUE(read_log(kTinLog).contains(QStringLiteral("[TIN][MERGE_OVERLAP_RESULT] initial=8 removed=1 added=1 ")));
  ASSERT_EQ(m.elevation_contours.size(), before.size());
  for (size_t k = 0; k < before.size(); ++k) EXPECT_EQ(m.elevation_contours[k].polylines, before[k].polylines) << k;
}

// After a merge the merged file's lines go on the ground the removal took
// out, with nothing drawn in their place, and the contours are redrawn only
// where the TIN differs: where the project's triangles came back as they
// were, its own lines keep every hand-bent vertex. The file's lines keep
// their stretches over the file's own triangles only: over the project's
// ground the project's lines run.
TEST_F(OverlapRefillTest, AfterAMergeTheMergedLinesGoOnTheOverlapAndTheProjectsOwnStay) {
  struct Case {
    const char* whose;           // whose the three cells beyond the south-west one are
    bool files;                  // the file's (else the project's)
    std::vector<Polyline> left;  // what is left of the merged lines
  };
  const std::vector<Case> cases{
      {"the file's",
       true,
       {Polyline{{5.0, 15.0}, {5.0, 10.0}}, Polyline{{10.0, 5.0}, {15.0, 5.0}}, Polyline{{10.0, 5.0}, {19.5, 5.0}}}},
      {"the project's", false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.whose);
    PlanModel m;
    const std::vector<std::vector<Point*>> g = grid_tin(m, "A", 0, 0, 2, 10.0);
    // The south-west corner a metre in, so that the cell's diagonal through
    // it is the one a Delaunay refill draws.
    g[0][0]->east = g[0][0]->north = 1.0;
    bent_contours(m);
    ASSERT_FALSE(m.elevation_contours.empty());
    const std::vector<ElevationContour> own = m.elevation_contours;
    const auto faces = [](const std::vector<TinTriangle>& tin) {
      std::multiset<std::array<const Point*, 3>> out;
      for (const TinTriangle& t : tin) {
        std::array<const Point*, 3> k{t.a(), t.b(), t.c()};
        std::sort(k.begin(), k.end(), std::less<const Point*>());
        out.insert(k);
      }
      return out;
    };
    const auto tin_before = faces(m.tin_triangles);
    // The merged boundary is the south-west cell on the project's own
    // corners (its first two triangles); its line, at a level of its own,
    // runs across the square.
    m.completed_contours = {SurfaceBoundary{g[0][0], g[2][0], g[2][2], g[0][2]},
                            SurfaceBoundary{g[0][0], g[1][0], g[1][1], g[0][1]}};
    MergedContourLines merged;
    merged.first_fresh_record = m.elevation_contours.size();
    merged.first_merged_triangle = c.files ? 2 : m.tin_triangles.size();
    // A second one, shaped by hand, comes in from the north across the cell
    // and leaves it to the east; a third leaves the cell across its south
    // side into the notch the moved corner makes in the TIN's outline, and
    // comes back across its west side.
    m.elevation_contours.push_back({1000.25,
                                    {Polyline{{2.0, 5.0}, {19.5, 5.0}}, Polyline{{5.0, 15.0}, {5.0, 5.0}, {15.0, 5.0}},
                                     Polyline{{3.0, 1.0}, {0.2, 0.2}, {1.0, 3.0}}},
                                    false});

    const MergeRepair r = resolve_overlap_regions_after_merge(m, 1, {}, merged);
    EXPECT_TRUE(read_log(kTinLog).contains(QStringLiteral("[TIN][MERGE_OVERLAP_RESULT] initial=8 removed=2 added=2 ")));
    ASSERT_FALSE(r.contour_failure);
    // The cell's two triangles came back as they were.
    ASSERT_EQ(faces(m.tin_triangles), tin_before);
    ASSERT_EQ(m.elevation_contours.size(), own.size() + 1);
    for (size_t k = 0; k < own.size(); ++k) EXPECT_EQ(m.elevation_contours[k].polylines, own[k].polylines) << k;
    // The merged lines lost their stretches over the cell, cut at its
    // sides; nothing is left of the one that ran off the TIN between its
    // cut ends.
    std::vector<Polyline> left = m.elevation_contours.back().polylines;
    std::sort(left.begin(), left.end(), [](const Polyline& a, const Polyline& b) {
      return std::make_tuple(a.front().x, a.front().y, a.back().x, a.back().y) <
             std::make_tuple(b.front().x, b.front().y, b.back().x, b.back().y);
    });
    EXPECT_EQ(left, c.left);
  }
}

namespace {

// The 20 m square of two by two cells, its south-west corner a metre in,
// and the south-west cell merged into it as a boundary of its own: the
// cell's two triangles are the project's, the other cells' the file's.
MergedContourLines square_with_a_merged_cell(PlanModel& m) {
  const std::vector<std::vector<Point*>> g = grid_tin(m, "A", 0, 0, 2, 10.0);
  g[0][0]->east = g[0][0]->north = 1.0;
  m.completed_contours = {SurfaceBoundary{g[0][0], g[2][0], g[2][2], g[0][2]},
                          SurfaceBoundary{g[0][0], g[1][0], g[1][1], g[0][1]}};
  MergedContourLines merged;
  merged.first_fresh_record = m.elevation_contours.size();
  merged.first_merged_triangle = 2;
  return merged;
}

}  // namespace

// A merged line along its survey's outer side, bent a millimetre outward at
// every segment's middle (as hand smoothing leaves a line of a side on its
// level), lies over none of its survey's triangles: cut where it leaves the
// ground that went, its stretch along the side keeps every vertex. A stub
// the cut leaves beside that ground, half a millimetre past the outline,
// goes.
TEST_F(OverlapRefillTest, AfterAMergeALineAlongItsSurveysOuterSideKeepsItsStretchThere) {
  PlanModel m;
  const MergedContourLines merged = square_with_a_merged_cell(m);
  // From the cell to its south-east corner, then along the south side of
  // the file's south-east cell.
  const Polyline along{{10.0, 0.0}, {12.5, -0.001}, {15.0, 0.0}, {17.5, -0.001}, {20.0, 0.0}};
  Polyline line{{8.0, 0.3}};
  line.insert(line.end(), along.begin(), along.end());
  const Polyline stub{{5.0, 3.0}, {10.0005, -0.0005}};
  m.elevation_contours.push_back({1000.25, {line, stub}, false});

  const MergeRepair r = resolve_overlap_regions_after_merge(m, 1, {}, merged);
  ASSERT_FALSE(r.contour_failure);
  EXPECT_EQ(m.elevation_contours.back().polylines, std::vector<Polyline>{along});
}

// A merged line that leaves the overlap's ground for a few centimetres off
// the TIN (into the notch the moved corner makes in its outline) and then
// runs on over the file's triangles the merge kept keeps that stretch,
// every vertex of it: only the ground that went takes a line's stretches.
TEST_F(OverlapRefillTest, AfterAMergeALineRunningOnOverKeptGroundKeepsItsStretchThere) {
  PlanModel m;
  const MergedContourLines merged = square_with_a_merged_cell(m);
  // From the cell across its south side to (9, 0.05), below that side, past
  // the cell's corner (10, 0) two centimetres off the TIN, then east over
  // the south-east cell.
  const Polyline kept_stretch{{9.0, 0.05}, {10.3, -0.02}, {10.5, 0.5}, {15.0, 0.4}, {19.0, 0.5}};
  Polyline line{{5.0, 3.0}};
  line.insert(line.end(), kept_stretch.begin(), kept_stretch.end());
  m.elevation_contours.push_back({1000.25, {line}, false});

  const MergeRepair r = resolve_overlap_regions_after_merge(m, 1, {}, merged);
  ASSERT_FALSE(r.contour_failure);
  const std::vector<Polyline>& left = m.elevation_contours.back().polylines;
  ASSERT_EQ(left.size(), 1u);
  // Cut where it leaves the cell, on the cell's south side.
  ASSERT_EQ(left[0].size(), kept_stretch.size() + 1);
  const Vec2 cut = left[0].front();
  EXPECT_NEAR(cut.y, 1.0 - (cut.x - 1.0) / 9.0, 1e-9);
  EXPECT_GT(cut.x, 5.0);
  EXPECT_LT(cut.x, 9.0);
  EXPECT_EQ(Polyline(left[0].begin() + 1, left[0].end()), kept_stretch);
}
