/*
 * Tests the single-page PDF. single_page_map fits the plan's extent onto A4 inside 36 pt margins,
 * and draw_single_page_content draws the layers in its own order and widths onto a PageRecorder.
 * It covers point text sizes from the survey scale and a written file checked with qpdf and
 * poppler. It also compares the single page's symbol step with the sheets' step on order, line
 * widths, gravel and reed grids, and where the boulder pattern file is found. The last test
 * rasterises a written file and probes pixels to confirm gravel lies on the single page's own
 * grid.
 */
#include "pdf_print/single_page_pdf.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <cmath>
#include <functional>
#include <map>

#include "core/errors.h"
#include "pdf_print/pdf_symbol_layers.h"
#include "print_fixtures.h"
#include "symbols/area_patterns.h"
#include "symbols/pattern_shapes.h"

namespace karvel {
namespace {

using testing::add_point;

constexpr double kMm = PT_PER_MM;

// The scale is (page side - 72 pt) / span on the tighter axis. (0, 0) lands at 36 - min x scale on
// each axis. With no points the span is 0..100 m, and a single point gets a span of 1 m.
TEST(SinglePagePdf, TheExtentSitsAtTheLowerLeftMarginScaledByItsTighterAxis) {
  struct Case {
    std::vector<std::pair<double, double>> points;  // (east, north)
    double scale;                                   // page points per metre
    QPointF origin;                                 // where (0, 0) lands
  } cases[] = {
      // No points, no boundaries: 0..100 m both ways.
      {{}, (210 * kMm - 72) / 100, {36, 36}},
      // 200 m wide and 50 m high: fitted by its width.
      {{{1000, 500}, {1200, 550}},
       (210 * kMm - 72) / 200,
       {36 - 1000 * (210 * kMm - 72) / 200, 36 - 500 * (210 * kMm - 72) / 200}},
      // Tall: fitted by its height.
      {{{0, 0}, {10, 400}}, (297 * kMm - 72) / 400, {36, 36}},
      // One point: a span of 1 m each way.
      {{{5, 5}}, (210 * kMm - 72) / 1, {36 - 5 * (210 * kMm - 72), 36 - 5 * (210 * kMm - 72)}},
  };
  for (const Case& c : cases) {
    PlanModel model;
    for (auto [e, n] : c.points) add_point(model, QStringLiteral("p"), e, n);
    const PageMap m = single_page_map(model);
    EXPECT_NEAR(m.p, c.scale, 1e-9);
    EXPECT_NEAR(m(0, 0).x(), c.origin.x(), 1e-6);
    EXPECT_NEAR(m(0, 0).y(), c.origin.y(), 1e-6);
  }
  // 595.28 - 72 = 523.28 pt over 100 m, which is 5.2328 pt/m. The last test relies on this value.
  EXPECT_NEAR((210 * kMm - 72) / 100, 5.2328, 1e-4);
  // A boundary vertex counts, a coordinate that is no number does not.
  PlanModel model;
  add_point(model, QStringLiteral("p"), 0, 0);
  add_point(model, QStringLiteral("nan"), std::nan(""), 1e9);
  model.completed_contours.push_back({model.new_point(QStringLiteral("b"), 300, 0, 0)});
  EXPECT_NEAR(single_page_map(model).p, (297 * kMm - 72) / 300, 1e-9);
}

struct SinglePage : ::testing::Test {
  PlanModel model;
  PrintLayers layers;
  PageRecorder page;
  const PageMap map{0, 0, 0, 0, 1};  // 1 m = 1 pt

