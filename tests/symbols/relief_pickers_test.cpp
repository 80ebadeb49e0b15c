// Picking a relief symbol under a click: a band that holds the click first,
// then the nearest edge, stroke or dot within the kind's tolerance.
#include "symbols/relief_pickers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/plan_model.h"
#include "surface/surface_fixtures.h"

using namespace karvel;
using karvel::testing::add_point;

namespace {

// One pixel per metre, screen y growing southward: world (e, n) lies at
// screen (e, -n).
const PickView kView{1.0, 0.0, 0.0, 0.0, 0.0};
// Two pixels per metre, for what must scale with the view.
const PickView kView2{2.0, 0.0, 0.0, 0.0, 0.0};

// Edge positions in world metres; Fixture::add turns each into a model point, and the defaults let
// a case give only the two edges in braces.
struct SymbolSpec {
  std::vector<Vec2> upper, lower;
  std::vector<HachureStroke> strokes = {};
  std::vector<FortifiedCircle> circles = {};
};

// A band from east 0 to `width` between north `top` and `top - depth`.
SymbolSpec band(double x0, double width, double top, double depth) {
  // Both edges run west to east. For example, band(0, 100, 0, 50) spans east 0 to 100, between
  // north 0 and north -50.
  return {{{x0, top}, {x0 + width, top}}, {{x0, top - depth}, {x0 + width, top - depth}}};
}

SymbolSpec with_stroke(SymbolSpec s, HachureStroke stroke) {
  s.strokes.push_back(stroke);
  return s;
}

SymbolSpec with_circle(SymbolSpec s, FortifiedCircle c) {
  s.circles.push_back(c);
  return s;
}

// Owns the PlanModel whose points the ReliefSymbol edges point at, so the symbols are only valid
// while their Fixture lives.
struct Fixture {
  PlanModel model;
  std::vector<ReliefSymbol> symbols;
  std::vector<Point*> edge(const std::vector<Vec2>& positions) {
    std::vector<Point*> out;
    // Each point is named by the model's current point count, which keeps names distinct across
    // both edges and every symbol of one fixture.
    for (const Vec2& p : positions) out.push_back(add_point(model, QString::number(model.points.size()), p.x, p.y));
    return out;
  }
  void add(const SymbolSpec& s) { symbols.push_back({edge(s.upper), edge(s.lower), s.strokes, s.circles}); }
};

// Maps a world position to its screen position under kView only: y flips sign, with no scaling.
Vec2 click_at(double east, double north) {
  return {east, -north};
}

}  // namespace

TEST(ReliefPickers, BandsFirstThenTheNearestWithinTheKindsTolerance) {
  const ReliefPickRule cliff = relief_pick_rule(ReliefKind::cliff);
  const ReliefPickRule rock = relief_pick_rule(ReliefKind::rock);
  const ReliefPickRule slope = relief_pick_rule(ReliefKind::slope);
  const ReliefPickRule fortified = relief_pick_rule(ReliefKind::slope_fortified);
  struct Case {
    const char* what;
    ReliefPickRule rule;
    std::vector<SymbolSpec> symbols;
    Vec2 click;  // world
    std::optional<std::size_t> picked;
    PickView view = kView;
  };
  // A stroke through (50, -25), inside the bands below, on a slope whose own
  // band lies far away.
  const SymbolSpec far_with_near_stroke = with_stroke(band(500, 100, 0, 50), {50, -25, 60, -25});
  // The tolerances these cases pin down are 30 px for the cliff, 48 px for rock, and 64 px for the
  // slope and fortified slope, each counted inclusively. For example, a slope stroke on east 5
  // with a click at east 69 gives 64 px, which picks it, while 69.5 picks nothing. The expected
  // index counts symbols in list order.
  const Case cases[] = {
      {"two bands hold the click: the earlier, though another slope's stroke lies on it",
       slope,
       {far_with_near_stroke, band(0, 100, 0, 50), band(40, 100, 0, 50)},
       {50, -25},
       1},
      {"the fortified slope follows the slope's rule",
       fortified,
       {far_with_near_stroke, band(0, 100, 0, 50)},
       {50, -25},
       1},
      {"rock bands win too", rock, {far_with_near_stroke, band(0, 100, 0, 50)}, {50, -25}, 1},
      {"the cliff has no band: 50 px from every edge of a wide cliff",
       cliff,
       {band(0, 200, 0, 100)},
       {100, -50},
       std::nullopt},
      {"the cliff has no band: the nearer stroke wins",
       cliff,
       {band(0, 200, 0, 100), far_with_near_stroke},
       {50, -25},
       1},
      {"cliff: 30 px from the upper edge", cliff, {band(0, 200, 0, 100)}, {100, 30}, 0},
      {"cliff: 30.5 px", cliff, {band(0, 200, 0, 100)}, {100, 30.5}, std::nullopt},
      {"slope: 64 px from a stroke", slope, {with_stroke(band(0, 10, 0, 10), {5, -10, 5, -100})}, {69, -100}, 0},
      {"slope: 64.5 px from a stroke",
       slope,
       {with_stroke(band(0, 10, 0, 10), {5, -10, 5, -100})},
       {69.5, -100},
       std::nullopt},
      {"rock: 48 px from the lower edge", rock, {band(0, 100, 0, 10)}, {50, -58}, 0},
      {"rock: 48.5 px", rock, {band(0, 100, 0, 10)}, {50, -58.5}, std::nullopt},
      {"rock: 64 px, within a slope's reach, is beyond the rock's",
       rock,
       {band(0, 100, 0, 10)},
       {50, -74},
       std::nullopt},
      {"equal distances: the earlier symbol", cliff, {band(0, 100, 0, 10), band(0, 100, 20, 10)}, {50, 5}, 0},
      {"a dot that holds the click measures 0, nearer than an edge 3 px off",
       fortified,
       {band(0, 100, 0, 10), with_circle(band(500, 100, 0, 10), {50, 6, 4})},
       {50, 3},
       1},
      {"the dot's radius scales with the view (10 px at 2 px/m; an edge 2 px off)",
       fortified,
       {band(0, 100, 0, 10), with_circle(band(500, 100, 0, 10), {50, 5, 5})},
       {50, 1},
       1,
       kView2},
      {"a dot 64 px beyond its radius", fortified, {with_circle(band(500, 100, 0, 10), {0, 0, 6})}, {70, 0}, 0},
      {"a dot 64.5 px beyond its radius",
       fortified,
       {with_circle(band(500, 100, 0, 10), {0, 0, 6})},
       {70.5, 0},
       std::nullopt},
      {"the rock measures no dots", rock, {with_circle(band(500, 100, 0, 10), {0, 0, 6})}, {3, 0}, std::nullopt},
      {"an edge of one point has no band", slope, {{{{0, 0}}, {{0, -100}, {100, -100}}}}, {20, -30}, std::nullopt},
      {"an edge of one point has no segment either",
       cliff,
       {{{{0, 0}}, {{0, -100}, {100, -100}}}},
       {0, 10},
       std::nullopt},
      {"a zero-length segment counts as its point", cliff, {{{{0, 0}, {0, 0}}, {{200, 0}, {300, 0}}}}, {0, 30}, 0},
      {"empty list", slope, {}, {0, 0}, std::nullopt},
  };
  // Each case builds a fresh Fixture, so its symbols and point names do not carry over from
  // earlier cases.
  for (const Case& c : cases) {
    Fixture f;
    for (const SymbolSpec& s : c.symbols) f.add(s);
    // Converts the world click to screen pixels with the case's own scale and the y flip. Under
    // kView2, world (50, 1) becomes (100, -2). The dot at north 5 with radius 5 sits at screen y
    // -10 with a 10 px radius, so the click is 8 px from its centre and counts as inside. The
    // band's upper edge at screen y 0 is 2 px away.
    const Vec2 click{c.click.x * c.view.scale, -c.click.y * c.view.scale};
    EXPECT_EQ(pick_relief(f.symbols, c.rule, c.view, click), c.picked) << c.what;
  }
}

