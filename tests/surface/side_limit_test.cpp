/*
 * Checks tin_side_limit over a PointExtent: 0.3 of the box diagonal, a floor of 50, 500 when no
 * point was added, and points with non-finite coordinates counted but kept out of the box.
 */
#include "surface/side_limit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

using namespace karvel;

namespace {

struct Place {
  double east, north;
};

struct LimitCase {
  const char* what;
  std::vector<Place> points;
  double limit;
};

TEST(TinSideLimit, IsAShareOfTheDiagonalWithAFloorAndAValueWithoutPoints) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // For example, a 1000 x 500 m box gives 0.3 x 1118.03, about 335.4. A 100 x 100 m box gives
  // about 42.4, which the floor lifts to 50.
  const std::vector<LimitCase> cases = {
      {"no points", {}, 500.0},
      {"one point", {{512345.678, 6123456.789}}, 50.0},
      {"100 x 100 m: 0.3 x 141.4 is under the floor", {{0, 0}, {100, 100}}, 50.0},
      {"1000 x 500 m", {{0, 0}, {1000, 500}}, 0.3 * std::hypot(1000.0, 500.0)},
      {"1000 x 500 m at survey coordinates",
       {{512000.0, 6123000.0}, {513000.0, 6123500.0}},
       0.3 * std::hypot(1000.0, 500.0)},
      // A point at no finite position is a point, but has no place in the box.
      {"only a point at infinity", {{inf, 0.0}}, 50.0},
      {"a NaN point beside a 1000 x 500 box", {{0, 0}, {nan, 7.0}, {1000, 500}}, 0.3 * std::hypot(1000.0, 500.0)},
      {"an infinite point beside a 1000 x 500 box",
       {{0, 0}, {1000, 500}, {-inf, 3.0}},
       0.3 * std::hypot(1000.0, 500.0)},
  };
  for (const LimitCase& c : cases) {
    PointExtent extent;
    for (const Place& p : c.points) extent.add(p.east, p.north);
    // EXPECT_DOUBLE_EQ allows a few units in the last place, so the result need not match the
    // written formula bit for bit.
    EXPECT_DOUBLE_EQ(tin_side_limit(extent), c.limit) << c.what;
  }
}

// Corners at ±1.5e308 make each span 3e308, beyond the largest double. The limit must still come
// out finite and above 1e308.
TEST(TinSideLimit, StaysFiniteWhereTheDiagonalOverflows) {
  PointExtent extent;
  extent.add(-1.5e308, -1.5e308);
  extent.add(1.5e308, 1.5e308);
  const double limit = tin_side_limit(extent);
  EXPECT_TRUE(std::isfinite(limit));
  EXPECT_GT(limit, 1e308);
}

}  // namespace
