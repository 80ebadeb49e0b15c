/*
 * Checks how survey points are constructed from picked points. A table runs each kind of
 * construction through construct_cogo_point and compares the result with hand-worked numbers: the
 * position and fallback height, or a refusal. Further tests cover circles_meet and the screen-side
 * rule of cursor_side. They also cover how make_new_point and new_point_height name a point and
 * take its height from a TIN that the point and height-edit commands keep current.
 */
#include "cad_tools/cogo.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "cad_tools/point_commands.h"
#include "tin_builder.h"

using namespace karvel;
using karvel::testing::TinBuilder;

namespace {

// Short aliases keep each table row on one line.
constexpr CursorSide L = CursorSide::left;
constexpr CursorSide R = CursorSide::right;

struct Pick {
  double east, north, height;
};

// One row holds the picks in order, the dialog values, and whether a point is expected; if one is,
// it also holds the expected east, north and fallback height. Rows that expect no point leave the
// defaulted fields unset.
struct Case {
  const char* what;
  CogoKind kind;
  std::vector<Pick> picks;
  CogoValues values;
  bool created;
  double east = 0.0, north = 0.0, fallback_height = 0.0;
};

// Only the first distance is set, and the side defaults to left; the prolongation rows show that
// side is not read there.
CogoValues dist(double d, CursorSide side = L) {
  return {d, 0.0, 0.0, side};
}
// The angle goes in the third slot and the distance in the first, the reverse of the argument
// order.
CogoValues polar(double angle, double d, CursorSide side) {
  return {d, 0.0, angle, side};
}
CogoValues two(double d1, double d2, CursorSide side) {
  return {d1, d2, 0.0, side};
}

// P1 and P2 differ in height so that a row can tell which pick's height the result takes. Points
// built at or beyond P2 expect 2.0, and circle intersections expect 1.5, halfway between.
const Pick kP1{0, 0, 1.0}, kP2{10, 0, 2.0};
const double kNaN = std::numeric_limits<double>::quiet_NaN();

}  // namespace