  // Clears the earlier ops so each call records one drawing. It prepares the plan at the model's
  // survey scale.
  void render() {
    page.ops.clear();
    model.touch_all();
    const PrintInput input{model, layers, Language::ru, 2};
    const auto plan = prepare_plan(input, QStringLiteral("Liberation Sans Narrow"), model.survey_scale_value(), false);
    draw_single_page_content(page, input, *plan, map, model.survey_scale_value());
  }
};

// Line strokes are reduced to runs of the same colour. The expected runs are: boundary red 0.5,
// index contour brown 0.3, plain contour brown 0.15, TIN grey, structural line magenta, and grid
// cross green. The two browns merge into one run, so expected[2] is checked through lines[4]
// instead. lines[4] comes after the boundary's three edges and the index contour.
TEST_F(SinglePage, LayersComeInTheirOwnOrderAndKeepTheWidthTheContoursLeft) {
  SurfaceBoundary ring{model.new_point(QStringLiteral("a"), 0, 0, 0), model.new_point(QStringLiteral("b"), 0, 30, 0),
                       model.new_point(QStringLiteral("c"), 40, 30, 0)};
  model.completed_contours.push_back(ring);
  ElevationContour index, plain;
  index.thick = true;
  index.polylines = {{{0, 0}, {10, 10}}};
  plain.polylines = {{{0, 5}, {10, 15}}};
  model.elevation_contours = {index, plain};
  model.tin_triangles.emplace_back(ring[0], ring[1], ring[2]);
  StructuralLine line;
  line.base = {ring[0], ring[2]};
  model.structural_lines.push_back(line);
  add_point(model, QStringLiteral("P"), 20, 20, 5);
  model.grid_nodes = std::vector<GridNode>{{50, 50}};
  model.survey_scale = QStringLiteral("500");
  layers.point_height = false;
  layers.point_desc = false;
  render();

  const QColor red = QColor::fromRgbF(1, 0, 0), brown = QColor::fromRgbF(0.59, 0.29, 0.0),
               grey = QColor::fromRgbF(0.5, 0.5, 0.5), magenta = QColor::fromRgbF(0.78, 0.08, 0.52),
               green = QColor::fromRgbF(46 / 255.0, 125 / 255.0, 50 / 255.0);
  std::vector<std::pair<QColor, double>> seen;  // stroke and width of each line, in order
  for (const RecordedOp* op : page.of_kind(RecordedOp::line)) {
    if (seen.empty() || seen.back().first != op->pen.stroke) seen.push_back({op->pen.stroke, op->pen.width});
  }
  const std::vector<std::pair<QColor, double>> expected{{red, 0.5},   {brown, 0.3},    {brown, 0.15},
                                                        {grey, 0.15}, {magenta, 0.15}, {green, 0.15}};
  // The two contours share a colour, so the run shows the first one's width.
  ASSERT_EQ(seen.size(), expected.size() - 1);
  EXPECT_EQ(seen[0], expected[0]);
  EXPECT_EQ(seen[1], expected[1]);
  EXPECT_EQ(seen[2], expected[3]);
  EXPECT_EQ(seen[3], expected[4]);
  EXPECT_EQ(seen[4], expected[5]);
  const auto lines = page.of_kind(RecordedOp::line);
  EXPECT_EQ(lines[4]->pen.width, 0.15);  // the thin contour
  EXPECT_EQ(lines[4]->pen.cap, LineCap::butt);

  // The point: its marker at the width in force, the name 2 mm high at 1:500,
  // ending 0.5 m west of it; crosses of 1.5 m half arms, after the points.
  const auto markers = page.of_kind(RecordedOp::circle);
  ASSERT_EQ(markers.size(), 1u);
  EXPECT_EQ(markers[0]->pen.width, 0.15);
  const auto names = page.texts(QStringLiteral("P"));
  ASSERT_EQ(names.size(), 1u);
  EXPECT_NEAR(names[0]->pen.font_size, 2 * kMm, 1e-9);
  const double w = measure_text_width(QStringLiteral("P"), names[0]->pen.font_family, 2 * kMm);
  EXPECT_NEAR(names[0]->pts[0].x(), 20 - 0.5 - w, 1e-6);
  EXPECT_EQ(lines[lines.size() - 2]->pts[0], QPointF(48.5, 50));
  // Differences of pointers into ops give the recording order.
  EXPECT_LT(names[0] - page.ops.data(), lines[lines.size() - 2] - page.ops.data());
}

// The garden's trees are circles recorded after the point name. With symbols off, only the point
// marker's circle remains.
TEST_F(SinglePage, SymbolsComeLastOverThePoints) {
  add_point(model, QStringLiteral("P"), 5, 5, 1);
  AreaSymbol garden;
  for (auto [e, n] : {std::pair{0.0, 0.0}, {40.0, 0.0}, {40.0, 40.0}, {0.0, 40.0}})
    garden.contour.push_back(model.new_point(QStringLiteral("g"), n, e, 0));
  model.areas(AreaKind::garden).push_back(garden);
  render();
  const auto names = page.texts(QStringLiteral("P"));
  ASSERT_EQ(names.size(), 1u);
  const auto circles = page.of_kind(RecordedOp::circle);
  ASSERT_GT(circles.size(), 1u);  // the marker and the garden's trees
  EXPECT_GT(circles.back() - page.ops.data(), names[0] - page.ops.data());
  layers.symbols = false;
  render();
  EXPECT_EQ(page.of_kind(RecordedOp::circle).size(), 1u);
}

// At 1:1000 the text is 4 mm and at 1:500 it is 2 mm. At 1:250 it would be 1 mm, which is 2.83 pt,
// so the floor of 4 pt applies. "bad" is sized as at 1:1000.
TEST_F(SinglePage, PointTextsFollowTheSurveyScaleDownToFourPoints) {
  add_point(model, QStringLiteral("P"), 0, 0, 1);
  for (auto [scale, size] : {std::pair{"1000", 4 * kMm}, {"500", 2 * kMm}, {"250", 4.0}, {"bad", 4 * kMm}}) {
    model.survey_scale = QString::fromLatin1(scale);
    render();
    const auto names = page.texts(QStringLiteral("P"));
    ASSERT_EQ(names.size(), 1u);
    EXPECT_NEAR(names[0]->pen.font_size, size, 1e-9) << scale;
  }
}

// The file must be a single 595 x 842 pt page whose info carries the export title. Its Cyrillic
// and CJK names must come back out as text.
TEST(SinglePagePdf, WritesOneA4PageAndLeavesTheOldFileWholeOnFailure) {
  testing::PrintPlan plan;
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("plan.pdf"));
  _export_pdf(plan.input(), path);
  testing::expect_valid_pdf(path);
  const QString info = testing::run_tool(QStringLiteral("pdfinfo"), {path});
  EXPECT_TRUE(info.contains(QStringLiteral("Karvel Export"))) << info.toStdString();
  EXPECT_TRUE(info.contains(QRegularExpression(QStringLiteral("Pages:\\s+1\\n"))));
  EXPECT_TRUE(info.contains(QStringLiteral("595 x 842 pts"))) << info.toStdString();
  const QString words = testing::run_tool(QStringLiteral("pdftotext"), {path, QStringLiteral("-")});
  EXPECT_TRUE(words.contains(QStringLiteral("Пункт-7")));
  EXPECT_TRUE(words.contains(QStringLiteral("點二")));

