/*
 * Tests the deletion of surface boundaries: two point-in-ring predicates, the filter that keeps
 * the triangles outside boundary regions, and the two commands that delete boundaries or the TIN
 * inside one. The fixture sets the contours to a hand-made marker, so that execute must leave
 * contours that differ from it (they were regenerated) and undo must bring the very marker back
 * (they were restored, not redrawn). Each command test runs execute, undo and execute again to
 * check redo as well. A refresh hook that throws checks that a failed execute leaves the model
 * unchanged.
 */
#include "surface/boundary_deletion.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/errors.h"
#include "surface/surface_fixtures.h"

using namespace karvel;
using namespace karvel::testing;

namespace {

// Compares level, thick flag and polylines pair by pair in order, with exact equality of the
// coordinates, so the same contours in another order count as different.
bool same_contours(const std::vector<ElevationContour>& a, const std::vector<ElevationContour>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i].elevation != b[i].elevation || a[i].thick != b[i].thick || a[i].polylines != b[i].polylines) return false;
  }
  return true;
}

// Compares the vertex pointers, so triangles match only when they use the very same Point objects
// in the same corner order; equal positions on other objects do not match.
bool same_triangles(const std::vector<TinTriangle>& a, const std::vector<TinTriangle>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (a[i].v != b[i].v) return false;
  return true;
}

// The point-name lists of the mirror records, in order; surface_contours is dereferenced, so it
// must have been set, as SetUp does.
std::vector<std::vector<QString>> mirror_names(const PlanModel& model) {
  std::vector<std::vector<QString>> out;
  for (const SurfaceContourRecord& r : *model.surface_contours) out.push_back(r.point_names);
  return out;
}

// The time text is fixed, so it plays no part in which record a boundary matches.
SurfaceContourRecord mirror_of(const SurfaceBoundary& ring) {
  return {names(ring), QStringLiteral("2026-01-01 00:00:00")};
}

// A 100 m grid TIN (10 m cells, 200 triangles) with three boundaries: A over
// the west half (east 0..50), B over east 40..100, overlapping A in one
// column of cells, and C away from the TIN. The contours are a hand-made
// marker, so a regeneration and a restore can be told apart.
class BoundaryDeletionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    grid = add_grid_tin(model, 10, 10.0);
    // The first grid index steps east by 10 m, as the ranges in the class comment show: A spans
    // indices 0..5 and B 4..10, so both cover the cell column at east 40..50.
    a = {grid[0][0], grid[5][0], grid[5][10], grid[0][10]};
    b = {grid[4][0], grid[10][0], grid[10][10], grid[4][10]};
    // C is a triangle at east 200..210, beyond the 100 m TIN, so deleting it removes no triangle.
    c = {add_point(model, "c1", 200, 0), add_point(model, "c2", 210, 0), add_point(model, "c3", 210, 10)};
    model.completed_contours = {a, b, c};
    // A's mirror entry lists its names in another order; the last entry
    // belongs to no boundary.
    SurfaceContourRecord rotated_a = mirror_of({a[2], a[3], a[0], a[1]});
    // The entry for "x" is expected to outlive every deletion, because no boundary owns it.
    model.surface_contours = std::vector<SurfaceContourRecord>{
        rotated_a, mirror_of(b), mirror_of(c), {{QStringLiteral("x")}, QStringLiteral("t")}};
    model.elevation_contours = {marker};
  }

  PlanModel model;
  std::vector<std::vector<Point*>> grid;
  SurfaceBoundary a, b, c;
  const ElevationContour marker{99.0, {{{1, 1}, {2, 2}, {3, 1}}}, true};  // shaped by hand
};

}  // namespace

TEST(BoundaryInsideTest, RingsAndPositionsTable) {
  PlanModel model;
  Point* p0 = add_point(model, "p0", 0, 0);
  Point* p1 = add_point(model, "p1", 10, 0);
  Point* p2 = add_point(model, "p2", 10, 10);
  Point* p3 = add_point(model, "p3", 0, 10);
  Point* notch = add_point(model, "notch", 5, 5);  // makes the square concave
  Point* broken = add_point(model, "nan", std::numeric_limits<double>::quiet_NaN(), 5);
  const SurfaceBoundary square{p0, p1, p2, p3};
  const SurfaceBoundary concave{p0, p1, notch, p2, p3};
  struct Case {
    const char* what;
    SurfaceBoundary ring;
    double east, north;
    bool in_contour, in_polygon;
  };
  // Together the two 10 m cases bound the tolerance of point_in_contour: 5e-8 m outside a side
  // still counts as inside, 1e-6 m does not; point_in_polygon counts neither as inside.
  const std::vector<Case> cases{
      {"inside", square, 5, 5, true, true},
      {"clockwise ring, inside", {p3, p2, p1, p0}, 5, 5, true, true},
      {"outside", square, 15, 5, false, false},
      {"5e-8 m outside a side", square, 10 + 5e-8, 5, true, false},
      {"1e-6 m outside a side", square, 10 + 1e-6, 5, false, false},
      {"on a corner's prolongation, beyond the radius", square, 10 + 1e-6, 10 + 1e-6, false, false},
      {"inside the notch of a concave ring", concave, 8, 5, false, false},
      {"inside a concave ring", concave, 2, 5, true, true},
      {"two points contain nothing", {p0, p2}, 5, 5, false, false},
      {"a ring with a missing point contains nothing", {p0, p1, nullptr, p3}, 5, 5, false, false},
      {"a ring with a non-finite point contains nothing", {p0, p1, broken, p2, p3}, 5, 5, false, false},
      {"a non-finite position is in nothing", square, std::nan(""), 5, false, false},
  };
  for (const Case& k : cases) {
    // point_in_contour takes east then north, while point_in_polygon takes north then east.
    EXPECT_EQ(point_in_contour(k.east, k.north, k.ring), k.in_contour) << k.what;
    EXPECT_EQ(point_in_polygon(k.north, k.east, k.ring), k.in_polygon) << k.what;
  }
}

