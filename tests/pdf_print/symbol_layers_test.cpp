#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QSaveFile>
#include <cmath>
#include <map>

#include "pdf_print/pdf_page_canvas.h"
#include "pdf_print/pdf_symbol_layers.h"
#include "print_fixtures.h"
#include "symbols/area_patterns.h"
#include "symbols/pattern_shapes.h"

namespace karvel {
namespace {

constexpr double kMm = PT_PER_MM;

QColor rgb(int r, int g, int b) {
  return QColor::fromRgbF(r / 255.0, g / 255.0, b / 255.0);
}

// The symbol step of one page at a print scale; 1 m is 1000 / scale mm on
// paper unless a mapping is given.
struct Symbols : ::testing::Test {
  PlanModel model;
  PageRecorder page;
  testing::ProgramFolder program;

  PageMap map_at(double scale) const { return {0, 0, 0, 0, 1000.0 / scale * kMm}; }

  void render(double scale = 1000, std::optional<PageMap> map = std::nullopt) {
    model.touch_all();
    const PrintInput input{model, {}, Language::ru, 2};
    const auto plan = prepare_symbol_layers(input, scale);
    draw_symbol_layers(page, *plan, map ? *map : map_at(scale), WorldWindow{});
  }
  std::vector<Point*> ring(std::initializer_list<std::pair<double, double>> pts) {
    std::vector<Point*> out;
    for (auto [e, n] : pts) out.push_back(model.new_point(QStringLiteral("s"), n, e, 0.0));
    return out;
  }
  AreaSymbol& rect(AreaKind kind, double e0, double n0, double e1, double n1) {
    model.areas(kind).push_back({ring({{e0, n0}, {e1, n0}, {e1, n1}, {e0, n1}}), {}});
    return model.areas(kind).back();
  }
  ReliefSymbol& relief(ReliefKind kind, double e0, double n0, std::size_t lower_points = 2) {
    ReliefSymbol s;
    s.upper = ring({{e0, n0 + 10}, {e0 + 10, n0 + 10}});
    s.lower = lower_points == 2 ? ring({{e0, n0}, {e0 + 10, n0}}) : ring({{e0, n0}});
    s.strokes = {{e0 + 5, n0 + 10, e0 + 5, n0 + 5}};
    model.relief(kind).push_back(s);
    return model.relief(kind).back();
  }
  std::vector<const RecordedOp*> ops(RecordedOp::Kind kind, bool filled) const {
    std::vector<const RecordedOp*> out;
    for (const RecordedOp* op : page.of_kind(kind))
      if (op->fill == filled) out.push_back(op);
    return out;
  }
};

TEST_F(Symbols, PatternSizesKeepTheirPaperSizeWithTheirMinimums) {
  // Each kind alone at 1:1000 (1 m = 1 mm, k = 1), then on a page mapped
  // far smaller than its scale, where the minimums take over.
  struct Row {
    AreaKind kind;
    RecordedOp::Kind op;
    bool filled;
    double at_scale_pt;  // the first such element
    double minimum_pt;
  };
  const Row rows[] = {
      {AreaKind::forest, RecordedOp::circle, false, 1.0 * kMm, 1.0},
      {AreaKind::sparse_forest, RecordedOp::circle, false, 1.0 * kMm, 1.0},
      {AreaKind::forest_regrowth, RecordedOp::circle, false, 0.4 * kMm, 0.5},
      {AreaKind::garden, RecordedOp::circle, false, 0.75 * kMm, 1.0},
      {AreaKind::lawn, RecordedOp::circle, false, 0.5, 0.5},  // 0.1 mm is below the minimum already
      {AreaKind::bush, RecordedOp::circle, false, 0.4 * kMm, 0.5},
      {AreaKind::bush, RecordedOp::circle, true, 0.3 * kMm, 0.375},  // 0.75 of the printed centre
      {AreaKind::grass, RecordedOp::line, false, 0.6 * kMm, 1.0},    // half the stroke's height
      {AreaKind::tall_grass, RecordedOp::line, false, 0.8 * kMm, 1.0},
  };
  for (const Row& row : rows) {
    for (bool shrunk : {false, true}) {
      model.area_lists = {};
      rect(row.kind, 0, 0, 30, 30);
      page.ops.clear();
      render(1000, shrunk ? std::optional<PageMap>(PageMap{0, 0, 0, 0, 0.01}) : std::nullopt);
      std::vector<const RecordedOp*> found;
      for (const RecordedOp* op : ops(row.op, row.filled))
        if (op->pen.dash.empty()) found.push_back(op);  // the pattern, not the dashed outline
      ASSERT_FALSE(found.empty()) << area_kind_word(row.kind);
      const RecordedOp& first = *found.front();
      const double size = row.op == RecordedOp::circle ? first.radius : (first.pts[1].y() - first.pts[0].y()) / 2;
      EXPECT_NEAR(size, shrunk ? row.minimum_pt : row.at_scale_pt, 1e-6) << area_kind_word(row.kind) << shrunk;
    }
  }
}

TEST_F(Symbols, OutlinesAreDashedEdgeByEdgeInTheirKindsColours) {
  testing::ProgramFolder patterns;  // both pattern files beside the program
  patterns.with_patterns();
  struct Row {
    AreaKind kind;
    QColor colour;
    std::vector<double> dash;
  };
  const std::vector<double> d32{3, 2};
  const Row rows[] = {
      {AreaKind::forest, Qt::black, d32},
      {AreaKind::bog, QColor::fromRgbF(0, 0.5, 0), d32},
      {AreaKind::reed, Qt::black, d32},
      {AreaKind::windfall, Qt::black, d32},
      {AreaKind::stone, Qt::black, d32},
      {AreaKind::gravel, rgb(139, 69, 19), d32},  // the DXF's gravel is (120, 72, 0)
      {AreaKind::boulder, rgb(120, 72, 0), d32},
      {AreaKind::talus, rgb(139, 69, 19), {1.415, 1.415}},  // 2.83k points at k = 0.5
  };
  for (const Row& row : rows) {
    model.area_lists = {};
    AreaSymbol& a = rect(row.kind, 0, 0, 40, 24);
    if (row.kind == AreaKind::talus) a.circles = {{10, 10, 1.0}};
    page.ops.clear();
    render(500);
    std::vector<const RecordedOp*> outline;
    for (const RecordedOp* op : page.of_kind(RecordedOp::line))
      if (!op->pen.dash.empty()) outline.push_back(op);
    const QPointF corners[] = {{0, 0}, {80 * kMm, 0}, {80 * kMm, 48 * kMm}, {0, 48 * kMm}};
    ASSERT_EQ(outline.size(), 4u) << area_kind_word(row.kind);
    for (std::size_t i = 0; i < 4; ++i) {
      const RecordedOp& op = *outline[i];
      EXPECT_LT(testing::distance(op.pts[0], corners[i]), 1e-9) << area_kind_word(row.kind) << i;
      EXPECT_LT(testing::distance(op.pts[1], corners[(i + 1) % 4]), 1e-9) << area_kind_word(row.kind) << i;
      EXPECT_EQ(op.pen.stroke, row.colour) << area_kind_word(row.kind);
      EXPECT_NEAR(op.pen.width, 0.1 * kMm, 1e-12);
      ASSERT_EQ(op.pen.dash.size(), 2u);
      EXPECT_NEAR(op.pen.dash[0], row.dash[0], 1e-12) << area_kind_word(row.kind);
      EXPECT_NEAR(op.pen.dash[1], row.dash[1], 1e-12) << area_kind_word(row.kind);
    }
    // Every pattern element is solid, in the outline's colour.
    std::size_t pattern = 0;
    for (const RecordedOp& op : page.ops) {
      if (op.kind == RecordedOp::clip || (op.kind == RecordedOp::line && !op.pen.dash.empty())) continue;
      ++pattern;
      EXPECT_TRUE(op.pen.dash.empty()) << area_kind_word(row.kind);
      EXPECT_EQ(op.fill ? op.pen.fill : op.pen.stroke, row.colour) << area_kind_word(row.kind);
    }
    EXPECT_GT(pattern, 0u) << area_kind_word(row.kind);
  }
}

TEST_F(Symbols, AForestRectanglePrintsTheFourTreesOfItsGrid) {
  rect(AreaKind::forest, 0, 0, 16, 24);
  render(1000);
  const auto trees = ops(RecordedOp::circle, false);
  ASSERT_EQ(trees.size(), 4u);
  const QPointF at[] = {{0, 0}, {0, 12}, {8, 6}, {8, 18}};
  for (std::size_t i = 0; i < 4; ++i) EXPECT_LT(testing::distance(trees[i]->pts[0], at[i] * kMm), 1e-9) << i;
}

TEST_F(Symbols, TheStepDrawsItsKindsInTheirOrder) {
  testing::ProgramFolder patterns;
  patterns.with_patterns();
  // Every kind in a column of its own, 100 m wide; relief symbols and a
  // landslide with a contour through it too.
  const std::vector<std::string> expected = {"forest_regrowth", "cliff",   "rock",          "slope",  "slope_fortified",
                                             "landslide",       "forest",  "sparse_forest", "garden", "bog",
                                             "forest_regrowth", "grass",   "tall_grass",    "reed",   "bush",
                                             "stone",           "gravel",  "boulder",       "talus",  "lawn",
                                             "windfall",        "clearcut"};
  std::map<int, std::string> column;
  int next = 0;
  for (AreaKind kind : kAreaKindsFileOrder) {
    AreaSymbol& a = rect(kind, next * 100.0, 0, next * 100.0 + 30, 30);
    if (kind == AreaKind::talus) a.circles = {{next * 100.0 + 10, 10, 0.5}};
    column[next++] = area_kind_word(kind);
  }
  for (ReliefKind kind : kReliefKinds) {
    ReliefSymbol& s = relief(kind, next * 100.0, 0);
    if (kind == ReliefKind::slope_fortified) s.circles = {{next * 100.0 + 2, 2, 0.3}};
    column[next++] = relief_list_name(kind);
  }
  for (auto& [c, name] : column)
    if (name.size() > 8 && name.compare(name.size() - 8, 8, "_symbols") == 0) name.resize(name.size() - 8);
  ElevationContour contour;
  contour.polylines = {{{1500 + 5, -10}, {1500 + 20, 40}}};  // the landslide is column 15
  model.elevation_contours.push_back(contour);
  ASSERT_EQ(column[15], "landslide");
  render(1000);
  std::vector<std::string> seen;
  for (const RecordedOp& op : page.ops) {
    if (op.kind == RecordedOp::clip || op.pts.empty()) continue;
    const int c = static_cast<int>(std::floor((op.pts[0].x() / kMm + 30) / 100));  // stone tiles start 16.5 m west
    if (seen.empty() || seen.back() != column[c]) seen.push_back(column[c]);
  }
  EXPECT_EQ(seen, expected);
}

TEST_F(Symbols, ReliefSymbolsMaskTheirBandAndDashTheLowerEdge) {
  struct Row {
    ReliefKind kind;
    QColor colour;
  };
  const Row rows[] = {{ReliefKind::cliff, rgb(139, 69, 19)},
                      {ReliefKind::rock, rgb(139, 69, 19)},
                      {ReliefKind::slope, Qt::black},
                      {ReliefKind::slope_fortified, Qt::black}};
  for (const Row& row : rows) {
    model.relief_lists = {};
    relief(row.kind, 0, 0);
    page.ops.clear();
    render(1000);
    // Mask, upper edge, lower edge, the stroke.
    ASSERT_EQ(page.ops.size(), 4u) << relief_list_name(row.kind);
    const RecordedOp& mask = page.ops[0];
    EXPECT_EQ(mask.kind, RecordedOp::path);
    EXPECT_TRUE(mask.fill && !mask.stroke);
    EXPECT_EQ(mask.pen.fill, rgb(254, 254, 254));
    const std::vector<QPointF> band = {{0, 10 * kMm}, {10 * kMm, 10 * kMm}, {10 * kMm, 0}, {0, 0}};
    for (std::size_t i = 0; i < band.size(); ++i) EXPECT_LT(testing::distance(mask.pts[i], band[i]), 1e-9) << i;
    EXPECT_TRUE(page.ops[1].pen.dash.empty());
    EXPECT_EQ(page.ops[2].pen.dash, (std::vector<double>{6, 4}));
    EXPECT_TRUE(page.ops[3].pen.dash.empty());
    for (std::size_t i = 1; i < 4; ++i) EXPECT_EQ(page.ops[i].pen.stroke, row.colour) << relief_list_name(row.kind);
  }
  // A one-point lower edge: no mask and no dashed edge, the upper edge and
  // the stroke all the same.
  model.relief_lists = {};
  relief(ReliefKind::cliff, 0, 0, 1);
  page.ops.clear();
  render(1000);
  ASSERT_EQ(page.ops.size(), 2u);
  EXPECT_EQ(page.ops[0].kind, RecordedOp::line);
  EXPECT_TRUE(page.ops[0].pen.dash.empty() && page.ops[1].pen.dash.empty());
}

TEST_F(Symbols, FortifiedDotsAreOpenCirclesOfAtLeastHalfAPoint) {
  ReliefSymbol& s = relief(ReliefKind::slope_fortified, 0, 0);
  s.circles = {{3, 4, 0.0}, {5, 6, 0.2}};  // a stored radius of 0 (the DXF would use 0.1k)
  render(1000);
  const auto dots = page.of_kind(RecordedOp::circle);
  ASSERT_EQ(dots.size(), 2u);
  EXPECT_NEAR(dots[0]->radius, 0.5, 1e-12);
  EXPECT_NEAR(dots[1]->radius, 0.2 * kMm, 1e-12);
  for (const RecordedOp* d : dots) {
    EXPECT_TRUE(d->stroke && !d->fill);
    EXPECT_EQ(d->pen.stroke, QColor(Qt::black));
  }
  EXPECT_LT(testing::distance(dots[1]->pts[0], QPointF(5, 6) * kMm), 1e-9);
}

TEST_F(Symbols, StoneTilesStartOneStepWestOfTheOutlineAndAreClippedToIt) {
  rect(AreaKind::stone, 0, 0, 40, 20);
  render(1000);
  const auto clips = page.of_kind(RecordedOp::clip);
  ASSERT_EQ(clips.size(), 1u);
  EXPECT_LT(testing::distance(clips[0]->pts[1], QPointF(40, 0) * kMm), 1e-9);
  const auto fills = ops(RecordedOp::path, true);
  // Columns at -16.5, 0, 16.5, 33 and 49.5; even ones hold five tiles from
  // -8.9 north, odd ones four from -4.45.
  ASSERT_EQ(fills.size(), (3 * 5 + 2 * 4) * 12u);
  const auto first_corner = [&](std::size_t tile) { return fills[tile * 12]->pts[0] / kMm; };
  EXPECT_LT(testing::distance(first_corner(0), {1.598 / 15.328 * 16.5 - 16.5, -8.9}), 1e-9);
  // The column at the west edge is the second: mirrored and half a row up.
  EXPECT_LT(testing::distance(first_corner(5), {(15.328 - 1.598) / 15.328 * 16.5, -4.45}), 1e-9);
  for (const RecordedOp* f : fills) EXPECT_TRUE(!f->stroke && f->pen.fill == QColor(Qt::black));
}

TEST_F(Symbols, GravelAndBouldersTurnAtTheInsideNodesOfTheirGrids) {
  testing::ProgramFolder patterns;
  patterns.with_patterns();
  rect(AreaKind::gravel, 0, 0, 20, 10);
  rect(AreaKind::boulder, 100, 0, 130, 20);
  render(1000);
  std::vector<const RecordedOp*> gravel, boulders;
  for (const RecordedOp* f : ops(RecordedOp::path, true)) (f->pts[0].x() < 50 * kMm ? gravel : boulders).push_back(f);
  // A grid one step around the box: the column at the west edge is odd
  // (lifted 2.5 m), so the inside nodes are x = 0, 5, 10, 15 with two each.
  ASSERT_EQ(gravel.size(), 8u);
  const std::array<Vec2, 3> triangle = gravel_triangle(1);
  const Polyline base(triangle.begin(), triangle.end());
  const Vec2 nodes[] = {{0, 2.5}, {0, 7.5}, {5, 0}};
  for (std::size_t i = 0; i < 3; ++i) {
    const Polyline placed = place_turned(base, -25.0 * static_cast<double>(i), nodes[i]);
    for (std::size_t v = 0; v < 3; ++v)
      EXPECT_LT(testing::distance(gravel[i]->pts[v], QPointF(placed[v].x, placed[v].y) * kMm), 1e-9) << i;
    EXPECT_EQ(gravel[i]->pen.fill, rgb(139, 69, 19));
  }
  // Boulders walk their grid two steps around the box, 42 degrees more for
  // each placed one.
  const Polyline shape = centred_boulder(Polyline(kBoulderOutline.begin(), kBoulderOutline.end()), 1);
  const StaggeredGrid grid(GridBox::of({{100, 0}, {130, 0}, {130, 20}, {100, 20}}), boulder_grid(1));
  const std::vector<Vec2> inside = grid.inside_nodes({{100, 0}, {130, 0}, {130, 20}, {100, 20}});
  ASSERT_EQ(boulders.size(), inside.size());
  const Polyline second = place_turned(shape, -42.0, inside[1]);
  EXPECT_LT(testing::distance(boulders[1]->pts[3], QPointF(second[3].x, second[3].y) * kMm), 1e-9);
  EXPECT_EQ(boulders[0]->pen.fill, rgb(120, 72, 0));
  EXPECT_EQ(page.of_kind(RecordedOp::clip).size(), 2u);
}

TEST_F(Symbols, WithoutAPatternFileOnlyThePatternIsMissing) {
  // No file, a file beside the program that is no JSON, and (boulders
  // only) a file in ZEV, which the print does not look in.
  rect(AreaKind::reed, 0, 0, 30, 30);
  rect(AreaKind::boulder, 100, 0, 130, 30);
  rect(AreaKind::forest, 200, 0, 230, 30);
  for (int variant = 0; variant < 4; ++variant) {
    testing::ProgramFolder folder;
    if (variant == 1) {
      folder.put(QStringLiteral("."), kReedPatternFile, "{not json");
      folder.put(QStringLiteral("."), kBoulderPatternFile, "{not json");
    } else if (variant == 2) {
      QDir(folder.path()).mkpath(QStringLiteral("bin"));
      testing::ProgramFolder::move_to(QDir(folder.path()).filePath(QStringLiteral("bin")));
      folder.put(QStringLiteral("ZEV"), kBoulderPatternFile, testing::shipped_pattern(kBoulderPatternFile));
    } else if (variant == 3) {
      folder.with_patterns();
    }
    page.ops.clear();
    render(1000);
    std::size_t reed_outline = 0, boulder_outline = 0, reed_fills = 0, boulder_fills = 0;
    for (const RecordedOp& op : page.ops) {
      const bool reed = op.pts[0].x() < 50 * kMm;
      const bool boulder = !reed && op.pts[0].x() < 150 * kMm;
      if (op.kind == RecordedOp::line && !op.pen.dash.empty()) {
        reed_outline += reed;
        boulder_outline += boulder;
      } else if (op.kind == RecordedOp::path && op.fill) {
        reed_fills += reed;
        boulder_fills += boulder;
      }
    }
    EXPECT_EQ(reed_outline, 4u) << variant;
    EXPECT_EQ(boulder_outline, 4u) << variant;
    EXPECT_EQ(reed_fills > 0, variant == 3) << variant;
    EXPECT_EQ(boulder_fills > 0, variant == 3) << variant;
    EXPECT_FALSE(ops(RecordedOp::circle, false).empty()) << variant;  // the forest prints regardless
  }
}

TEST_F(Symbols, PrintGridsOverTheNodeCapLeaveTheOutlineAlone) {
  // At print scale 1:0.5 (k = 0.001) these grids hold a little more than
  // the cap: each area prints its outline and no pattern.
  for (AreaKind kind : {AreaKind::forest, AreaKind::gravel, AreaKind::stone}) {
    model.area_lists = {};
    if (kind == AreaKind::forest) rect(kind, 0, 0, 20, 10);   // 2501 x 834 nodes
    if (kind == AreaKind::gravel) rect(kind, 0, 0, 50, 1.1);  // 10001 x 221 nodes
    if (kind == AreaKind::stone) rect(kind, 0, 0, 6, 6);      // 365 x 676 tiles of 12
    page.ops.clear();
    render(0.5, PageMap{0, 0, 0, 0, kMm});
    EXPECT_EQ(page.ops.size(), 4u) << area_kind_word(kind);
    EXPECT_TRUE(page.of_kind(RecordedOp::circle).empty());
    EXPECT_TRUE(page.of_kind(RecordedOp::path).empty());
  }
}

TEST_F(Symbols, TalusCirclesAreFilledAndStrokedAtLeastHalfAPointAcross) {
  AreaSymbol& a = rect(AreaKind::talus, 0, 0, 30, 30);
  a.circles = {{10, 10, 0.4}, {20, 20, 0.0}};
  render(500);  // k = 0.5, 1 m = 2 mm
  const auto circles = page.of_kind(RecordedOp::circle);
  ASSERT_EQ(circles.size(), 2u);
  EXPECT_NEAR(circles[0]->radius, 0.8 * kMm, 1e-9);
  EXPECT_NEAR(circles[1]->radius, 0.5, 1e-12);
  for (const RecordedOp* c : circles) {
    EXPECT_TRUE(c->stroke && c->fill);
    EXPECT_EQ(c->pen.fill, rgb(139, 69, 19));
    EXPECT_TRUE(c->pen.dash.empty());
  }
  EXPECT_EQ(page.pen().fill, rgb(139, 69, 19));  // left in force for what follows
}

TEST_F(Symbols, LandslidesRedrawTheContoursDashedInsideTheOutlineAsPicked) {
  model.areas(AreaKind::landslide).push_back({ring({{0, 0}, {40, 0}, {40, 30}, {0, 30}}), {}});
  ElevationContour index, plain, away;
  index.thick = true;
  index.polylines = {{{-10, 10}, {50, 10}}};
  plain.polylines = {{{-10, 20}, {50, 20}}};
  away.polylines = {{{500, 500}, {600, 600}}};
  model.elevation_contours = {index, plain, away};
  page.set_line_cap(LineCap::butt);
  render(1000);
  const auto clips = page.of_kind(RecordedOp::clip);
  ASSERT_EQ(clips.size(), 1u);
  // Clipped to the outline as picked, not the smoothed one.
  const QPointF raw[] = {{0, 0}, {40, 0}, {40, 30}, {0, 30}};
  for (std::size_t i = 0; i < 4; ++i) EXPECT_LT(testing::distance(clips[0]->pts[i], raw[i] * kMm), 1e-9);
  // The near-white patch, the brown border dashed 0.5 m on and off on the
  // ground (at least 1 pt), then the two contours that reach the area.
  const auto patch = ops(RecordedOp::path, true);
  ASSERT_EQ(patch.size(), 1u);
  EXPECT_EQ(patch[0]->pen.fill, rgb(254, 254, 254));
  const auto border = page.of_kind(RecordedOp::line);
  ASSERT_FALSE(border.empty());
  EXPECT_EQ(border[0]->pen.stroke, rgb(139, 69, 19));
  EXPECT_EQ(border[0]->pen.dash, (std::vector<double>{0.5 * kMm, 0.5 * kMm}));
  const auto contours = ops(RecordedOp::path, false);
  ASSERT_EQ(contours.size(), 2u);
  EXPECT_EQ(contours[0]->pen.stroke, rgb(120, 72, 0));
  EXPECT_NEAR(contours[0]->pen.width, 0.2 * kMm, 1e-12);
  EXPECT_EQ(contours[1]->pen.stroke, rgb(160, 100, 40));
  EXPECT_NEAR(contours[1]->pen.width, 0.1 * kMm, 1e-12);
  for (const RecordedOp* c : contours) {
    EXPECT_EQ(c->pen.dash, (std::vector<double>{3 * kMm, 1 * kMm}));
    EXPECT_EQ(c->pen.cap, LineCap::round);
    EXPECT_EQ(c->pen.join, LineJoin::round);
    EXPECT_TRUE(c->stroke && !c->fill);
  }
  EXPECT_EQ(page.pen().cap, LineCap::butt);  // the page state is restored
  // At 1:10 000 on a page drawn at that scale the dashes keep their minimum.
  page.ops.clear();
  render(10000, PageMap{0, 0, 0, 0, 0.001});
  const auto small = page.of_kind(RecordedOp::line);
  ASSERT_FALSE(small.empty());
  EXPECT_EQ(small[0]->pen.dash, (std::vector<double>{1.0, 1.0}));
}

TEST_F(Symbols, TheSymbolToggleHidesEveryKind) {
  testing::ProgramFolder patterns;
  patterns.with_patterns();
  for (AreaKind kind : kAreaKindsFileOrder) rect(kind, 0, 0, 30, 30);
  relief(ReliefKind::cliff, 0, 0);
  model.touch_all();
  PrintLayers layers;
  for (bool on : {true, false}) {
    layers.symbols = on;
    const PrintInput input{model, layers, Language::ru, 2};
    const auto plan = prepare_plan(input, QStringLiteral("Liberation Sans"), 1000);
    page.ops.clear();
    draw_plan_content(page, input, *plan, map_at(1000), 1000, QStringLiteral("Liberation Sans"),
                      QRectF(0, 0, 3000, 3000), false);
    EXPECT_EQ(page.ops.size() > 100, on);
  }
}

// ---- written pages -------------------------------------------------------

// A page of `size` points written with the symbol step of `model` at 1:1000,
// the world origin at the page's lower left; checked by qpdf and pdfinfo.
QImage written_page(const PlanModel& model, QSizeF size, const QString& dir) {
  const QString pdf = QDir(dir).filePath(QStringLiteral("page.pdf"));
  {
    QSaveFile file(pdf);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    PdfPageCanvas page(file, {size.width(), size.height()}, QStringLiteral("t"));
    const PrintInput input{model, {}, Language::ru, 2};
    draw_symbol_layers(page, *prepare_symbol_layers(input, 1000), PageMap{0, 0, 0, 0, kMm}, WorldWindow{});
    EXPECT_TRUE(page.finish());
    EXPECT_TRUE(file.commit());
  }
  testing::expect_valid_pdf(pdf);
  int code = -1;
  const QString prefix = QDir(dir).filePath(QStringLiteral("page"));
  testing::run_tool(
      QStringLiteral("pdftoppm"),
      {QStringLiteral("-r"), QStringLiteral("144"), QStringLiteral("-png"), QStringLiteral("-singlefile"), pdf, prefix},
      &code);
  EXPECT_EQ(code, 0);
  return QImage(prefix + QStringLiteral(".png"));
}

// The pixel of the page point (x, y) at 144 dpi.
QRgb probe(const QImage& image, double x_pt, double y_pt) {
  return image.pixel(static_cast<int>(x_pt * 2), image.height() - 1 - static_cast<int>(y_pt * 2));
}

TEST_F(Symbols, WrittenPagesFillMaskAndClip) {
  // A stone area whose tiles are cut at its outline, a talus disc, and a
  // cliff whose white mask covers the regrowth circle under it.
  rect(AreaKind::stone, 10, 10, 60, 40);
  AreaSymbol& talus = rect(AreaKind::talus, 80, 10, 120, 40);
  talus.circles = {{100, 25, 3.0}};
  AreaSymbol& regrowth = rect(AreaKind::forest_regrowth, 10, 60, 30, 80);
  (void)regrowth;
  ReliefSymbol cliff;
  cliff.upper = ring({{5, 75}, {35, 75}});
  cliff.lower = ring({{5, 55}, {35, 55}});
  model.relief(ReliefKind::cliff).push_back(cliff);
  model.touch_all();
  QTemporaryDir dir;
  const QImage image = written_page(model, {400, 300}, dir.path());
  ASSERT_FALSE(image.isNull());
  // The talus disc is filled brown at its centre.
  const QColor centre(probe(image, 100 * kMm, 25 * kMm));
  EXPECT_NEAR(centre.red(), 139, 12);
  EXPECT_NEAR(centre.green(), 69, 12);
  EXPECT_NEAR(centre.blue(), 19, 12);
  // Stone triangles show inside the outline and never outside it: the
  // tiles of the first column reach 16.5 m east of x = -6.5.
  std::size_t inside = 0, outside = 0;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      const double e = x / 2.0 / kMm, n = (image.height() - 1 - y) / 2.0 / kMm;
      if (e > 65 || n > 50) continue;
      if (qGray(image.pixel(x, y)) > 100) continue;
      const bool in = e > 10.3 && e < 59.7 && n > 10.3 && n < 39.7;
      const bool near_edge =
          std::abs(e - 10) < 0.5 || std::abs(e - 60) < 0.5 || std::abs(n - 10) < 0.5 || std::abs(n - 40) < 0.5;
      if (in) ++inside;
      if (!in && !near_edge) ++outside;
    }
  }
  EXPECT_GT(inside, 500u);
  EXPECT_EQ(outside, 0u);
  // The regrowth circles under the cliff's mask are hidden: nothing dark
  // between its edges away from them; the circles above the band show.
  std::size_t dark_in_band = 0, dark_above = 0;
  for (double e = 12; e < 28; e += 0.05) {
    for (double n = 61; n < 74; n += 0.05)
      if (qGray(probe(image, e * kMm, n * kMm)) < 160) ++dark_in_band;
    for (double n = 76; n < 79; n += 0.05)
      if (qGray(probe(image, e * kMm, n * kMm)) < 160) ++dark_above;
  }
  EXPECT_EQ(dark_in_band, 0u);
  EXPECT_GT(dark_above, 0u);
}

}  // namespace
}  // namespace karvel
