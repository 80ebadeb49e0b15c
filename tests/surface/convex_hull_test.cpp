#include "surface/convex_hull.h"

#include <gtest/gtest.h>

#include "surface_fixtures.h"

using namespace karvel;
using namespace karvel::testing;

TEST(ConvexHull, KeepsSidePointsCounterClockwiseFromTheSouthWest) {
  PlanModel m;
  add_point(m, "ne", 10, 10);
  add_point(m, "inside", 4, 6);
  add_point(m, "sw", 0, 0);
  add_point(m, "mid_south", 5, 0);
  add_point(m, "nw", 0, 10);
  add_point(m, "se", 10, 0);
  EXPECT_EQ(names(compute_convex_hull_points(m.points)), (std::vector<QString>{"sw", "mid_south", "se", "ne", "nw"}));
  for (Point* p : compute_convex_hull_points(m.points)) {
    EXPECT_NE(std::find(m.points.begin(), m.points.end(), p), m.points.end());  // the very objects
  }
}

TEST(ConvexHull, DegenerateSets) {
  struct Case {
    std::vector<std::tuple<QString, double, double>> points;
    std::vector<QString> hull;
  };
  const Case cases[] = {
      // All on one line: every distinct position in sorted order, no area.
      {{{"c", 2, 2}, {"a", 0, 0}, {"d", 3, 3}, {"b", 1, 1}}, {"a", "b", "c", "d"}},
      // Equal positions: only the first of them can be a hull point.
      {{{"first", 0, 0}, {"second", 0, 0}, {"e", 4, 0}, {"n", 0, 4}}, {"first", "e", "n"}},
      // Fewer than three distinct positions.
      {{{"a", 1, 1}, {"b", 1, 1}, {"c", 2, 2}}, {}},
  };
  for (const Case& c : cases) {
    PlanModel m;
    for (const auto& [name, e, n] : c.points) add_point(m, name, e, n);
    EXPECT_EQ(names(compute_convex_hull_points(m.points)), c.hull);
  }
}