// The base line P1 (E 0, N 0) -> P2 (E 10, N 0) runs east: its right is south.
TEST(CogoConstructions, Table) {
  using K = CogoKind;
  // On the slanted line (0,0)->(3,4), of length 5, the right normal is (0.8,-0.6), so 10 from P2
  // gives (3+8, 4-6) = (11,-2). For circles of 6 about P1 and 8 about P2 on a base of 10, east =
  // (36-64+100)/20 = 3.6 and north = sqrt(36-12.96) = 4.8. The 4th point is first + third -
  // second, so swapping P1 and P2 moves it from (0,5) to (20,5).
  const Case cases[] = {
      {"perpendicular right", K::perpendicular, {kP1, kP2}, dist(5, R), true, 10, -5, 2.0},
      {"perpendicular left", K::perpendicular, {kP1, kP2}, dist(5, L), true, 10, 5, 2.0},
      {"perpendicular on a slanted line", K::perpendicular, {{0, 0, 0}, {3, 4, 7}}, dist(10, R), true, 11, -2, 7},
      {"polar 90 right is the perpendicular", K::polar, {kP1, kP2}, polar(90, 5, R), true, 10, -5, 2.0},
      {"polar 90 left", K::polar, {kP1, kP2}, polar(90, 5, L), true, 10, 5, 2.0},
      {"polar -90 turns away from the side", K::polar, {kP1, kP2}, polar(-90, 5, R), true, 10, 5, 2.0},
      {"polar 0 goes back towards P1", K::polar, {kP1, kP2}, polar(0, 5, R), true, 5, 0, 2.0},
      {"polar 0 either side", K::polar, {kP1, kP2}, polar(0, 5, L), true, 5, 0, 2.0},
      {"polar 180 prolongs", K::polar, {kP1, kP2}, polar(180, 5, L), true, 15, 0, 2.0},
      {"polar 180 either side", K::polar, {kP1, kP2}, polar(180, 5, R), true, 15, 0, 2.0},
      {"prolongation", K::prolongation, {kP1, kP2}, dist(5), true, 15, 0, 2.0},
      {"prolongation ignores the side", K::prolongation, {kP1, kP2}, dist(5, R), true, 15, 0, 2.0},
      {"4th point", K::fourth_point, {kP1, kP2, {10, 5, 3.0}}, {}, true, 0, 5, 3.0},
      {"4th point, other pick order", K::fourth_point, {kP2, kP1, {10, 5, 3.0}}, {}, true, 20, 5, 3.0},
      {"linear intersection 6/8 left", K::linear_intersection, {kP1, kP2}, two(6, 8, L), true, 3.6, 4.8, 1.5},
      {"linear intersection 6/8 right", K::linear_intersection, {kP1, kP2}, two(6, 8, R), true, 3.6, -4.8, 1.5},
      {"touching circles 4/6 left", K::linear_intersection, {kP1, kP2}, two(4, 6, L), true, 4, 0, 1.5},
      {"touching circles 4/6 right", K::linear_intersection, {kP1, kP2}, two(4, 6, R), true, 4, 0, 1.5},
      {"circles apart 2/3", K::linear_intersection, {kP1, kP2}, two(2, 3, L), false},
      {"circle inside circle 20/3", K::linear_intersection, {kP1, kP2}, two(20, 3, L), false},
      {"line intersection outside the segments",
       K::line_intersection,
       {kP1, kP2, {20, -5, 3.0}, {20, 5, 4.0}},
       {},
       true,
       20,
       0,
       3.0},
      {"line intersection height from the nearest pick",
       K::line_intersection,
       {{0, 0, 1.0}, {10, 0, 2.0}, {9, -1, 3.0}, {9, 1, 4.0}},
       {},
       true,
       9,
       0,
       2.0},
      {"parallel lines", K::line_intersection, {kP1, kP2, {0, 5, 0}, {10, 5, 0}}, {}, false},
      {"collinear lines", K::line_intersection, {kP1, kP2, {20, 0, 0}, {30, 0, 0}}, {}, false},
      {"perpendicular on one position", K::perpendicular, {kP1, kP1}, dist(5), false},
      {"polar on one position", K::polar, {kP2, kP2}, polar(90, 5, L), false},
      {"prolongation on one position", K::prolongation, {kP1, kP1}, dist(5), false},
      {"circles about one centre", K::linear_intersection, {kP1, kP1}, two(5, 5, L), false},
      {"no distance", K::perpendicular, {kP1, kP2}, dist(0), false},
      {"distance not a number", K::prolongation, {kP1, kP2}, dist(kNaN), false},
      {"pick without coordinates", K::fourth_point, {kP1, kP2, {kNaN, 0, 0}}, {}, false},
      {"too few picks", K::line_intersection, {kP1, kP2, {20, -5, 3.0}}, {}, false},
  };
  // Both line-intersection rows tie on the nearest pick. At (20,0) the third and fourth picks lie
  // 5 away and the third's 3.0 is expected. At (9,0) the second, third and fourth lie 1 away and
  // the second's 2.0 is expected.
  for (const Case& c : cases) {
    PlanModel m;
    std::vector<const Point*> picks;
    // new_point takes north before east, so the order is swapped from Pick.
    for (const Pick& p : c.picks) picks.push_back(m.new_point(QStringLiteral("p"), p.north, p.east, p.height));
    const std::optional<CogoPlacement> got = construct_cogo_point(c.kind, picks, c.values);
    // ASSERT ends the whole test at the first row whose success differs, since the position checks
    // below would then mean nothing; the message names that row.
    ASSERT_EQ(got.has_value(), c.created) << c.what;
    if (!got) continue;
    EXPECT_NEAR(got->at.east, c.east, 1e-9) << c.what;
    EXPECT_NEAR(got->at.north, c.north, 1e-9) << c.what;
    EXPECT_EQ(got->fallback_height, c.fallback_height) << c.what;
  }
}

// The base is 10 long, and the circles meet when |d1-d2| <= 10 <= d1+d2. 6+8 passes and 4+6 just
// touches, while 16-6 touches from inside. 2+3 falls short, 17-6 = 11 overshoots, and equal
// centres never meet.
TEST(CogoConstructions, CirclesMeetOnlyWhenTheDialogMayAcceptTheDistances) {
  PlanModel m;
  const Point* p1 = m.new_point(QStringLiteral("1"), 0.0, 0.0, 0.0);
  // East 10, north 0, since new_point takes north first.
  const Point* p2 = m.new_point(QStringLiteral("2"), 0.0, 10.0, 0.0);
  EXPECT_TRUE(circles_meet(*p1, *p2, 6, 8));
  EXPECT_TRUE(circles_meet(*p1, *p2, 4, 6));
  EXPECT_TRUE(circles_meet(*p1, *p2, 16, 6));
  EXPECT_FALSE(circles_meet(*p1, *p2, 2, 3));
  EXPECT_FALSE(circles_meet(*p1, *p2, 17, 6));
  EXPECT_FALSE(circles_meet(*p1, *p1, 6, 6));
}

