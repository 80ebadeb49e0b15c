/*
 * Checks the arc helpers through case tables. compute_arc_geometry fits a circle through three
 * ordered positions and gives its centre, radius and start and end angles in degrees, the order
 * deciding the direction. normalize_angle_deg folds an angle into [0, 360). build_arc_points turns
 * a centre, a radius and two angles into a chain of positions on that circle.
 * arc_geometry_from_data reads an element's JSON: it prefers its points and otherwise uses the
 * stored values. Each row runs under SCOPED_TRACE so a failure names its case, and geometries are
 * compared field by field within a tolerance.
 */
#include "geometry/arc_geometry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace karvel;

namespace {

// Not-a-number input must yield no arc and an empty chain.
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// One row: three positions in order, whether an arc is expected, and the expected centre x, centre
// y, radius, start and end angle.
struct ArcCase {
  const char* what;
  Vec2 p1, p2, p3;
  bool found;
  ArcGeometry want;
};

// Compares each field on its own, so a failure names the field that differs.
void expect_arc(const ArcGeometry& got, const ArcGeometry& want, double tol) {
  EXPECT_NEAR(got.cx, want.cx, tol);
  EXPECT_NEAR(got.cy, want.cy, tol);
  EXPECT_NEAR(got.radius, want.radius, tol);
  EXPECT_NEAR(got.start_angle, want.start_angle, tol);
  EXPECT_NEAR(got.end_angle, want.end_angle, tol);
}

}  // namespace

TEST(ArcGeometry, ThroughThreePositions) {
  // Order sets direction. (0,0), (1,1), (2,0) runs clockwise from 180 to 0, and the reverse runs
  // from 0 to 180. Passing below through (1,-1) ends at 360 rather than 0, so end minus start
  // stays +180.
  const ArcCase cases[] = {
      {"clockwise half circle through north", {0, 0}, {1, 1}, {2, 0}, true, {1, 0, 1, 180, 0}},
      {"counter-clockwise half circle", {2, 0}, {1, 1}, {0, 0}, true, {1, 0, 1, 0, 180}},
      {"end 360 is kept, not reduced to 0", {0, 0}, {1, -1}, {2, 0}, true, {1, 0, 1, 180, 360}},
      {"three quarters through north", {10, 0}, {0, 10}, {0, -10}, true, {0, 0, 10, 0, 270}},
      {"clockwise quarter ends below its start",
       {0, 10},
       {7.0710678118654755, 7.0710678118654755},
       {10, 0},
       true,
       {0, 0, 10, 90, 0}},
      {"collinear", {0, 0}, {1, 1}, {2, 2}, false, {}},
      {"first and last coincide", {0, 0}, {1, 1}, {0, 0}, false, {}},
      {"first and second coincide", {3, 4}, {3, 4}, {5, 0}, false, {}},
      {"not a number", {0, 0}, {kNaN, 1}, {2, 0}, false, {}},
      {"far coordinates", {500000, 6000000}, {500001, 6000001}, {500002, 6000000}, true, {500001, 6000000, 1, 180, 0}},
  };
  for (const ArcCase& c : cases) {
    SCOPED_TRACE(c.what);
    const auto g = compute_arc_geometry(c.p1, c.p2, c.p3);
    ASSERT_EQ(g.has_value(), c.found);
    if (!g) continue;
    // A tolerance of 1e-6 leaves room for rounding with coordinates near 6,000,000.
    expect_arc(*g, c.want, 1e-6);
  }
}

TEST(ArcGeometry, NormalizeAngle) {
  const std::pair<double, double> cases[] = {{-90, 270}, {720.5, 0.5}, {0, 0}, {360, 0}, {-360, 0}, {359.5, 359.5}};
  for (auto [in, want] : cases) EXPECT_DOUBLE_EQ(normalize_angle_deg(in), want) << in;
  // In a double, 360 + -1e-20 is exactly 360.0, so the result must still land inside [0, 360).
  const double r = normalize_angle_deg(-1e-20);  // rounds to 360 before the correction
  EXPECT_GE(r, 0.0);
  EXPECT_LT(r, 360.0);
}