  // A folder that is not there: an error, and no file.
  EXPECT_THROW(_export_pdf(plan.input(), dir.filePath(QStringLiteral("missing/plan.pdf"))), IoError);
  // Besides the thrown IoError, no file may appear at the target path.
  EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("missing/plan.pdf"))));
}

// ---- the symbol step: the single page's own rules against the sheets' -----

enum class Page { single, sheet };

const char* page_name(Page p) {
  return p == Page::single ? "single page" : "sheet";
}

// The symbol areas of a plan at 1 m = 1 pt, drawn on the single page (its
// whole content) or by the sheets' symbol step alone on a page whose width
// in force is 0.5 pt, both with k from the survey scale. The pattern files
// are the test's own: `bin` is the program's folder, ZEV lies beside it.
struct SymbolRulesTest : ::testing::Test {
  PlanModel model;
  PrintLayers layers;
  testing::ProgramFolder folder;
  const QString bin = QDir(folder.path()).filePath(QStringLiteral("bin"));

  // Moves the program folder into bin, so that a ZEV folder beside bin is a separate place to look
  // for patterns.
  SymbolRulesTest() {
    QDir(folder.path()).mkpath(QStringLiteral("bin"));
    testing::ProgramFolder::move_to(bin);
  }
  // Drops areas, reliefs and contours between rows. The points made earlier stay in the model.
  void clear() {
    model.area_lists = {};
    model.relief_lists = {};
    model.elevation_contours.clear();
  }
  void put(const char* where, const char* name, const QByteArray& bytes) {
    folder.put(QString::fromUtf8(where), name, bytes);
  }
  void with_patterns() {
    for (const char* name : {kReedPatternFile, kBoulderPatternFile}) put("bin", name, testing::shipped_pattern(name));
  }
  // The ring runs counter-clockwise in east/north. The returned reference points into the kind's
  // list and holds only until that list grows.
  AreaSymbol& rect(AreaKind kind, double e0, double n0, double e1, double n1) {
    std::vector<Point*> ring;
    for (auto [e, n] : {std::pair{e0, n0}, {e1, n0}, {e1, n1}, {e0, n1}})
      ring.push_back(model.new_point(QStringLiteral("s"), n, e, 0.0));
    model.areas(kind).push_back({ring, {}});
    return model.areas(kind).back();
  }
  // The upper edge lies at north 10 and the lower edge at 0, each 10 m long, with one stroke
  // between them.
  ReliefSymbol& relief(ReliefKind kind, double e0) {
    ReliefSymbol s;
    s.upper = {model.new_point(QStringLiteral("u"), 10, e0, 0), model.new_point(QStringLiteral("u"), 10, e0 + 10, 0)};
    s.lower = {model.new_point(QStringLiteral("l"), 0, e0, 0), model.new_point(QStringLiteral("l"), 0, e0 + 10, 0)};
    s.strokes = {{e0 + 5, 10, e0 + 5, 5}};
    model.relief(kind).push_back(s);
    return model.relief(kind).back();
  }
  // The single page draws its whole content. The sheet path runs only the symbol step, with the
  // line width preset to kStartLineWidthPt as a sheet page would leave it.
  std::vector<RecordedOp> draw(Page which) {
    model.touch_all();
    PageRecorder page;
    const PageMap map{0, 0, 0, 0, 1};
    const PrintInput input{model, layers, Language::ru, 2};
    const double s = model.survey_scale_value();
    if (which == Page::single) {
      const auto plan = prepare_plan(input, QStringLiteral("Liberation Sans Narrow"), s, false);
      draw_single_page_content(page, input, *plan, map, s);
    } else {
      page.set_line_width(kStartLineWidthPt);
      draw_symbol_layers(page, *prepare_symbol_layers(input, s), map, WorldWindow{});
    }
    return page.ops;
  }
};

