// Picking an area of one kind under a click: the 8 px edge test over all
// areas first, then containment in list order; and the even-odd rule both
// the pickers and the talus walk use.
#include "symbols/area_pickers.h"

#include <gtest/gtest.h>

#include <QRandomGenerator>
#include <cmath>

#include "core/plan_model.h"
#include "surface/surface_fixtures.h"
#include "symbols/outline_parity.h"

using namespace karvel;
using karvel::testing::add_point;

namespace {

// One pixel per metre, screen y growing southward: a click at screen (x, y)
// lies at world (x, -y).
const PickView kView{1.0, 0.0, 0.0, 0.0, 0.0};

AreaClick click_at(double east, double north) {
  return {{east, -north}, Vec2{east, north}};
}

struct Fixture {
  PlanModel model;
  std::vector<AreaSymbol> areas;
  void add(const std::vector<Vec2>& corners) {
    AreaSymbol a;
    for (const Vec2& c : corners) a.contour.push_back(add_point(model, QString::number(model.points.size()), c.x, c.y));
    areas.push_back(std::move(a));
  }
};

std::vector<Vec2> square(double x0, double y0, double side) {
  return {{x0, y0}, {x0 + side, y0}, {x0 + side, y0 + side}, {x0, y0 + side}};
}

}  // namespace

TEST(AreaPickers, EdgeTestThenContainmentWithTheirTies) {
  struct Case {
    const char* what;
    std::vector<std::vector<Vec2>> outlines;
    Vec2 click;
    std::optional<std::size_t> edge_vertices;
    std::optional<std::size_t> picked;
  };
  const Case cases[] = {
      {"8.0 px outside an edge picks", {square(0, 0, 100)}, {108.0, 50}, 2, 0},
      {"just over 8 px outside picks nothing", {square(0, 0, 100)}, {108.001, 50}, 2, std::nullopt},
      {"inside area 0, near the edge of area 1", {square(0, 0, 100), square(60, 40, 20)}, {55, 50}, 2, 1},
      {"equal distances: the earlier area", {square(0, 0, 10), square(20, 0, 10)}, {15, 5}, 2, 0},
      {"equal distances, other order", {square(20, 0, 10), square(0, 0, 10)}, {15, 5}, 2, 0},
      {"nested, outer first", {square(0, 0, 100), square(30, 30, 40)}, {50, 50}, 2, 0},
      {"nested, inner first", {square(30, 30, 40), square(0, 0, 100)}, {50, 50}, 2, 0},
      {"the closing edge counts", {{{0, 0}, {100, 0}, {100, 100}}}, {45, 52}, 2, 0},
      {"a two-point outline takes part in the forest edge test", {{{0, 0}, {100, 0}}}, {50, 5}, 2, 0},
      {"but not in the lawn edge test", {{{0, 0}, {100, 0}}}, {50, 5}, 3, std::nullopt},
      {"nor in containment", {{{0, 0}, {100, 0}}}, {50, 0}, std::nullopt, std::nullopt},
      {"landslide: 2 px outside picks nothing", {square(0, 0, 100)}, {102, 50}, std::nullopt, std::nullopt},
      {"landslide: inside picks", {square(0, 0, 100)}, {50, 50}, std::nullopt, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Fixture f;
    for (const auto& o : c.outlines) f.add(o);
    EXPECT_EQ(pick_area(f.areas, c.edge_vertices, kView, click_at(c.click.x, c.click.y)), c.picked);
  }
}

TEST(AreaPickers, KindsKeepTheirEdgeTestsAndNothingIsPickedWithoutAWorldPosition) {
  EXPECT_EQ(area_edge_test_vertices(AreaKind::forest), std::optional<std::size_t>(2));
  EXPECT_EQ(area_edge_test_vertices(AreaKind::bush), std::optional<std::size_t>(2));
  EXPECT_EQ(area_edge_test_vertices(AreaKind::talus), std::optional<std::size_t>(3));
  EXPECT_EQ(area_edge_test_vertices(AreaKind::landslide), std::nullopt);
  Fixture f;
  f.add(square(0, 0, 100));
  // Without survey points the canvas gives no world position: inside counts for nothing.
  EXPECT_EQ(pick_area(f.areas, 2, kView, AreaClick{{50, -50}, std::nullopt}), std::nullopt);
  // ... but an edge within 8 px still picks.
  EXPECT_EQ(pick_area(f.areas, 2, kView, AreaClick{{50, -3}, std::nullopt}), std::optional<std::size_t>(0));
  EXPECT_EQ(pick_area(f.model, AreaKind::grass, kView, click_at(50, 50)), std::nullopt);  // empty list
}

TEST(OutlineParity, VerticesOnTheClickNorthAndEdgesFollowTheRule) {
  // A diamond and a comb whose teeth have vertices at the click's north.
  const std::vector<Vec2> diamond{{0, 0}, {10, 10}, {0, 20}, {-10, 10}};
  const std::vector<Vec2> comb{{0, 0}, {30, 0}, {30, 10}, {20, 10}, {20, 5}, {10, 5}, {10, 10}, {0, 10}};
  struct Case {
    const char* what;
    const std::vector<Vec2>* outline;
    Vec2 p;
    bool inside;
  };
  const Case cases[] = {
      {"centre", &diamond, {0, 10}, true},
      // At a vertex's north only a strictly greater north counts as north:
      // the answer is that of a click a little further north.
      {"west of the east vertex's north", &diamond, {9.5, 10}, true},
      {"east of the east vertex", &diamond, {10.5, 10}, false},
      {"on the north vertex's north", &diamond, {0, 20}, false},
      {"on the south vertex's north", &diamond, {0, 0}, true},
      {"south of everything", &diamond, {0, -0.001}, false},
      {"in the comb's gap", &comb, {15, 7}, false},
      {"in a tooth", &comb, {5, 7}, true},
      {"at the teeth's inner north, in the gap", &comb, {15, 5}, false},
      {"at the teeth's inner north, in a tooth", &comb, {25, 5}, true},
      {"on the west side", &comb, {0, 3}, true},
      {"on the east side", &comb, {30, 3}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(outline_contains(*c.outline, c.p), c.inside);
    EXPECT_EQ(OutlineParity(*c.outline).contains(c.p), c.inside);
  }
}

TEST(OutlineParity, TheBandedTestAnswersAsTheScanOverAStarOfManyVertices) {
  QRandomGenerator random(42);
  std::vector<Vec2> star;
  for (int i = 0; i < 400; ++i) {
    const double angle = 2 * M_PI * i / 400.0;
    const double r = (i % 2 ? 20.0 : 100.0) * (0.6 + 0.4 * random.generateDouble());
    star.push_back({r * std::cos(angle), r * std::sin(angle)});
  }
  const OutlineParity banded(star);
  int inside = 0;
  for (int i = 0; i < 20000; ++i) {
    Vec2 p{-110 + 220 * random.generateDouble(), -110 + 220 * random.generateDouble()};
    // Some positions exactly at a vertex's north.
    if (i % 10 == 0) p.y = star[static_cast<std::size_t>(i / 10 % 400)].y;
    const bool expected = outline_contains(star, p);
    inside += expected;
    ASSERT_EQ(banded.contains(p), expected) << p.x << " " << p.y;
  }
  EXPECT_GT(inside, 1000);
}