TEST(ReliefPickers, TheBandRunsAlongTheUpperEdgeAndBackAlongTheLower) {
  // A bent band: upper edge over the top, lower edge under it, both from west
  // to east. Joined the wrong way round (both edges in the order picked) the
  // ring would cross itself and leave the middle outside.
  Fixture f;
  // The upper edge peaks at north 10 and the lower edge rises to -10, both at east 50. A ring that
  // follows the upper edge west to east and then the lower edge east to west holds (50, 0) and
  // (10, -5). It excludes (50, 12) above the peak, (50, -12) below the lower edge's middle, and
  // (101, -5) past the east end.
  f.add({{{0, 0}, {50, 10}, {100, 0}}, {{0, -20}, {50, -10}, {100, -20}}});
  const PickView v = kView;
  EXPECT_TRUE(relief_band_contains(f.symbols[0], v, click_at(50, 0)));
  EXPECT_TRUE(relief_band_contains(f.symbols[0], v, click_at(10, -5)));
  EXPECT_FALSE(relief_band_contains(f.symbols[0], v, click_at(50, 12)));
  EXPECT_FALSE(relief_band_contains(f.symbols[0], v, click_at(50, -12)));
  EXPECT_FALSE(relief_band_contains(f.symbols[0], v, click_at(101, -5)));
}

TEST(ReliefPickers, TheOwnEdgeBoxSkipsPositionsThatAreNotNumbers) {
  Fixture f;
  // The NaN in the first symbol and the infinity in the second are skipped. The finite positions
  // that remain are (10, 20), (30, 5), (-4, 7) and (12, 40), which give east -4 to 30 and north 5
  // to 40.
  f.add({{{10, 20}, {30, 5}}, {{std::nan(""), 1000}, {-4, 7}}});
  f.add({{{std::numeric_limits<double>::infinity(), 0}}, {{12, 40}}});
  const std::optional<ReliefEdgeBox> box = relief_edge_box(f.symbols);
  ASSERT_TRUE(box);
  EXPECT_EQ(box->min_east, -4.0);
  EXPECT_EQ(box->max_east, 30.0);
  EXPECT_EQ(box->min_north, 5.0);
  EXPECT_EQ(box->max_north, 40.0);

  Fixture unreadable;
  // Neither a symbol whose only position is NaN nor an empty list has any finite position, so both
  // yield no box.
  unreadable.add({{{std::nan(""), 0}}, {}});
  EXPECT_FALSE(relief_edge_box(unreadable.symbols));
  EXPECT_FALSE(relief_edge_box({}));
}