TEST(ArcGeometry, PointChains) {
  struct Case {
    const char* what;
    double start, end;
    std::size_t count;
  };
  // The counts fit one position per whole 5° of sweep plus the start: 90 gives 19, 45 gives 10,
  // 44.9 gives 9 and 359 gives 72. Sweeps of 0 and -30 still give 9, and 1e12 stops at 289.
  const Case cases[] = {
      {"sweep 90", 0, 90, 19},
      {"sweep 44.9", 10, 54.9, 9},
      {"sweep 45", 0, 45, 10},
      {"sweep 0", 30, 30, 9},
      {"sweep -30", 30, 0, 9},
      {"sweep 359", 0, 359, 72},
      {"many turns are capped", 0, 1e12, 289},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<Vec2> chain = build_arc_points(5, 7, 2, c.start, c.end);
    ASSERT_EQ(chain.size(), c.count);
    EXPECT_NEAR(chain.front().x, 5 + 2 * std::cos(c.start * M_PI / 180), 1e-9);
    EXPECT_NEAR(chain.front().y, 7 + 2 * std::sin(c.start * M_PI / 180), 1e-9);
    // The capped chain does not reach its end angle, so its last position is left unchecked.
    if (c.end - c.start < 1e6) {
      EXPECT_NEAR(chain.back().x, 5 + 2 * std::cos(c.end * M_PI / 180), 1e-9);
      EXPECT_NEAR(chain.back().y, 7 + 2 * std::sin(c.end * M_PI / 180), 1e-9);
    }
    for (const Vec2& v : chain) EXPECT_NEAR(std::hypot(v.x - 5, v.y - 7), 2, 1e-9);
  }
  // A negative sweep runs clockwise: the second position lies below the first.
  const auto cw = build_arc_points(0, 0, 1, 30, 0);
  EXPECT_LT(cw[1].y, cw[0].y);
  // A NaN angle or centre gives an empty chain.
  EXPECT_TRUE(build_arc_points(0, 0, 1, 0, kNaN).empty());
  EXPECT_TRUE(build_arc_points(kNaN, 0, 1, 0, 90).empty());
}

TEST(ArcGeometry, FromElementData) {
  struct Case {
    const char* what;
    const char* data;
    bool found;
    ArcGeometry want;
  };
  // Three readable points win. Otherwise center, radius, start_angle and end_angle must all be
  // present and numeric, and they are taken unchanged, even a negative radius or an angle past
  // 360.
  const Case cases[] = {
      {"points win over different stored values",
       R"({"points": [[2,0],[1,1],[0,0]], "center": [9,9], "radius": 5, "start_angle": 1, "end_angle": 2})",
       true,
       {1, 0, 1, 0, 180}},
      {"collinear points fall back on the stored values",
       R"({"points": [[0,0],[1,1],[2,2]], "center": [9,9], "radius": 5, "start_angle": 1, "end_angle": 2})",
       true,
       {9, 9, 5, 1, 2}},
      {"stored values are taken unchanged",
       R"({"center": [1,2,3], "radius": -1, "start_angle": 400, "end_angle": -50})",
       true,
       {1, 2, -1, 400, -50}},
      {"points with extra numbers", R"({"points": [[2,0,7],[1,1,7],[0,0,7]]})", true, {1, 0, 1, 0, 180}},
      {"fewer than three points, nothing stored", R"({"points": [[2,0],[1,1]]})", false, {}},
      {"unreadable point falls back",
       R"({"points": [[2,0],["1",1],[0,0]], "center": [0,0], "radius": 1,
        "start_angle": 0, "end_angle": 90})",
       true,
       {0, 0, 1, 0, 90}},
      {"text for a number", R"({"center": [0,0], "radius": "1", "start_angle": 0, "end_angle": 90})", false, {}},
      {"missing end angle", R"({"center": [0,0], "radius": 1, "start_angle": 0})", false, {}},
      {"empty centre", R"({"center": [], "radius": 1, "start_angle": 0, "end_angle": 90})", false, {}},
      {"centre of one number", R"({"center": [1], "radius": 1, "start_angle": 0, "end_angle": 90})", false, {}},
      {"not a number", R"({"center": [0,0], "radius": NaN, "start_angle": 0, "end_angle": 90})", false, {}},
      {"points not a list", R"({"points": 5})", false, {}},
      {"data not a map", R"([1, 2, 3])", false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto g = arc_geometry_from_data(parse_json_text(c.data));
    ASSERT_EQ(g.has_value(), c.found);
    if (!g) continue;
    expect_arc(*g, c.want, 1e-9);
  }
}
