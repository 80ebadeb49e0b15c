#include "contouring/contour_fallbacks.h"

#include <gtest/gtest.h>

#include <cmath>

#include "contouring/contour_levels.h"
#include "tin_builder.h"

using namespace karvel;
using karvel::testing::Corner;
using karvel::testing::TinBuilder;

namespace {

// A square pyramid, apex 10 m over a 20 x 20 m base at height 0: the level
// z is a square ring of side 20 (1 - z / 10).
void pyramid(TinBuilder& tin) {
  const Corner top{0, 0, 10}, sw{-10, -10, 0}, se{10, -10, 0}, ne{10, 10, 0}, nw{-10, 10, 0};
  tin.add(top, sw, se).add(top, se, ne).add(top, ne, nw).add(top, nw, sw);
}

double length(const Polyline& line) {
  double total = 0;
  for (std::size_t i = 1; i < line.size(); ++i)
    total += std::hypot(line[i].x - line[i - 1].x, line[i].y - line[i - 1].y);
  return total;
}

TEST(ContourFallbacks, TriangulatedSurfaceGivesOneClosedRingPerLevel) {
  PointStore store;
  TinBuilder tin(store);
  pyramid(tin);
  const IndexedSurface surface = surface_of_triangles(tin.triangles);
  EXPECT_EQ(surface.xy.size(), 5u);  // the apex shared by four triangles counts once
  double zmin = 0, zmax = 0;
  ASSERT_TRUE(height_range(surface, zmin, zmax));
  const auto records = contour_indexed_surface(surface, contour_levels(zmin, zmax, 2.5));
  ASSERT_EQ(records.size(), 5u);  // 0, 2.5, 5, 7.5, 10 in ascending order
  for (std::size_t i = 0; i < records.size(); ++i) {
    const double z = 2.5 * static_cast<double>(i);
    EXPECT_EQ(records[i].elevation, z);
    if (z == 10.0) {
      EXPECT_TRUE(records[i].polylines.empty());  // only the apex reaches it
      continue;
    }
    // The base (at 0, not above the level 0) is the ring of level 0.
    ASSERT_EQ(records[i].polylines.size(), 1u) << z;
    const Polyline& ring = records[i].polylines[0];
    EXPECT_EQ(ring.front(), ring.back());
    EXPECT_NEAR(length(ring), 4 * 20 * (1 - z / 10), 1e-9) << z;
  }
}

TEST(ContourFallbacks, GriddedSurfaceFollowsTheTinInsideItsHull) {
  PointStore store;
  TinBuilder tin(store);
  pyramid(tin);
  double zmin = 0, zmax = 0;
  const IndexedSurface grid = gridded_surface_of_triangles(tin.triangles, zmin, zmax);
  ASSERT_EQ(grid.xy.size(), kFallbackGridSize * kFallbackGridSize);
  EXPECT_EQ(zmin, 0.0);
  EXPECT_EQ(zmax, 10.0);
  EXPECT_EQ(grid.xy.front(), (Vec2{-10, -10}));
  EXPECT_EQ(grid.xy.back(), (Vec2{10, 10}));
  // The base's Delaunay triangulation is not the pyramid's faces, so only
  // the level at half height is checked: a closed ring close to the true one.
  const auto records = contour_indexed_surface(grid, {5.0});
  ASSERT_EQ(records.size(), 1u);
  ASSERT_EQ(records[0].polylines.size(), 1u);
  const Polyline& ring = records[0].polylines[0];
  EXPECT_EQ(ring.front(), ring.back());
  for (const Vec2& p : ring) EXPECT_LE(std::max(std::fabs(p.x), std::fabs(p.y)), 5.0 + 0.2) << p.x << ", " << p.y;

  // Vertices along one line span no area: no node gets a height.
  PointStore flat_store;
  TinBuilder flat(flat_store);
  flat.add({0, 0, 1}, {1, 0, 2}, {2, 0, 3});
  const IndexedSurface line_grid = gridded_surface_of_triangles(flat.triangles, zmin, zmax);
  for (double z : line_grid.z) ASSERT_TRUE(std::isnan(z));
  EXPECT_TRUE(contour_indexed_surface(line_grid, {1.5})[0].polylines.empty());
  EXPECT_TRUE(gridded_surface_of_triangles({}, zmin, zmax).xy.empty());
}

}  // namespace