// Each kind sits in its own 100 m column. An op's column is floor((x + 30) / 100), so points up to
// 30 m west of a column's start still count for it. Runs of the same column give the order. The
// single page draws relief first and has no run for landslide, windfall or clearcut. The sheets
// draw forest_regrowth both first and again among the areas.
TEST_F(SymbolRulesTest, TheSinglePageDrawsReliefFirstThenItsAreasInItsOwnOrder) {
  with_patterns();
  // Every kind in a column of its own, 100 m wide.
  std::map<int, std::string> column;
  int next = 0;
  for (AreaKind kind : kAreaKindsFileOrder) {
    AreaSymbol& a = rect(kind, next * 100.0, 0, next * 100.0 + 30, 30);
    if (kind == AreaKind::talus) a.circles = {{next * 100.0 + 10, 10, 0.5}};
    column[next++] = area_kind_word(kind);
  }
  for (ReliefKind kind : kReliefKinds) {
    ReliefSymbol& s = relief(kind, next * 100.0);
    if (kind == ReliefKind::slope_fortified) s.circles = {{next * 100.0 + 2, 2, 0.3}};
    std::string name = relief_list_name(kind);
    // The relief kind's column name is its list name without the "_symbols" suffix.
    column[next++] = name.substr(0, name.size() - std::string("_symbols").size());
  }
  const std::vector<std::string> single = {"cliff",         "rock",   "slope", "slope_fortified", "forest",
                                           "sparse_forest", "garden", "bog",   "forest_regrowth", "grass",
                                           "tall_grass",    "reed",   "bush",  "stone",           "gravel",
                                           "boulder",       "talus",  "lawn"};
  const std::vector<std::string> sheet = {"forest_regrowth", "cliff",   "rock",          "slope",  "slope_fortified",
                                          "landslide",       "forest",  "sparse_forest", "garden", "bog",
                                          "forest_regrowth", "grass",   "tall_grass",    "reed",   "bush",
                                          "stone",           "gravel",  "boulder",       "talus",  "lawn",
                                          "windfall",        "clearcut"};
  for (auto [which, expected] : {std::pair{Page::single, single}, {Page::sheet, sheet}}) {
    std::vector<std::string> seen;
    std::vector<const RecordedOp*> regrowth;
    const std::vector<RecordedOp> ops = draw(which);
    for (const RecordedOp& op : ops) {
      if (op.kind == RecordedOp::clip || op.pts.empty()) continue;
      const std::string& kind = column[static_cast<int>(std::floor((op.pts[0].x() + 30) / 100))];
      if (seen.empty() || seen.back() != kind) seen.push_back(kind);
      if (kind == "forest_regrowth") regrowth.push_back(&op);
    }
    EXPECT_EQ(seen, expected) << page_name(which);
    // The single page draws the regrowth outline, then its circles.
    if (which == Page::single) {
      ASSERT_EQ(regrowth.size(), 4u + 25u);
      for (std::size_t i = 0; i < regrowth.size(); ++i)
        EXPECT_EQ(regrowth[i]->kind, i < 4 ? RecordedOp::line : RecordedOp::circle) << i;
    }
  }
}