TEST(BoundaryInsideTest, TrianglesOutsideKeepOrderTakeDuplicatesAndNeverPickBrokenTriangles) {
  PlanModel model;
  const auto grid = add_grid_tin(model, 2, 10.0);  // 8 triangles over 0..20
  Point* far = add_point(model, "inf", std::numeric_limits<double>::infinity(), 5);
  const SurfaceBoundary west{grid[0][0], grid[1][0], grid[1][2], grid[0][2]};  // east 0..10
  std::vector<TinTriangle> tin = model.tin_triangles;
  tin.push_back(tin[0]);                              // a duplicate of a triangle inside
  tin.emplace_back(grid[0][0], grid[0][1], far);      // non-finite centroid
  tin.emplace_back(grid[0][0], grid[0][1], nullptr);  // missing vertex
  const std::vector<TinTriangle> kept = triangles_outside(tin, {BoundaryRegion(west, 0.0)});
  // Triangles 0 to 3 lie in the west cell column and 8 duplicates 0, so all five go; 9 has a
  // non-finite centroid and 10 a null vertex, so neither can be placed inside and both are kept,
  // in their order.
  const std::vector<TinTriangle> expected{tin[4], tin[5], tin[6], tin[7], tin[9], tin[10]};
  EXPECT_TRUE(same_triangles(kept, expected));
  // With no regions, every triangle is kept, duplicates and broken ones included.
  EXPECT_TRUE(same_triangles(triangles_outside(tin, {}), tin));
}

TEST_F(BoundaryDeletionTest, DeletingABoundaryTakesItsMirrorAndTinAndUndoRestoresTheVeryRecords) {
  const std::vector<TinTriangle> tin_before = model.tin_triangles;
  const auto mirror_before = mirror_names(model);
  DeleteSelectedContoursCommand command(model, {a});
  EXPECT_EQ(command.name(), QStringLiteral("Удалить 1 контур(ов)"));
  const std::uint64_t tin_revision = model.revision(ModelList::tin_triangles);

  for (int round = 0; round < 2; ++round) {  // execute, then redo after undo
    command.execute();
    EXPECT_EQ(model.completed_contours, (std::vector<SurfaceBoundary>{b, c}));
    // A's mirror entry goes even though its names are rotated, so mirror entries match their ring
    // whatever point it starts from.
    EXPECT_EQ(mirror_names(model), (std::vector<std::vector<QString>>{names(b), names(c), {QStringLiteral("x")}}));
    // The column of cells that A shares with B goes too.
    EXPECT_EQ(model.tin_triangles.size(), 100u);
    EXPECT_EQ(command.removed_triangles, 100u);
    // 200 triangles minus A's five columns of 20 leaves 100, and each centroid east of 50 shows
    // that only the cells outside A remain.
    for (const TinTriangle& t : model.tin_triangles) EXPECT_GT(triangle_centroid(t)->x, 50.0);
    // The contours now come from the remaining TIN, which also proves the marker is gone.
    EXPECT_TRUE(same_contours(model.elevation_contours, regenerate_elevation_contours(model)));
    EXPECT_FALSE(model.elevation_contours.empty());
    EXPECT_GT(model.revision(ModelList::tin_triangles), tin_revision);

    command.undo();
    EXPECT_EQ(model.completed_contours, (std::vector<SurfaceBoundary>{a, b, c}));
    EXPECT_EQ(mirror_names(model), mirror_before);
    // Undo gives back the same Point objects in the same order, not equal copies.
    EXPECT_TRUE(same_triangles(model.tin_triangles, tin_before));
    EXPECT_TRUE(same_contours(model.elevation_contours, {marker}));
  }
}