// Screen y grows downwards: below the line drawn left to right is its right.
TEST(CogoConstructions, CursorSideOnScreen) {
  struct SideCase {
    QPointF first, second, cursor;
    CursorSide side;
  };
  // A cursor on the line's extension, (200,0), and a line of zero length both give left, so left
  // is the answer unless the cursor is strictly right. Reversing the line flips the same cursor to
  // left. For the downward line (0,0)->(0,100), right is negative x.
  const SideCase cases[] = {
      {{0, 0}, {100, 0}, {50, 30}, R},   {{0, 0}, {100, 0}, {50, -30}, L}, {{0, 0}, {100, 0}, {200, 0}, L},
      {{100, 0}, {0, 0}, {50, 30}, L},   {{0, 0}, {0, 100}, {-20, 50}, R}, {{0, 0}, {0, 100}, {20, 50}, L},
      {{10, 10}, {10, 10}, {50, 50}, L},
  };
  for (const SideCase& c : cases)
    EXPECT_EQ(cursor_side(c.first, c.second, c.cursor), c.side)
        << c.first.x() << "," << c.first.y() << " -> " << c.second.x() << "," << c.second.y() << " at " << c.cursor.x()
        << "," << c.cursor.y();
}

// On a TIN the new point takes the surface's height, 0.0 outside it; without
// a TIN the construction's own height. The name counts up from the points.
TEST(CogoConstructions, HeightAndNameOfTheNewPoint) {
  PlanModel m;
  TinHeightLookup heights(m);
  PointNamer names(m);
  // The point is pushed into the list directly, so touch marks the point list changed. The
  // expected name 42 follows this single point named 41.
  m.points.push_back(m.new_point(QStringLiteral("41"), 0.0, 0.0, 0.0));
  m.touch(ModelList::points);

  // With no TIN triangles yet, the given height 7.5 is kept.
  Point* p = make_new_point(m, heights, names, {5, 5}, 7.5);
  EXPECT_EQ(p->name, QStringLiteral("42"));
  EXPECT_EQ(p->height, 7.5);
  EXPECT_EQ(p->east, 5.0);
  EXPECT_EQ(p->north, 5.0);
  EXPECT_TRUE(p->annotation.isEmpty());

  TinBuilder tin(m.point_store);
  // The corners (0,0,0), (10,0,10) and (10,10,10) give the plane height = east, so (E 8, N 2) must
  // read 8. (50,50) lies outside the triangle and gets 0.0, not 7.5.
  tin.add({0, 0, 0}, {10, 0, 10}, {10, 10, 10});
  m.tin_triangles = tin.triangles;
  m.touch(ModelList::tin_triangles);
  EXPECT_NEAR(new_point_height(m, heights, {8, 2}, 7.5), 8.0, 1e-12);
  EXPECT_EQ(new_point_height(m, heights, {50, 50}, 7.5), 0.0);

  // Created points leave the surface as it was; a height edit of a corner
  // after them is seen, however many queries came between.
  for (int i = 0; i < 20; ++i) {
    // Each new point lies inside the triangle and goes through a real creation, yet still reads 8,
    // so added points do not reshape the surface the lookup reads.
    Point* q = make_new_point(m, heights, names, {8, 2}, 0.0);
    CreatePointCommand(m, q).execute();
    EXPECT_NEAR(q->height, 8.0, 1e-12);
  }
  EditPointHeightCommand(m, tin.points()[1], 30.0).execute();  // the corner at (E 10, N 0)
  // With that corner at 30, the plane through (0,0,0), (10,0,30) and (10,10,10) is height = 3·east
  // - 2·north, which gives 24 - 4 = 20 at (8,2).
  EXPECT_NEAR(new_point_height(m, heights, {8, 2}, 7.5), 20.0, 1e-12);
}