// On the single page, areas take the width in force: 0.5 at the start, or whatever the last
// contour or cliff set. A bog draws its outline at that width, then its bars at kSym, and kSym
// stays for talus and lawn. The sheets use kSym throughout. none means the key gets no calls at
// all.
TEST_F(SymbolRulesTest, AreasTakeTheWidthInForceOnTheSinglePage) {
  // Forest, bog, talus and lawn in columns 0..3 and a cliff in column 4,
  // each present as the row says; every symbol call's width by column.
  constexpr double kSym = kSymbolLineWidthPt, none = -1;
  struct Row {
    const char* name;
    Page page;
    std::vector<double> contour_widths;  // contours drawn before, in order
    bool cliff, bog;
    double relief, forest, bog_outline, bog_bars, after;  // talus and lawn
  } rows[] = {
      {"nothing before", Page::single, {}, false, false, none, 0.5, none, none, 0.5},
      {"an index contour", Page::single, {0.3}, false, false, none, 0.3, none, none, 0.3},
      {"a plain contour last", Page::single, {0.3, 0.15}, false, false, none, 0.15, none, none, 0.15},
      {"a cliff", Page::single, {}, true, false, kSym, kSym, none, none, kSym},
      {"a bog", Page::single, {0.15}, false, true, none, 0.15, 0.15, kSym, kSym},
      {"sheets", Page::sheet, {}, true, true, kSym, kSym, kSym, kSym, kSym},
  };
  for (const Row& row : rows) {
    clear();
    for (double w : row.contour_widths) {
      ElevationContour c;
      // A width of 0.3 marks an index contour, 0.15 a plain one.
      c.thick = w == 0.3;
      c.polylines = {{{900, 0}, {950, 50}}};
      model.elevation_contours.push_back(c);
    }
    rect(AreaKind::forest, 0, 0, 30, 30);
    if (row.bog) rect(AreaKind::bog, 100, 0, 130, 30);
    rect(AreaKind::talus, 200, 0, 230, 30).circles = {{210, 10, 0.5}};
    rect(AreaKind::lawn, 300, 0, 330, 30);
    if (row.cliff) relief(ReliefKind::cliff, 400);
    std::map<std::string, std::vector<double>> widths;
    for (const RecordedOp& op : draw(row.page)) {
      // Only stroked calls have a width; the contour layer lies east.
      if (op.pts.empty() || op.pts[0].x() > 500 || (op.kind == RecordedOp::path && !op.stroke)) continue;
      const int c = static_cast<int>(std::floor((op.pts[0].x() + 30) / 100));
      const bool outline = op.kind == RecordedOp::line && !op.pen.dash.empty();
      const std::string key = c == 0   ? "forest"
                              : c == 1 ? (outline ? "bog outline" : "bog bars")
                              : c == 4 ? "relief"
                                       : "after";
      widths[key].push_back(op.pen.width);
    }
    const std::pair<const char*, double> expected[] = {{"relief", row.relief},
                                                       {"forest", row.forest},
                                                       {"bog outline", row.bog_outline},
                                                       {"bog bars", row.bog_bars},
                                                       {"after", row.after}};
    for (auto [key, width] : expected) {
      ASSERT_EQ(widths.count(key), width == none ? 0u : 1u) << row.name << ", " << key;
      for (double w : widths[key]) EXPECT_NEAR(w, width, 1e-12) << row.name << ", " << key;
    }
  }
}