TEST_F(BoundaryDeletionTest, DeletionCasesTable) {
  struct Case {
    const char* what;
    std::vector<char> picked;  // 'a', 'b', 'c'
    std::size_t triangles_left;
    std::size_t boundaries_left;
  };
  // B covers six columns of 20 triangles, so 120 go and 80 remain. A and B together cover the
  // whole grid, leaving no triangles and therefore no contours.
  const std::vector<Case> cases{
      {"a boundary without TIN still regenerates the contours", {'c'}, 200, 2},
      {"B takes the overlap column too", {'b'}, 80, 2},
      {"every boundary holding TIN leaves nothing", {'a', 'b'}, 0, 1},
  };
  for (const Case& k : cases) {
    std::vector<SurfaceBoundary> picked;
    for (char name : k.picked) picked.push_back(name == 'a' ? a : name == 'b' ? b : c);
    DeleteSelectedContoursCommand command(model, picked);
    command.execute();
    EXPECT_EQ(model.tin_triangles.size(), k.triangles_left) << k.what;
    EXPECT_EQ(model.completed_contours.size(), k.boundaries_left) << k.what;
    // Even C, which removes nothing, must regenerate the contours and so replace the marker.
    EXPECT_FALSE(same_contours(model.elevation_contours, {marker})) << k.what;
    EXPECT_EQ(model.elevation_contours.empty(), k.triangles_left == 0) << k.what;
    command.undo();
    EXPECT_EQ(model.tin_triangles.size(), 200u) << k.what;
    EXPECT_TRUE(same_contours(model.elevation_contours, {marker})) << k.what;
  }

  // Of two equal rings only the first goes.
  model.completed_contours = {c, a, c};
  DeleteSelectedContoursCommand twice(model, {c});
  twice.execute();
  EXPECT_EQ(model.completed_contours, (std::vector<SurfaceBoundary>{a, c}));
}

TEST_F(BoundaryDeletionTest, DeletingTheTinInABoundaryAndUndoingGiveBackTheVeryContours) {
  const std::vector<TinTriangle> tin_before = model.tin_triangles;
  // The command takes the triangles to keep, here those outside B: 80 of the 200.
  DeleteTINInContourCommand command(model, triangles_outside(model.tin_triangles, {BoundaryRegion(b, 0.0)}));
  EXPECT_EQ(command.name(), QStringLiteral("Удалить TIN в контуре"));
  for (int round = 0; round < 2; ++round) {
    command.execute();
    EXPECT_EQ(model.tin_triangles.size(), 80u);
    EXPECT_EQ(model.completed_contours.size(), 3u);  // the boundary stays
    EXPECT_TRUE(same_contours(model.elevation_contours, regenerate_elevation_contours(model)));
    command.undo();
    EXPECT_TRUE(same_triangles(model.tin_triangles, tin_before));
    EXPECT_TRUE(same_contours(model.elevation_contours, {marker}));
  }

  // Removing the last triangles leaves no contours.
  DeleteTINInContourCommand all(model, {});
  all.execute();
  EXPECT_TRUE(model.tin_triangles.empty());
  EXPECT_TRUE(model.elevation_contours.empty());
  EXPECT_TRUE(model.project_dirty);
}

TEST_F(BoundaryDeletionTest, AFailedRunLeavesTheModelAsItWas) {
  // The repaint request is the last step; when it fails the command is not
  // recorded, so the model must not keep half of it.
  model.on_refresh_requested = [] { throw PlanError("the view is gone"); };
  const std::vector<TinTriangle> tin_before = model.tin_triangles;
  const auto mirror_before = mirror_names(model);
  DeleteSelectedContoursCommand boundaries(model, {a});
  EXPECT_THROW(boundaries.execute(), PlanError);
  DeleteTINInContourCommand tin(model, {});
  EXPECT_THROW(tin.execute(), PlanError);
  EXPECT_EQ(model.completed_contours, (std::vector<SurfaceBoundary>{a, b, c}));
  EXPECT_EQ(mirror_names(model), mirror_before);
  EXPECT_TRUE(same_triangles(model.tin_triangles, tin_before));
  EXPECT_TRUE(same_contours(model.elevation_contours, {marker}));
}

TEST_F(BoundaryDeletionTest, RegenerationReadsTheProjectsIntervalTexts) {
  model.contour_height = QStringLiteral("0.5");
  const std::vector<ElevationContour> plain = regenerate_elevation_contours(model);
  // Text that is not a number gives the same contours as "0.5".
  model.contour_height = QStringLiteral("half a metre");
  EXPECT_TRUE(same_contours(regenerate_elevation_contours(model), plain));
  ASSERT_FALSE(plain.empty());
  for (const ElevationContour& contour : plain) {
    const double level = contour.elevation;
    // By default every 5th metre is thick: a level of 10.0 is thick and 10.5 is not.
    EXPECT_EQ(contour.thick, std::fabs(level - 5.0 * std::round(level / 5.0)) < 1e-9) << level;
  }
  // With a step of "2", a level of 12.0 becomes thick while 15.0 no longer is.
  model.thick_contour_step = QStringLiteral("2");
  for (const ElevationContour& contour : regenerate_elevation_contours(model))
    EXPECT_EQ(contour.thick, std::fabs(contour.elevation - 2.0 * std::round(contour.elevation / 2.0)) < 1e-9);
}
