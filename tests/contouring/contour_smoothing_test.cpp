/*
 * Tests Chaikin corner cutting on open lines and closed rings (first point equal to last), and how
 * the pass count is read from the display settings and clamped.
 */
#include "contouring/contour_smoothing.h"

#include <gtest/gtest.h>

using namespace karvel;

TEST(ChaikinSmoothing, CutsOpenLinesAndRingsAsDocumented) {
  const Polyline open{{0, 0}, {4, 0}, {4, 4}};
  // Each segment gives its 1/4 and 3/4 points, so (0,0)-(4,0) yields (1,0) and (3,0); an open line
  // keeps both ends.
  EXPECT_EQ(_smooth_contour_polyline(open, 1), (Polyline{{0, 0}, {1, 0}, {3, 0}, {4, 1}, {4, 3}, {4, 4}}));
  const Polyline square{{0, 0}, {4, 0}, {4, 4}, {0, 4}, {0, 0}};
  EXPECT_EQ(_smooth_contour_polyline(square, 1),
            (Polyline{{1, 0}, {3, 0}, {4, 1}, {4, 3}, {3, 4}, {1, 4}, {0, 3}, {0, 1}, {1, 0}}));
}

TEST(ChaikinSmoothing, PointCountsByPasses) {
  struct Case {
    Polyline line;
    int passes;
    std::size_t points;
  };
  const Polyline open{{0, 0}, {4, 0}, {4, 4}};
  const Polyline square{{0, 0}, {4, 0}, {4, 4}, {0, 4}, {0, 0}};
  // Ends 1e-6 apart: an open line, both ends kept, no closing point.
  const Polyline almost{{0, 0}, {4, 0}, {4, 4}, {0, 1e-6}};
  const Polyline two{{0, 0}, {4, 4}};
  // An open line of n points becomes 2(n-1)+2 per pass (3, 6, 12, 24), and 0 or -2 passes still
  // cut once. The ring's 4 segments give 8, 16 and 32 points plus the closing one.
  for (const Case& c : {Case{open, 3, 24}, Case{open, 0, 6}, Case{open, -2, 6}, Case{square, 3, 33},
                        Case{square, 2, 17}, Case{almost, 1, 8}, Case{two, 6, 2}, Case{{}, 2, 0}}) {
    const Polyline out = _smooth_contour_polyline(c.line, c.passes);
    EXPECT_EQ(out.size(), c.points) << c.line.size() << " points, " << c.passes << " passes";
  }
  const Polyline out = _smooth_contour_polyline(almost, 2);
  EXPECT_EQ(out.front(), almost.front());
  EXPECT_EQ(out.back(), almost.back());
  EXPECT_EQ(_smooth_contour_polyline(two, 4), two);
}

TEST(ChaikinSmoothing, PassCountIsClampedFromTheSettings) {
  EXPECT_EQ(_default_contour_display_settings(), (ContourDisplaySettings{{QStringLiteral("chaikin_iterations"), 2}}));
  const ContourDisplaySettings none, zero{{kChaikinIterationsKey, 0}}, ten{{kChaikinIterationsKey, 10}},
      four{{kChaikinIterationsKey, 4}};
  // Missing settings or key give 2; other values are clamped to 1..6.
  EXPECT_EQ(_contour_chaikin_iterations(nullptr), 2);
  EXPECT_EQ(_contour_chaikin_iterations(&none), 2);
  EXPECT_EQ(_contour_chaikin_iterations(&zero), 1);
  EXPECT_EQ(_contour_chaikin_iterations(&ten), 6);
  EXPECT_EQ(_contour_chaikin_iterations(&four), 4);
}