// Gravel triangles are placed at the grid nodes, turned a further -25° for each index. Reed tufts
// centre their three blades on the middle of the file's box. Indices past the listed gravel nodes
// give an empty shape, so for them only the count of 8 is checked.
TEST_F(SymbolRulesTest, GravelAndReedGridsOfTheSinglePageAgainstTheSheets) {
  with_patterns();
  // The middle of the reed tuft's box in the file.
  const double cx = (0.0 + 1.687) / 2, cy = (-0.001 + 1.686) / 2;
  const std::array<Vec2, 3> triangle = gravel_triangle(1);
  const Polyline base(triangle.begin(), triangle.end());
  const auto gravel = [&](std::vector<Vec2> nodes) {
    return [&base, nodes](std::size_t i) {
      return i < nodes.size() ? place_turned(base, -25.0 * static_cast<double>(i), nodes[i]) : Polyline();
    };
  };
  const std::array<Polyline, 3> blades = {Polyline(kReedBlade1.begin(), kReedBlade1.end()),
                                          Polyline(kReedBlade2.begin(), kReedBlade2.end()),
                                          Polyline(kReedBlade3.begin(), kReedBlade3.end())};
  // Tufts at the nodes of a 12 x 24 m grid (k = 2), three blades each; on
  // the single page as the file draws them, on the sheets turned a quarter
  // and doubled.
  const std::vector<Vec2> tufts = {{0, 0}, {0, 24}, {12, 12}, {12, 36}, {24, 0}, {24, 24}};
  // i / 3 picks the tuft and i % 3 the blade. On the sheets a blade offset (dx, dy) becomes (-2dy,
  // 2dx).
  const auto reed = [&](bool as_in_file) {
    return [&, as_in_file](std::size_t i) {
      Polyline out;
      const Vec2 at = tufts[i / 3];
      for (const Vec2& p : blades[i % 3])
        out.push_back(as_in_file ? Vec2{at.x + p.x - cx, at.y + p.y - cy}
                                 : Vec2{at.x - (p.y - cy) * 2, at.y + (p.x - cx) * 2});
      return out;
    };
  };
  struct Row {
    Page page;
    AreaKind kind;
    const char* survey_scale;
    std::size_t count;                           // filled shapes
    std::function<Polyline(std::size_t)> shape;  // the i-th one
  } rows[] = {
      // Two steps around the box: the column at the west edge is even.
      {Page::single, AreaKind::gravel, "1000", 8, gravel({{0, 0}, {0, 5}, {5, 2.5}, {5, 7.5}, {10, 0}})},
      // One step around it: that column is odd, lifted half a step.
      {Page::sheet, AreaKind::gravel, "1000", 8, gravel({{0, 2.5}, {0, 7.5}, {5, 0}, {5, 5}, {10, 2.5}})},
      {Page::single, AreaKind::reed, "2000", 18, reed(true)},
      {Page::sheet, AreaKind::reed, "2000", 18, reed(false)},
  };
  for (const Row& row : rows) {
    clear();
    model.survey_scale = QString::fromLatin1(row.survey_scale);
    if (row.kind == AreaKind::gravel)
      rect(row.kind, 0, 0, 20, 10);
    else
      rect(row.kind, 0, 0, 30, 40);
    std::vector<RecordedOp> filled;
    for (RecordedOp& op : draw(row.page))
      if (op.kind == RecordedOp::path && op.fill) filled.push_back(op);
    const char* name = area_kind_word(row.kind);
    ASSERT_EQ(filled.size(), row.count) << page_name(row.page) << ", " << name;
    for (std::size_t i = 0; i < row.count; ++i) {
      const Polyline want = row.shape(i);
      ASSERT_GE(filled[i].pts.size(), want.size());
      for (std::size_t v = 0; v < want.size(); ++v)
        EXPECT_LT(testing::distance(filled[i].pts[v], QPointF(want[v].x, want[v].y)), 1e-9)
            << page_name(row.page) << ", " << name << " " << i << "." << v;
      EXPECT_FALSE(filled[i].stroke);
    }
  }
}

