// Relief hachures worked by hand from the rules' own numbers (samples every
// 2 m at 1:1000, rock strokes 0.15 of the way, slope strokes 0.9, 0.5 or 0.2
// of the gap, dots of radius 0.1 m at 1:1000, 0.25 x gap or 0.5 m past the
// stroke, cliff strokes 0.75 of the way to targets blended 0.2 toward the
// normal hit), so that none of them is taken from the code under test.
#include <gtest/gtest.h>

#include <cmath>

#include "core/plan_model.h"
#include "symbols/relief_commands.h"

using namespace karvel;

namespace {

struct Expected {
  std::vector<HachureStroke> strokes;
  std::vector<FortifiedCircle> dots;
};

using Line = std::vector<Vec2>;

Line u_of_metre_segments() {
  Line u;
  for (int x = -1; x <= 5; ++x) u.push_back({double(x), -30});
  for (int y = -29; y <= -2; ++y) u.push_back({5, double(y)});
  for (int x = 4; x >= -1; --x) u.push_back({double(x), -2});
  return u;
}

TEST(HachureRules, StrokesAndDotsWorkedByHand) {
  const struct {
    const char* what;
    ReliefKind kind;
    double k;
    Line upper, lower;
    Expected want;
  } cases[] = {
      // 1:1000: samples at 0, 2, ..., 10 m; each stroke 0.15 of the way down.
      {"rock 1:1000",
       ReliefKind::rock,
       1.0,
       {{0, 0}, {10, 0}},
       {{0, -10}, {10, -10}},
       {{{0, 0, 0, -1.5}, {2, 0, 2, -1.5}, {4, 0, 4, -1.5}, {6, 0, 6, -1.5}, {8, 0, 8, -1.5}, {10, 0, 10, -1.5}}}},
      // 1:500: every metre.
      {"rock 1:500",
       ReliefKind::rock,
       0.5,
       {{0, 0}, {2, 0}},
       {{0, -10}, {2, -10}},
       {{{0, 0, 0, -1.5}, {1, 0, 1, -1.5}, {2, 0, 2, -1.5}}}},
      // 1:2000, a 3 m gap: every 4 m; 0.9 and 0.2 of the gap, the dot 0.5 m
      // past the odd stroke, of radius 0.2 m.
      {"fortified slope 1:2000",
       ReliefKind::slope_fortified,
       2.0,
       {{0, 0}, {8, 0}},
       {{0, -3}, {8, -3}},
       {{{0, 0, 0, -2.7}, {4, 0, 4, -0.6}, {8, 0, 8, -2.7}}, {{4, -1.1, 0.2}}}},
      // 1:500, a 1 m gap: the odd stroke half the gap, its dot a quarter of
      // the gap further, of radius 0.05 m.
      {"fortified slope 1:500",
       ReliefKind::slope_fortified,
       0.5,
       {{0, 0}, {2, 0}},
       {{0, -1}, {2, -1}},
       {{{0, 0, 0, -0.9}, {1, 0, 1, -0.5}, {2, 0, 2, -0.9}}, {{1, -0.75, 0.05}}}},
      {"slope 1:1000, a 9.5 m edge",
       ReliefKind::slope,
       1.0,
       {{0, 0}, {9.5, 0}},
       {{0, -4}, {9.5, -4}},
       // Samples at 0 to 8 m pair with positions every 9.5 / 4 m below.
       {{{0, 0, 0, -3.6},
         {2, 0, 2 + 0.2 * (2.375 - 2), 0.2 * -4},
         {4, 0, 4 + 0.9 * (4.75 - 4), 0.9 * -4},
         {6, 0, 6 + 0.2 * (7.125 - 6), 0.2 * -4},
         {8, 0, 8 + 0.9 * (9.5 - 8), 0.9 * -4}}}},
      // A U of 1 m segments below: from (-1, -30) east to (5, -30), north to
      // (5, -2), west to (-1, -2). The downward rays meet the near side first
      // but take the far one, whose segments come first in the edge: hits at
      // 1, 3 and 5 m along it. Blended with even places (0, 20, 40 m of 40)
      // the targets lie at 0.2, 16.6 and 33 m: (-0.8, -30), (5, -19.4) and
      // (5, -3), the walk passing a corner.
      {"cliff over a U-shaped lower edge",
       ReliefKind::cliff,
       1.0,
       {{0, 0}, {4, 0}},
       u_of_metre_segments(),
       {{{0, 0, -0.6, -22.5}, {2, 0, 4.25, -14.55}, {4, 0, 4.75, -2.25}}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    PlanModel model;
    const auto points = [&model](const Line& line) {
      std::vector<Point*> out;
      for (const Vec2& v : line) out.push_back(model.new_point(QStringLiteral("p"), v.y, v.x, 0.0));
      return out;
    };
    const std::optional<ReliefSymbol> symbol = make_relief_symbol(c.kind, points(c.upper), points(c.lower), c.k);
    ASSERT_TRUE(symbol);
    ASSERT_EQ(symbol->strokes.size(), c.want.strokes.size());
    for (std::size_t i = 0; i < c.want.strokes.size(); ++i) {
      const HachureStroke& got = symbol->strokes[i];
      const HachureStroke& want = c.want.strokes[i];
      EXPECT_NEAR(got.e1, want.e1, 1e-9) << i;
      EXPECT_NEAR(got.n1, want.n1, 1e-9) << i;
      EXPECT_NEAR(got.e2, want.e2, 1e-9) << i;
      EXPECT_NEAR(got.n2, want.n2, 1e-9) << i;
    }
    ASSERT_EQ(symbol->circles.size(), c.want.dots.size());
    for (std::size_t i = 0; i < c.want.dots.size(); ++i) {
      EXPECT_NEAR(symbol->circles[i].e, c.want.dots[i].e, 1e-9) << i;
      EXPECT_NEAR(symbol->circles[i].n, c.want.dots[i].n, 1e-9) << i;
      EXPECT_NEAR(symbol->circles[i].r, c.want.dots[i].r, 1e-12) << i;
    }
  }
}

}  // namespace
