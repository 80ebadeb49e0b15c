#include "surface/tin_heights.h"

#include <gtest/gtest.h>

#include <random>

#include "tin_builder.h"

using namespace karvel;
using karvel::testing::TinBuilder;

namespace {

// Two triangles sharing the diagonal of the square (0,0)-(10,10), heights
// rising 1 m per metre east, plus a third triangle overlapping the second.
class TinHeights : public ::testing::Test {
 protected:
  TinHeights() : tin(model.point_store) {
    tin.add({0, 0, 0}, {10, 0, 10}, {10, 10, 10});
    tin.add({0, 0, 0}, {10, 10, 10}, {0, 10, 0});
    model.tin_triangles = tin.triangles;
  }
  PlanModel model;
  TinBuilder tin;
};

TEST_F(TinHeights, LinearHeightsOnVerticesEdgesAndInside) {
  TinHeightLookup lookup(model);
  struct Case {
    double north, east, height;
  };
  for (const Case& c : {Case{0, 0, 0}, Case{10, 10, 10}, Case{0, 10, 10}, Case{5, 5, 5}, Case{2, 7, 7}, Case{8, 1, 1},
                        Case{0, 4, 4}, Case{-1, 4, 0}, Case{5, 10.5, 0}, Case{1e6, 1e6, 0}})
    EXPECT_NEAR(lookup.interpolate_height_from_surface(c.north, c.east), c.height, 1e-12)
        << "N " << c.north << " E " << c.east;
}

TEST_F(TinHeights, OrientationDoesNotMatterAndAFlatTriangleGivesItsFirstHeight) {
  PlanModel other;
  TinBuilder cw(other.point_store);
  cw.add({0, 0, 0}, {10, 10, 10}, {10, 0, 10});  // clockwise
  cw.add({20, 0, 3}, {22, 0, 5}, {24, 0, 9});    // collinear
  other.tin_triangles = cw.triangles;
  TinHeightLookup lookup(other);
  EXPECT_NEAR(lookup.interpolate_height_from_surface(2, 7), 7.0, 1e-12);
  EXPECT_EQ(lookup.interpolate_height_from_surface(0, 23), 3.0);
  // Just beyond the slanted edge, inside the 1e-10 band (and the bounding
  // box): still inside; further out it is not.
  EXPECT_NEAR(lookup.interpolate_height_from_surface(5 + 1e-12, 5), 5.0, 1e-9);
  EXPECT_EQ(lookup.interpolate_height_from_surface(5 + 1e-9, 5), 0.0);
}

TEST_F(TinHeights, FirstContainingTriangleAnswersAndTheCacheNeverOutlivesIt) {
  // A third triangle over the second with other heights: the second, earlier
  // in the list, answers there; the third only where it is alone.
  Point* a = model.new_point(QStringLiteral("a"), 0.0, 0.0, 50.0);
  Point* b = model.new_point(QStringLiteral("b"), 20.0, 0.0, 50.0);
  Point* c = model.new_point(QStringLiteral("c"), 0.0, -10.0, 50.0);
  model.tin_triangles.emplace_back(a, b, c);
  model.touch(ModelList::tin_triangles);
  TinHeightLookup lookup(model);
  EXPECT_NEAR(lookup.interpolate_height_from_surface(8, 1), 1.0, 1e-12);
  EXPECT_NEAR(lookup.interpolate_height_from_surface(8, -1), 50.0, 1e-12);
  EXPECT_NEAR(lookup.interpolate_height_from_surface(5, -0.5), 50.0, 1e-12);  // cached third triangle
  EXPECT_NEAR(lookup.interpolate_height_from_surface(8, 1), 1.0, 1e-12);

  // A height edited in place is seen at the next query once the change is
  // announced, as every command does.
  model.tin_triangles[0].v[1]->height = 20;
  model.touch(ModelList::points);
  EXPECT_NEAR(lookup.interpolate_height_from_surface(0, 10), 20.0, 1e-12);

  // The TIN replaced (a deletion, undo, a rebuild): no answer from the old
  // triangle, even without a revision change.
  model.tin_triangles.erase(model.tin_triangles.begin());
  EXPECT_NEAR(lookup.interpolate_height_from_surface(0, 9.5), 0.0, 1e-12);
  model.tin_triangles.clear();
  model.touch(ModelList::tin_triangles);
  EXPECT_EQ(lookup.interpolate_height_from_surface(8, 1), 0.0);
}

// Many queries: the first few scan the list, the rest go through the grid;
// both must give what a plain scan of the list gives, also where triangles
// overlap (a triangle listed twice, and one laid over others), and after the
// TIN changes.
TEST(TinHeightsGrid, AgreesWithAScanOfTheList) {
  PlanModel model;
  TinBuilder tin(model.point_store);
  std::mt19937_64 rng(5);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  const int n = 12;
  std::vector<karvel::testing::Corner> grid;
  for (int j = 0; j <= n; ++j)
    for (int i = 0; i <= n; ++i)
      grid.push_back({i + (unit(rng) - 0.5) * 0.6, j + (unit(rng) - 0.5) * 0.6, 100 * unit(rng)});
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i) {
      const auto &a = grid[j * (n + 1) + i], &b = grid[j * (n + 1) + i + 1], &c = grid[(j + 1) * (n + 1) + i + 1],
                 &d = grid[(j + 1) * (n + 1) + i];
      tin.add(a, b, c).add(a, c, d);
    }
  tin.triangles.push_back(tin.triangles[40]);
  tin.add({2, 2, -50}, {9, 3, -50}, {4, 8, -50});
  model.tin_triangles = tin.triangles;

  auto reference = [&](double north, double east) {
    for (const TinTriangle& t : model.tin_triangles)
      if (point_in_triangle(north, east, *t.v[0], *t.v[1], *t.v[2]))
        return barycentric_interpolation(north, east, *t.v[0], *t.v[1], *t.v[2]);
    return 0.0;
  };
  TinHeightLookup lookup(model);
  for (int round = 0; round < 2; ++round) {
    for (int q = 0; q < 400; ++q) {
      const double north = unit(rng) * (n + 2) - 1, east = unit(rng) * (n + 2) - 1;
      // A position off the TIN first: the last triangle is forgotten, so every
      // answer comes from the list order.
      EXPECT_EQ(lookup.interpolate_height_from_surface(-100, -100), 0.0);
      EXPECT_EQ(lookup.interpolate_height_from_surface(north, east), reference(north, east))
          << "round " << round << " N " << north << " E " << east;
    }
    // The TIN changes: its last triangles go, heights change.
    model.tin_triangles.resize(model.tin_triangles.size() - 30);
    for (TinTriangle& t : model.tin_triangles) t.v[0]->height += 1;
    model.touch(ModelList::tin_triangles);
    model.touch(ModelList::points);
  }
}

}  // namespace
