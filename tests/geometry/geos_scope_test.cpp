// The triangle test that spares the patch a GEOS validity check for most
// triangles says what GEOS says.
#include "geometry/geos_scope.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <stdexcept>
#include <vector>

namespace karvel {
namespace {

TriangleCoords tri(double ax, double ay, double bx, double by, double cx, double cy) {
  return {{{ax, ay, 0.0}, {bx, by, 0.0}, {cx, cy, 0.0}}};
}

// What the callers did before: a triangle GEOS cannot even make (a corner
// that is no number leaves the ring open) counted as not valid too.
bool geos_says_valid(const GeosScope& g, const TriangleCoords& t) {
  try {
    const GeosScope::Geom p = g.triangle(t);
    return !g.empty(p) && g.valid(p);
  } catch (const std::exception&) {
    return false;
  }
}

TEST(GeosScope, TriangleValidAgreesWithGeos) {
  GeosScope g;
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const double e = 300000.0, n = 5400000.0;  // survey coordinates
  std::vector<TriangleCoords> cases = {
      tri(0, 0, 1, 0, 0, 1),  // plain, both windings
      tri(0, 0, 0, 1, 1, 0),
      tri(0, 0, 1, 1, 2, 2),  // three on one line
      tri(0, 0, 2, 2, 1, 1),  // the middle one last
      tri(0, 0, 0, 0, 1, 1),  // two corners at one place
      tri(1, 1, 0, 0, 1, 1),
      tri(3, 3, 3, 3, 3, 3),                                       // all at one place
      tri(e, n, e + 1, n + 1, e + 2, n + 2),                       // on one line at survey coordinates
      tri(e, n, e + 1, n + 1, e + 2, std::nextafter(n + 2, 0.0)),  // one ulp off that line
      tri(e, n, e + 1, n + 1, e + 2, std::nextafter(n + 2, 1e9)),
      tri(0.1, 0.1, 0.2, 0.2, 0.3, 0.3),  // on one line only up to rounding
      tri(e + 0.1, n + 0.1, e + 0.2, n + 0.2, e + 0.3, n + 0.3),
      tri(nan, 0, 1, 0, 0, 1),  // not finite
      tri(0, 0, 1, inf, 0, 1),
      tri(0, 0, 1, 0, -inf, 1),
      tri(1e-300, 0, 0, 1e-300, 0, 0),  // tiny but proper
      tri(1e150, 0, 0, 1e150, 0, 0),    // huge but proper
  };
  // Random small-integer triangles meet every degenerate shape often.
  std::mt19937_64 rng(17);
  std::uniform_int_distribution<int> coord(-2, 2);
  for (int i = 0; i < 3000; ++i) {
    cases.push_back(tri(coord(rng), coord(rng), coord(rng), coord(rng), coord(rng), coord(rng)));
  }
  // Nearly flat slivers at survey coordinates.
  std::uniform_real_distribution<double> u(0.0, 50.0);
  std::uniform_int_distribution<int> ulps(-3, 3);
  for (int i = 0; i < 3000; ++i) {
    const double ax = e + u(rng), ay = n + u(rng), dx = u(rng) - 25.0, dy = u(rng) - 25.0;
    double cx = ax + 2.0 * dx, cy = ay + 2.0 * dy;
    for (int k = ulps(rng); k != 0; k += k > 0 ? -1 : 1) cy = std::nextafter(cy, k > 0 ? 1e300 : -1e300);
    cases.push_back(tri(ax, ay, ax + dx, ay + dy, cx, cy));
  }
  for (std::size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(g.triangle_valid(cases[i]), geos_says_valid(g, cases[i])) << "case " << i;
  }
}

}  // namespace
}  // namespace karvel
