// The pattern builders: grids, motifs, the stone tile, the reed tuft, the
// landslide smoothing and the node cap.
#include "symbols/area_patterns.h"

#include <gtest/gtest.h>

#include <cmath>

#include "core/plan_model.h"
#include "symbols/pattern_shapes.h"

namespace karvel {
namespace {

Polyline rect(double x0, double y0, double x1, double y1) {
  return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
}

void expect_near(Vec2 got, Vec2 want, const std::string& what, double tol = 1e-9) {
  EXPECT_NEAR(got.x, want.x, tol) << what;
  EXPECT_NEAR(got.y, want.y, tol) << what;
}

TEST(AreaPatterns, TreeGridsOnSmallOutlines) {
  struct Case {
    AreaKind kind;
    Polyline outline;
    std::vector<Vec2> trees;
    double radius;
  };
  const std::vector<Case> cases{
      // Columns 0, 8, 16; the nodes on the north and east sides stay out.
      {AreaKind::forest, rect(0, 0, 16, 24), {{0, 0}, {0, 12}, {8, 6}, {8, 18}}, 1.0},
      {AreaKind::sparse_forest, rect(0, 0, 16, 24), {{0, 0}, {0, 12}, {8, 6}, {8, 18}}, 1.0},
      {AreaKind::garden, rect(0, 0, 12, 12), {{0, 0}, {0, 6}, {6, 0}, {6, 6}}, 0.75},
      {AreaKind::forest_regrowth, rect(0, 0, 12, 12), {{0, 0}, {0, 6}, {6, 3}, {6, 9}}, 0.4},
      {AreaKind::forest, {{0, 0}, {10, 0}, {0, 10}}, {{0, 0}}, 1.0},
  };
  for (const Case& c : cases) {
    const SymbolGeometry g = build_area_pattern(c.kind, c.outline, 1.0);
    EXPECT_EQ(g.trees, c.trees) << area_kind_word(c.kind);
    EXPECT_EQ(g.tree_radius, c.radius) << area_kind_word(c.kind);
    EXPECT_FALSE(g.too_dense);
  }
  // The grid and the radius scale with k.
  const SymbolGeometry half = build_area_pattern(AreaKind::forest, rect(0, 0, 8, 12), 0.5);
  EXPECT_EQ(half.trees, (std::vector<Vec2>{{0, 0}, {0, 6}, {4, 3}, {4, 9}}));
  EXPECT_EQ(half.tree_radius, 0.5);
  // No vertices: nothing, radius 0.
  const SymbolGeometry none = build_area_pattern(AreaKind::forest, {}, 1.0);
  EXPECT_TRUE(none.trees.empty());
  EXPECT_EQ(none.tree_radius, 0.0);
}

// A unit square at (10, 20) holds exactly one node of every grid, its
// south-west corner; the motif there, at k = 2.
TEST(AreaPatterns, MotifOfEveryKindAtOneNode) {
  const Polyline cell = rect(10, 20, 11, 21);
  const double k = 2.0;
  using Segs = std::vector<PatternSegment>;
  struct Case {
    AreaKind kind;
    Segs segments;  // strokes or lines
  };
  const std::vector<Case> cases{
      {AreaKind::sparse_forest, {{{10, 18}, {13, 18}}}},
      {AreaKind::windfall, {{{8.4, 20}, {11.6, 20}}, {{8.4, 20}, {11.6, 23.2}}}},
      {AreaKind::clearcut, {{{8.2, 20}, {11.8, 20}}, {{8.2, 20}, {8.2, 23.2}}}},
      {AreaKind::grass, {{{10, 18.8}, {10, 21.2}}, {{11.6, 18.8}, {11.6, 21.2}}}},
      {AreaKind::tall_grass, {{{10, 18.4}, {10, 21.6}}, {{11.6, 18.4}, {11.6, 21.6}}, {{13.2, 18.4}, {13.2, 21.6}}}},
      {AreaKind::bog, {{{9.2, 20}, {10.8, 20}}, {{7.6, 22}, {12.4, 22}}, {{6, 24}, {14, 24}}}},
      {AreaKind::lawn, {{{10, 20}, {11.2, 22.0784}}, {{10, 20}, {8.8, 22.0784}}}},
  };
  for (const Case& c : cases) {
    const SymbolGeometry g = build_area_pattern(c.kind, cell, k);
    const Segs& got = (c.kind == AreaKind::windfall || c.kind == AreaKind::clearcut) ? g.lines : g.strokes;
    ASSERT_EQ(got.size(), c.segments.size()) << area_kind_word(c.kind);
    for (std::size_t i = 0; i < got.size(); ++i) {
      expect_near(got[i].a, c.segments[i].a, std::string(area_kind_word(c.kind)) + " a" + std::to_string(i));
      expect_near(got[i].b, c.segments[i].b, std::string(area_kind_word(c.kind)) + " b" + std::to_string(i));
    }
  }
  const SymbolGeometry lawn = build_area_pattern(AreaKind::lawn, cell, k);
  ASSERT_EQ(lawn.circles.size(), 2u);
  EXPECT_NEAR(lawn.circles[0].x, 8.6, 1e-12);
  EXPECT_NEAR(lawn.circles[1].x, 11.4, 1e-12);
  EXPECT_EQ(lawn.circles[1].y, 20.0);
  EXPECT_NEAR(lawn.circles[1].radius, 0.2, 1e-12);

  // Bush: the open centre, then for each of -12, 108 and 228 degrees a dot
  // at 1.2 and one at 2.4, filled.
  const SymbolGeometry bush = build_area_pattern(AreaKind::bush, cell, k);
  ASSERT_EQ(bush.circles.size(), 7u);
  EXPECT_FALSE(bush.circles[0].filled);
  EXPECT_NEAR(bush.circles[0].radius, 0.8, 1e-12);
  const double deg[3] = {-12, 108, 228};
  for (int i = 0; i < 3; ++i) {
    const double a = deg[i] * M_PI / 180.0;
    const PatternCircle& inner = bush.circles[1 + 2 * i];
    const PatternCircle& outer = bush.circles[2 + 2 * i];
    EXPECT_NEAR(inner.x, 10 + 2.4 * std::cos(a), 1e-9);
    EXPECT_NEAR(inner.y, 20 + 2.4 * std::sin(a), 1e-9);
    EXPECT_NEAR(inner.radius, 0.6, 1e-12);
    EXPECT_NEAR(outer.x, 10 + 4.8 * std::cos(a), 1e-9);
    EXPECT_NEAR(outer.y, 20 + 4.8 * std::sin(a), 1e-9);
    EXPECT_NEAR(outer.radius, 0.32, 1e-12);
    EXPECT_TRUE(inner.filled && outer.filled);
  }
}

// Columns and odd-column lift of the grids that differ from the forest's,
// read back from each motif's first primitive on a 40 x 40 square.
TEST(AreaPatterns, GridSpacingPerKind) {
  enum Source { strokes, lines, circles, trees };
  struct Case {
    AreaKind kind;
    Source source;
    std::size_t per_node;  // primitives of that list per node
    Vec2 offset;           // of the first primitive's start from its node
    std::vector<double> xs;
    double first_odd_y;
  };
  const double lawn = 10.0 / 1.5;
  const std::vector<Case> cases{
      {AreaKind::grass, strokes, 2, {0, -0.6}, {0, 6, 12, 18, 24, 30, 36}, 6},
      {AreaKind::tall_grass, strokes, 3, {0, -0.8}, {0, 6, 12, 18, 24, 30, 36}, 6},
      {AreaKind::windfall, lines, 2, {-0.8, 0}, {0, 8, 16, 24, 32}, 4},
      {AreaKind::clearcut, lines, 2, {-0.9, 0}, {0, 8, 16, 24, 32}, 4},
      {AreaKind::bog, strokes, 3, {-0.4, 0}, {0, 10, 20, 30}, 5},
      {AreaKind::bush, circles, 7, {0, 0}, {0, 10, 20, 30}, 5},
      {AreaKind::lawn, strokes, 2, {0, 0}, {0, lawn, 2 * lawn, 3 * lawn, 4 * lawn, 5 * lawn}, 5},
      {AreaKind::garden, trees, 1, {0, 0}, {0, 6, 12, 18, 24, 30, 36}, 0},
      {AreaKind::forest_regrowth, trees, 1, {0, 0}, {0, 6, 12, 18, 24, 30, 36}, 3},
  };
  for (const Case& c : cases) {
    const SymbolGeometry g = build_area_pattern(c.kind, rect(0, 0, 40, 40), 1.0);
    std::vector<Vec2> starts;
    if (c.source == strokes)
      for (const PatternSegment& s : g.strokes) starts.push_back(s.a);
    if (c.source == lines)
      for (const PatternSegment& s : g.lines) starts.push_back(s.a);
    if (c.source == circles)
      for (const PatternCircle& s : g.circles) starts.push_back({s.x, s.y});
    if (c.source == trees) starts = g.trees;
    std::vector<double> xs;
    double first_odd = -1;
    for (std::size_t i = 0; i < starts.size(); i += c.per_node) {
      const Vec2 node{starts[i].x - c.offset.x, starts[i].y - c.offset.y};
      if (xs.empty() || std::abs(xs.back() - node.x) > 1e-9) xs.push_back(node.x);
      if (xs.size() == 2 && first_odd < 0) first_odd = node.y;
    }
    ASSERT_EQ(xs.size(), c.xs.size()) << area_kind_word(c.kind);
    for (std::size_t i = 0; i < xs.size(); ++i) EXPECT_NEAR(xs[i], c.xs[i], 1e-9) << area_kind_word(c.kind);
    EXPECT_NEAR(first_odd, c.first_odd_y, 1e-9) << area_kind_word(c.kind);
  }
}

TEST(AreaPatterns, StoneTileAndItsMirror) {
  constexpr double kTile[12][6] = {
      {1.598, 0.0, 2.324, 1.406, 1.336, 1.56},       {1.582, 2.266, 0.316, 3.216, 0.0, 2.266},
      {2.294, 2.492, 3.78, 1.952, 3.808, 2.95},      {4.786, 4.824, 5.664, 4.346, 5.942, 5.902},
      {4.96, 6.37, 5.546, 7.18, 4.038, 7.654},       {6.064, 6.64, 7.484, 7.336, 6.782, 8.048},
      {11.818, 5.708, 13.226, 6.428, 11.668, 6.698}, {13.328, 5.686, 14.27, 4.416, 14.278, 5.996},
      {13.758, 6.952, 15.328, 7.146, 14.898, 8.048}, {8.604, 3.544, 9.046, 2.026, 7.782, 2.974},
      {9.632, 0.002, 9.65, 1.584, 10.584, 0.308},    {10.366, 1.804, 11.468, 2.936, 9.906, 2.692}};
  // Exactly one tile, in the third column from the west: unmirrored.
  const SymbolGeometry one = build_area_pattern(AreaKind::stone, rect(0, 0, 16.5, 8.9), 1.0);
  ASSERT_EQ(one.triangles.size(), 12u);
  for (int t = 0; t < 12; ++t)
    for (int v = 0; v < 3; ++v)
      expect_near(one.triangles[t][v], {kTile[t][2 * v] / 15.328 * 16.5, kTile[t][2 * v + 1] / 8.048 * 8.9},
                  "tile " + std::to_string(t), 1e-9);
  // Columns start two tiles west of the box, so the one at its west side
  // is even; the next one is odd: lifted half a tile and mirrored. Its
  // tile at (8.25, 2.225) lies whole inside this box at k = 0.5.
  const double k = 0.5;
  const SymbolGeometry many = build_area_pattern(AreaKind::stone, rect(0, 0, 33, 17.8), k);
  auto mirrored = [&](int t, int v) {
    return Vec2{8.25 + (15.328 - kTile[t][2 * v]) / 15.328 * 8.25, 2.225 + kTile[t][2 * v + 1] / 8.048 * 4.45};
  };
  auto same = [](Vec2 a, Vec2 b) { return std::abs(a.x - b.x) < 1e-9 && std::abs(a.y - b.y) < 1e-9; };
  std::size_t at = many.triangles.size();
  for (std::size_t i = 0; i < many.triangles.size(); ++i)
    if (same(many.triangles[i][0], mirrored(0, 0))) at = i;
  ASSERT_LE(at + 12, many.triangles.size());
  for (int t = 0; t < 12; ++t)
    for (int v = 0; v < 3; ++v)
      expect_near(many.triangles[at + t][v], mirrored(t, v), "mirrored " + std::to_string(t), 1e-9);
}

TEST(AreaPatterns, ReedTuftTurnsNorthAboutItsCentre) {
  const ReedTuft tuft{Polyline(kReedBlade1.begin(), kReedBlade1.end()),
                      Polyline(kReedBlade2.begin(), kReedBlade2.end()),
                      Polyline(kReedBlade3.begin(), kReedBlade3.end())};
  const double k = 2.0;
  const SymbolGeometry g = build_area_pattern(AreaKind::reed, rect(10, 20, 11, 21), k, tuft);
  ASSERT_EQ(g.reed_tufts, (std::vector<Vec2>{{10, 20}}));
  const double cx = 0.8435, cy = 0.8425;  // the middle of the tuft's box
  for (std::size_t b = 0; b < 3; ++b) {
    const Polyline placed = reed_polygon(g, 0, b);
    ASSERT_EQ(placed.size(), tuft[b].size());
    for (std::size_t i = 0; i < tuft[b].size(); ++i)
      expect_near(placed[i], {10 - (tuft[b][i].y - cy) * k, 20 + (tuft[b][i].x - cx) * k}, "blade");
  }
  // The middle blade's tip (the file's largest x) points north.
  EXPECT_NEAR(reed_polygon(g, 0, 0)[6].y, 20 + (1.687 - cx) * k, 1e-12);
  // Tufts on the grass grid, in walk order.
  const SymbolGeometry field = build_area_pattern(AreaKind::reed, rect(0, 0, 12, 12), 1.0, tuft);
  EXPECT_EQ(field.reed_tufts, (std::vector<Vec2>{{0, 0}, {6, 6}}));
  // Without a tuft the area shows its outline only.
  EXPECT_TRUE(build_area_pattern(AreaKind::reed, rect(0, 0, 40, 40), 1.0).reed_tufts.empty());
}

TEST(AreaPatterns, LandslideSmoothing) {
  const Polyline square = rect(0, 0, 10, 10);
  const Polyline s = smooth_landslide_outline(square);
  ASSERT_EQ(s.size(), 26u);
  EXPECT_EQ(s[0], (Vec2{0, 0}));
  expect_near(s[8], {10, 0}, "9th");
  expect_near(s[24], {0, 10}, "25th");
  EXPECT_EQ(s[25], (Vec2{0, 0}));
  // The first side bows slightly south: one-sided tangent at P0.
  EXPECT_NEAR(s[1].x, 0.635, 0.001);
  EXPECT_NEAR(s[1].y, -0.034, 0.001);
  // An outline that repeats its first point gets no extra one.
  Polyline closed = square;
  closed.push_back(square.front());
  EXPECT_EQ(smooth_landslide_outline(closed).size(), 1 + 8 * 4u);
  // Fewer than three points come back as they are; k plays no part.
  const Polyline two{{0, 0}, {1, 1}};
  EXPECT_EQ(smooth_landslide_outline(two), two);
  EXPECT_EQ(build_area_pattern(AreaKind::landslide, square, 0.001).smooth_contour, s);
}

TEST(AreaPatterns, MinimumRadius) {
  struct Case {
    double radius, ppm;
    bool valid;
    double want;
  };
  for (const Case& c : std::vector<Case>{{0.001, 100, true, 0.01},
                                         {0.5, 100, true, 0.5},
                                         {0.01, 100, true, 0.01},
                                         {0.5, 100, false, 0.0},
                                         {0.0, 100, true, 0.0},
                                         {-1.0, 100, true, 0.0},
                                         {NAN, 100, true, 0.0},
                                         {0.5, 0.0, true, 1e9}})
    EXPECT_DOUBLE_EQ(ensure_min_radius(c.radius, c.ppm, c.valid), c.want) << c.radius << " at " << c.ppm;
}

TEST(AreaPatterns, ScaleFactorFromTheSurveyScaleText) {
  PlanModel model;
  struct Case {
    const char* text;
    double k;
  };
  for (const Case& c : std::vector<Case>{{"1000", 1.0},
                                         {"500", 0.5},
                                         {"2000", 2.0},
                                         {"0.5", 0.001},
                                         {"0", 1.0},
                                         {"-5", 1.0},
                                         {"nan", 1.0},
                                         {"inf", 1.0},
                                         {"abc", 1.0}}) {
    model.survey_scale = QString::fromLatin1(c.text);
    EXPECT_DOUBLE_EQ(model.scale_factor(), c.k) << c.text;
  }
}

// A tiny scale over a large area would lay out billions of nodes: every
// grid-walked kind and the stone tile leave their pattern empty and say so.
TEST(AreaPatterns, NodeCapLeavesOutlineOnly) {
  const Polyline km = rect(0, 0, 1000, 1000);
  const ReedTuft tuft{Polyline(kReedBlade1.begin(), kReedBlade1.end()),
                      Polyline(kReedBlade2.begin(), kReedBlade2.end()),
                      Polyline(kReedBlade3.begin(), kReedBlade3.end())};
  for (int i = 0; i < kAreaKindCount; ++i) {
    const AreaKind kind = static_cast<AreaKind>(i);
    if (!has_pattern_builder(kind) || kind == AreaKind::landslide) continue;
    for (double k : {0.001, 0.0, -1.0, double(NAN), double(INFINITY)}) {
      const SymbolGeometry g = build_area_pattern(kind, km, k, tuft);
      EXPECT_TRUE(g.too_dense) << area_kind_word(kind) << " at " << k;
      EXPECT_TRUE(g.trees.empty() && g.strokes.empty() && g.lines.empty() && g.reed_tufts.empty() &&
                  g.circles.empty() && g.triangles.empty())
          << area_kind_word(kind);
    }
    // The same kind on a small area at that scale still has its pattern.
    const SymbolGeometry small = build_area_pattern(kind, rect(0, 0, 1, 1), 0.001, tuft);
    EXPECT_FALSE(small.too_dense) << area_kind_word(kind);
    EXPECT_FALSE(small.trees.empty() && small.strokes.empty() && small.lines.empty() && small.reed_tufts.empty() &&
                 small.circles.empty() && small.triangles.empty())
        << area_kind_word(kind);
  }
  // The landslide lays out no grid.
  EXPECT_FALSE(build_area_pattern(AreaKind::landslide, km, 0.001).too_dense);
  // Gravel and boulders at that scale: counted, not walked.
  EXPECT_FALSE(StaggeredGrid(GridBox::of(km), gravel_grid(0.001)).walkable());
  EXPECT_FALSE(StaggeredGrid(GridBox::of(km), boulder_grid(0.001)).walkable());
  EXPECT_TRUE(StaggeredGrid(GridBox::of(km), gravel_grid(1.0)).walkable());
}

TEST(AreaPatterns, GravelTriangleAndTurns) {
  const std::array<Vec2, 3> t = gravel_triangle(2.0);
  const double h = 1.24844 * 2.0;
  expect_near(t[0], {-0.8, -h / 2}, "base west", 1e-4);
  expect_near(t[1], {0.8, -h / 2}, "base east", 1e-4);
  expect_near(t[2], {0, h / 2}, "apex", 1e-4);
  // A negative turn is clockwise on the map: the apex leans east.
  const Polyline turned = place_turned(Polyline(t.begin(), t.end()), kGravelTurnDeg, {100, 200});
  EXPECT_GT(turned[2].x, 100.0);
  expect_near(turned[2], {100 + h / 2 * std::sin(25 * M_PI / 180), 200 + h / 2 * std::cos(25 * M_PI / 180)}, "turned",
              1e-4);
  // The boulder is centred on the middle of its own box.
  const Polyline b = centred_boulder(Polyline(kBoulderOutline.begin(), kBoulderOutline.end()), 2.0);
  const GridBox box = GridBox::of(b);
  EXPECT_NEAR(box.min_x + box.max_x, 0.0, 1e-12);
  EXPECT_NEAR(box.max_y - box.min_y, 1.6457 * 2, 1e-12);
}

}  // namespace
}  // namespace karvel
