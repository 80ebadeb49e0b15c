// The staggered grid and the even-odd test that every area pattern shares.
#include "symbols/grid_walker.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace karvel {
namespace {

Polyline rect(double x0, double y0, double x1, double y1) {
  return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
}

TEST(OutlineContains, RectangleKeepsWestAndSouthSidesOnly) {
  const Polyline r = rect(0, 0, 10, 6);
  struct Case {
    double x, y;
    bool inside;
  };
  for (const Case& c : std::vector<Case>{{0, 0, true},
                                         {0, 3, true},
                                         {5, 0, true},
                                         {5, 3, true},
                                         {10, 3, false},
                                         {5, 6, false},
                                         {10, 6, false},
                                         {0, 6, false},
                                         {10, 0, false},
                                         {-0.001, 3, false},
                                         {5, -0.001, false},
                                         {9.999, 5.999, true}})
    EXPECT_EQ(outline_contains(r, c.x, c.y), c.inside) << c.x << ", " << c.y;
}

TEST(OutlineContains, SelfCrossingOutlineUsesEvenOdd) {
  // Two squares overlapping in [5, 10] x [5, 10], as one ring that runs
  // round both: the overlap is crossed twice and lies outside.
  const Polyline ring{{0, 0}, {10, 0}, {10, 10}, {5, 10}, {5, 5}, {15, 5}, {15, 15}, {0, 15}};
  EXPECT_TRUE(outline_contains(ring, 2, 2));
  EXPECT_FALSE(outline_contains(ring, 7, 7));
  EXPECT_TRUE(outline_contains(ring, 12, 12));
}

// The per-row crossings must give the point test's answer bit for bit, on
// every kind of row: through vertices, along horizontal edges, and through
// a wiggly outline with many edges per row.
TEST(OutlineRows, AgreesWithThePointTestEverywhere) {
  std::mt19937_64 rng(7);
  std::uniform_real_distribution<double> jitter(-3.0, 3.0);
  Polyline star;
  for (int i = 0; i < 400; ++i) {
    const double a = 2 * M_PI * i / 400.0;
    const double r = (i % 2 ? 40.0 : 25.0) + jitter(rng);
    // Whole metres for every fourth vertex, so rows meet vertices exactly.
    double x = r * std::cos(a), y = r * std::sin(a);
    if (i % 4 == 0) x = std::round(x), y = std::round(y);
    star.push_back({x, y});
  }
  star.push_back({star.back().x + 5, star.back().y});  // a horizontal edge
  std::vector<double> ys;
  for (double y = -45.0; y <= 45.0; y += 0.5) ys.push_back(y);
  const OutlineRows rows(star, ys);
  std::uniform_real_distribution<double> x_of(-46.0, 46.0);
  int inside = 0;
  for (double y : ys) {
    const std::size_t row = rows.row_of(y);
    ASSERT_NE(row, OutlineRows::npos);
    for (int j = 0; j < 60; ++j) {
      const double x = j < 10 ? std::round(x_of(rng)) : x_of(rng);
      ASSERT_EQ(rows.contains(row, x), outline_contains(star, x, y)) << x << ", " << y;
      inside += outline_contains(star, x, y);
    }
    for (const Vec2& v : star)  // the vertices themselves
      if (v.y == y) ASSERT_EQ(rows.contains(row, v.x), outline_contains(star, v.x, v.y));
  }
  EXPECT_GT(inside, 1000);
  // A north value that is no row falls back on the point test.
  EXPECT_EQ(rows.row_of(0.25), OutlineRows::npos);
  EXPECT_EQ(rows.contains(1.0, 0.25), outline_contains(star, 1.0, 0.25));
}

TEST(StaggeredGrid, WalksColumnsWestToEastWithOddColumnsLifted) {
  GridBox box = GridBox::of(rect(0, 0, 16, 24));
  const StaggeredGrid grid(box, {8, 12, 4, 6, 6});
  ASSERT_TRUE(grid.walkable());
  EXPECT_EQ(grid.columns(), (std::vector<double>{0, 8, 16}));
  EXPECT_EQ(grid.rows(0), (std::vector<double>{0, 12, 24}));
  EXPECT_EQ(grid.rows(1), (std::vector<double>{6, 18, 30}));
  std::vector<Vec2> nodes;
  grid.for_each_node([&](double x, double y, std::size_t, std::size_t) { nodes.push_back({x, y}); });
  EXPECT_EQ(nodes.size(), 9u);
  EXPECT_EQ(nodes[3], (Vec2{8, 6}));
  // Start margins and a lift counted from the shifted start.
  const StaggeredGrid shifted(box, {5, 5, 10, 10, 2.5, 10, 10});
  EXPECT_EQ(shifted.columns().front(), -10.0);
  EXPECT_EQ(shifted.rows(1).front(), -7.5);
  EXPECT_EQ(shifted.columns().back(), 25.0);
}

// The count is made before anything is laid out, and it is what the walk
// then meets (within one column or row of rounding).
TEST(StaggeredGrid, CountsNodesFromBoxAndStepsAndRefusesTooMany) {
  struct Case {
    GridBox box;
    GridSteps steps;
  };
  const std::vector<Case> cases{
      {GridBox::of(rect(0, 0, 16, 24)), {8, 12, 4, 6, 6}},
      {GridBox::of(rect(300000.1, 5400000.3, 300731.7, 5400519.9)), {6.0 / 1.5, 10, 5, 5, 5}},
      {GridBox::of(rect(-3, -3, 997, 13)), {0.7, 0.3, 0.35, 0.15, 0.15, 1.4, 0.6}},
  };
  for (const Case& c : cases) {
    const StaggeredGrid grid(c.box, c.steps);
    ASSERT_TRUE(grid.walkable());
    double walked = 0;
    grid.for_each_node([&](double, double, std::size_t, std::size_t) { ++walked; });
    EXPECT_NEAR(walked, grid.node_count(), grid.columns().size() + grid.rows(0).size() + 1.0);
  }
  // 1 km square at a step of 0.5 mm: counted, not walked.
  const StaggeredGrid huge(GridBox::of(rect(0, 0, 1000, 1000)), GridSteps{8, 12, 4, 6, 6}.scaled(0.001));
  EXPECT_FALSE(huge.walkable());
  EXPECT_GT(huge.node_count(), double(kMaxGridNodes));
  EXPECT_TRUE(huge.columns().empty());
  // Just over and just under the cap.
  const GridBox square = GridBox::of(rect(0, 0, 999, 999));
  EXPECT_TRUE(StaggeredGrid(square, {1, 1, 0, 0, 0}, 1000000).walkable());
  EXPECT_FALSE(StaggeredGrid(square, {1, 1, 0, 0, 0}, 999999).walkable());
  EXPECT_FALSE(StaggeredGrid(square, {1, 1, 0, 0, 0}, 1000000, 2.0).walkable());
  // Steps that are no positive finite number never walk.
  for (double bad : {0.0, -1.0, double(NAN), double(INFINITY)}) {
    const StaggeredGrid g(square, {bad, 1, 0, 0, 0});
    EXPECT_FALSE(g.walkable()) << bad;
  }
  // A step below the resolution of the coordinates ends the walk.
  const StaggeredGrid tiny(GridBox::of(rect(1e9, 0, 1e9, 0)), {1e-9, 1, 0, 0, 0});
  EXPECT_LE(tiny.columns().size(), 2u);
}

TEST(StaggeredGrid, InsideNodesComeInWalkOrder) {
  const StaggeredGrid grid(GridBox::of(rect(0, 0, 16, 24)), {8, 12, 4, 6, 6});
  std::vector<Vec2> inside;
  grid.for_each_inside(rect(0, 0, 16, 24), [&](double x, double y) { inside.push_back({x, y}); });
  EXPECT_EQ(inside, (std::vector<Vec2>{{0, 0}, {0, 12}, {8, 6}, {8, 18}}));
}

}  // namespace
}  // namespace karvel