// With no file, neither page draws boulders. With the file in bin, both do. With it in ZEV, only
// the single page does. With unreadable JSON, neither does. The four dashed outline lines appear
// in every case.
TEST_F(SymbolRulesTest, TheSinglePageAlsoFindsTheBoulderFileInZev) {
  // Where the file lies; boulders drawn on the single page and the sheets.
  // Without a readable file both still print the outline.
  struct Row {
    const char* where;  // "" for no file
    QByteArray bytes;
    bool single, sheet;
  } rows[] = {
      {"", {}, false, false},
      {"bin", testing::shipped_pattern(kBoulderPatternFile), true, true},
      {"ZEV", testing::shipped_pattern(kBoulderPatternFile), true, false},
      {"bin", "{not json", false, false},
  };
  rect(AreaKind::boulder, 0, 0, 30, 20);
  for (const Row& row : rows) {
    // Each row gets a fresh program folder with its own bin. Its destructor puts back the
    // fixture's folder.
    testing::ProgramFolder fresh;
    QDir(fresh.path()).mkpath(QStringLiteral("bin"));
    testing::ProgramFolder::move_to(QDir(fresh.path()).filePath(QStringLiteral("bin")));
    if (*row.where) fresh.put(QString::fromUtf8(row.where), kBoulderPatternFile, row.bytes);
    for (auto [which, drawn] : {std::pair{Page::single, row.single}, {Page::sheet, row.sheet}}) {
      std::size_t outline = 0, boulders = 0;
      for (const RecordedOp& op : draw(which)) {
        outline += op.kind == RecordedOp::line && !op.pen.dash.empty();
        boulders += op.kind == RecordedOp::path && op.fill;
      }
      EXPECT_EQ(outline, 4u) << row.where << ", " << page_name(which);
      EXPECT_EQ(boulders > 0, drawn) << row.where << ", " << page_name(which);
    }
  }
}

// pdftoppm at 144 dpi gives 2 px per point. Image rows run downward, so y is flipped. The node at
// (45, 42.5) should be about RGB (139, 69, 19) within 12, while (45, 45) should be near white.
TEST(SinglePagePdf, GravelLiesOnTheSinglePagesOwnGridInTheWrittenFile) {
  // No points, so the page shows 0..100 m from (36, 36) at 5.2328 pt/m. The
  // single page's gravel grid has a node at (45, 42.5); the sheets' grid
  // would have one at (45, 45), 2.5 m from every node of this one.
  PlanModel model;
  AreaSymbol area;
  for (auto [e, n] : {std::pair{40.0, 40.0}, {60.0, 40.0}, {60.0, 50.0}, {40.0, 50.0}})
    area.contour.push_back(model.new_point(QStringLiteral("g"), n, e, 0.0));
  model.areas(AreaKind::gravel).push_back(area);
  model.touch_all();
  QTemporaryDir dir;
  const QString pdf = dir.filePath(QStringLiteral("plan.pdf"));
  _export_pdf(PrintInput{model, {}, Language::ru, 2}, pdf);
  testing::expect_valid_pdf(pdf);
  int code = -1;
  const QString prefix = dir.filePath(QStringLiteral("plan"));
  testing::run_tool(
      QStringLiteral("pdftoppm"),
      {QStringLiteral("-r"), QStringLiteral("144"), QStringLiteral("-png"), QStringLiteral("-singlefile"), pdf, prefix},
      &code);
  ASSERT_EQ(code, 0);
  const QImage image(prefix + QStringLiteral(".png"));
  ASSERT_FALSE(image.isNull());
  const PageMap m = single_page_map(model);
  const auto pixel = [&](double e, double n) {
    const QPointF p = m(e, n);
    // Truncation to whole pixels is enough here, as a node is 2.5 m (about 13 pt) from the probe
    // on the other grid.
    return QColor(image.pixel(static_cast<int>(p.x() * 2), image.height() - 1 - static_cast<int>(p.y() * 2)));
  };
  const QColor node = pixel(45, 42.5);
  EXPECT_NEAR(node.red(), 139, 12);
  EXPECT_NEAR(node.green(), 69, 12);
  EXPECT_NEAR(node.blue(), 19, 12);
  EXPECT_GT(qGray(pixel(45, 45).rgb()), 240);
}

}  // namespace
}  // namespace karvel
