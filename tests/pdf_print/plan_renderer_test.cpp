/*
 * Tests `draw_plan_content` as fed by `prepare_plan`. Each test fills a `PlanModel` and
 * `PrintLayers`, renders through the `Render` fixture onto a `PageRecorder`, and checks the
 * recorded ops: their kind, order, points, pens and texts. Most tests then switch a layer toggle
 * off and render again to see the matching ops vanish. Because ops accumulate on the recorder,
 * tests clear `page.ops` between renders.
 */
#include "pdf_print/plan_renderer.h"

#include <gtest/gtest.h>

#include <cmath>

#include "cad_tools/draw_elements.h"
#include "print_fixtures.h"

namespace karvel {
namespace {

using testing::add_point;
using testing::distance;

constexpr double kMm = PT_PER_MM;
const QString kFont = QStringLiteral("Liberation Sans Narrow");

// The plan at 1:1000 on a page whose origin is the world origin.
struct Render : ::testing::Test {
  PlanModel model;
  PrintLayers layers;
  PageRecorder page;
  // The last value is points per metre of ground, so a model coordinate of 100 m lands at 100 *
  // kMm points.
  const PageMap map{0, 0, 0, 0, kMm};  // 1 m = 1 mm

  // `touch_all` runs before each render so that model edits made between renders are drawn. The
  // clip is 3000 x 3000 points from the page origin, and `cull` is passed through unchanged.
  void render(double scale = 1000, bool cull = false) {
    model.touch_all();
    const PrintInput input{model, layers, Language::ru, 2};
    const auto plan = prepare_plan(input, kFont, scale);
    draw_plan_content(page, input, *plan, map, scale, kFont, QRectF(0, 0, 3000, 3000), cull);
  }
  std::vector<const RecordedOp*> circles() const { return page.of_kind(RecordedOp::circle); }
  // Only path ops with a fill count; stroked outlines are left out.
  std::vector<const RecordedOp*> fills() const {
    std::vector<const RecordedOp*> out;
    for (const RecordedOp* op : page.of_kind(RecordedOp::path)) {
      if (op->fill) out.push_back(op);
    }
    return out;
  }
};

TEST_F(Render, BoundariesAreClosedRedRingsAtTheStartingWidth) {
  SurfaceBoundary ring{model.new_point(QStringLiteral("a"), 0.0, 0.0, 0.0),
                       model.new_point(QStringLiteral("b"), 0.0, 30.0, 0.0),
                       model.new_point(QStringLiteral("c"), 40.0, 30.0, 0.0)};
  model.completed_contours.push_back(ring);
  // Three corners give three lines, the last one closing back to the first corner.
  render();
  const auto lines = page.of_kind(RecordedOp::line);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[2]->pts[1], QPointF(0, 0));  // the closing edge
  for (const RecordedOp* op : lines) {
    EXPECT_EQ(op->pen.stroke, QColor::fromRgbF(1, 0, 0));
    // Boundary width and marker radius are compared in raw points, not multiplied by `kMm`.
    EXPECT_EQ(op->pen.width, 0.5);
    EXPECT_EQ(op->pen.cap, LineCap::butt);
    EXPECT_EQ(op->pen.join, LineJoin::miter);
  }
  page.ops.clear();
  // The `surface_contours` toggle alone removes the boundaries.
  layers.surface_contours = false;
  render();
  EXPECT_TRUE(page.ops.empty());
}

TEST_F(Render, ContoursAreSmoothedWithTheirPensAndHiddenWithTheirToggle) {
  ElevationContour thin;
  thin.elevation = 10;
  // The second polyline has a single point and the third starts with a NaN; neither draws
  // anything.
  thin.polylines = {{{0, 0}, {10, 0}, {10, 10}}, {{5, 5}}, {{NAN, 1}, {2, 2}}};
  ElevationContour thick;
  thick.elevation = 15;
  thick.thick = true;
  thick.polylines = {{{0, 20}, {300, 20}}};
  model.elevation_contours = {thin, thick};
  render();
  const auto lines = page.of_kind(RecordedOp::line);
  // Two Chaikin passes of a three-point open line give twelve points:
  // eleven segments; the lone and the broken polylines draw nothing, and a
  // two-point line stays as it is.
  ASSERT_EQ(lines.size(), 11u + 1u);
  // Smoothing keeps both end points, so the first and last segments end at (0, 0) and (10, 10) m.
  EXPECT_EQ(lines[0]->pts[0], QPointF(0, 0));
  EXPECT_EQ(lines[10]->pts[1], QPointF(10 * kMm, 10 * kMm));
  for (int i = 0; i < 11; ++i) {
    EXPECT_EQ(lines[i]->pen.stroke, QColor::fromRgbF(160 / 255.0, 100 / 255.0, 40 / 255.0));
    EXPECT_NEAR(lines[i]->pen.width, 0.1 * kMm, 1e-12);
    EXPECT_EQ(lines[i]->pen.cap, LineCap::round);
    EXPECT_EQ(lines[i]->pen.join, LineJoin::round);
  }
  // The thick contour has its own darker pen, 0.3 mm wide.
  EXPECT_EQ(lines[11]->pen.stroke, QColor::fromRgbF(120 / 255.0, 72 / 255.0, 0));
  EXPECT_NEAR(lines[11]->pen.width, 0.3 * kMm, 1e-12);
  // The index contour carries its labels (at 25, 125 and 225 m).
  EXPECT_EQ(page.texts(QStringLiteral("15")).size(), 3u);

  page.ops.clear();
  // Hiding contours also removes their labels, since the page is left with no ops at all.
  layers.contours = false;
  render();
  EXPECT_TRUE(page.ops.empty());
}

TEST_F(Render, ClosedPolylinesGetANearWhiteFillBelowTheLaterLayers) {
  const std::vector<Vec2> square{{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}};
  std::vector<Vec2> almost = square;
  // A last vertex 2e-6 m from the first does not count as closing the polyline.
  almost.back() = {2e-6, 0};
  DrawElement regular = make_polyline_element(square);
  regular.data["is_regular_polyline"] = true;
  DrawElement stairs = make_polyline_element({{0, 0}, {4, 0}, {4, 4}, {2, 6}, {0, 4}, {0, 0}});
  // An empty hatching array does not stop the fill.
  stairs.data["hatching"] = Json::array();
  DrawElement hidden = make_polyline_element(square);
  hidden.draw = false;
  model.draw_elements.push_back(regular);                                            // filled
  model.draw_elements.push_back(make_polyline_element(almost));                      // not closed
  model.draw_elements.push_back(make_polygon_element({{20, 0}, {30, 0}, {25, 5}}));  // filled
  model.draw_elements.push_back(stairs);                                             // filled
  model.draw_elements.push_back(hidden);
  model.draw_elements.push_back(make_polyline_element({{0, 0}, {1, 0}, {1, 1}, {0, 0}}));  // four: not a shape
  StructuralLine line;
  line.base = {add_point(model, QStringLiteral("s1"), 0, 0), add_point(model, QStringLiteral("s2"), 5, 5)};
  model.structural_lines.push_back(line);
  // With point markers off, the only ops left are the fills and the structural line.
  layers.points = false;
  render();
  const auto filled = fills();
  ASSERT_EQ(filled.size(), 3u);
  EXPECT_EQ(filled[1]->pts.size(), 4u);  // the triangle's ring: three corners and the close
  for (const RecordedOp* op : filled) {
    EXPECT_FALSE(op->stroke);
    EXPECT_EQ(op->pen.fill, QColor::fromRgbF(254 / 255.0, 254 / 255.0, 254 / 255.0));
  }
  // The structural line comes after the fills.
  const auto last_fill =
      std::find_if(page.ops.begin(), page.ops.end(), [&](const RecordedOp& op) { return &op == filled.back(); });
  const auto first_line =
      std::find_if(page.ops.begin(), page.ops.end(), [](const RecordedOp& op) { return op.kind == RecordedOp::line; });
  // Fills are recorded before any line, so later layers draw over them.
  EXPECT_LT(last_fill - page.ops.begin(), first_line - page.ops.begin());
  EXPECT_EQ(first_line->pen.stroke, QColor::fromRgbF(0.78, 0.08, 0.52));

  page.ops.clear();
  // The `draw` toggle removes every fill.
  layers.draw = false;
  render();
  EXPECT_TRUE(fills().empty());
}

TEST_F(Render, PointTextsSitAroundTheMarker) {
  Point* p = add_point(model, QStringLiteral("P1"), 100, 200, 12.5);
  p->annotation = QStringLiteral("угол");
  render();
  const auto marks = circles();
  ASSERT_EQ(marks.size(), 1u);
  EXPECT_EQ(marks[0]->pts[0], QPointF(100 * kMm, 200 * kMm));
  EXPECT_EQ(marks[0]->radius, 0.7);
  EXPECT_TRUE(marks[0]->stroke && !marks[0]->fill);
  const auto height = page.texts(QStringLiteral("12.50"));
  ASSERT_EQ(height.size(), 1u);
  // The height's text starts 1 mm right of the marker and 0.5 mm above it.
  EXPECT_NEAR(distance(height[0]->pts[0], {101 * kMm, 200.5 * kMm}), 0, 1e-9);
  EXPECT_NEAR(height[0]->pen.font_size, 1.6 * kMm, 1e-12);
  const auto name = page.texts(QStringLiteral("P1"));
  ASSERT_EQ(name.size(), 1u);
  const double w = page.text_width(QStringLiteral("P1"), name[0]->pen.font_family, name[0]->pen.font_size);
  EXPECT_GT(w, 0);
  // The name is right-aligned: its start plus its measured width ends 1 mm left of the marker.
  EXPECT_NEAR(distance(name[0]->pts[0] + QPointF(w, 0), {99 * kMm, 200 * kMm}), 0, 1e-9);
  const auto desc = page.texts(QStringLiteral("угол"));
  ASSERT_EQ(desc.size(), 1u);
  // The description starts 1 mm right of the marker and 1 mm below it.
  EXPECT_NEAR(distance(desc[0]->pts[0], {101 * kMm, 199 * kMm}), 0, 1e-9);

  // Each text has its toggle; the points toggle hides them all.
  struct Case {
    bool name, height, desc;
    std::size_t texts;
  } cases[] = {{false, true, true, 2}, {true, false, true, 2}, {true, true, false, 2}, {false, false, false, 0}};
  for (const Case& c : cases) {
    page.ops.clear();
    layers.point_name = c.name;
    layers.point_height = c.height;
    layers.point_desc = c.desc;
    render();
    EXPECT_EQ(page.of_kind(RecordedOp::text_run).size(), c.texts);
  }
  page.ops.clear();
  // With the layers reset and only `points` off, the page holds nothing, because the point is the
  // model's only content.
  layers = {};
  layers.points = false;
  render();
  EXPECT_TRUE(page.ops.empty());
}

// Heights show two decimals of the stored value, an exact tie going to the
// even digit.
TEST_F(Render, PointHeightsRoundExactTiesToEven) {
  const struct {
    double height;
    const char* text;
  } cases[] = {{100.125, "100.12"}, {100.375, "100.38"}, {-0.125, "-0.12"}, {7.625, "7.62"}, {2.675, "2.67"}};
  for (const auto& c : cases) add_point(model, QStringLiteral("p"), 10, 10, c.height);
  // With names off, the only text runs are the heights, in the order the points were added.
  layers.point_name = false;
  render();
  std::vector<std::string> shown, expected;
  for (const RecordedOp* op : page.of_kind(RecordedOp::text_run)) shown.push_back(op->text.toStdString());
  for (const auto& c : cases) expected.push_back(c.text);
  EXPECT_EQ(shown, expected);
}

TEST_F(Render, MarkersStrokeWithTheWidthTheLastLayerLeft) {
  add_point(model, QStringLiteral("P"), 1, 1, 0);
  model.tin_triangles.emplace_back(add_point(model, QStringLiteral("t1"), 0, 0),
                                   add_point(model, QStringLiteral("t2"), 9, 0),
                                   add_point(model, QStringLiteral("t3"), 0, 9));
  struct Case {
    bool draw, tin, structure, symbols;
    double width;
  } cases[] = {{true, true, true, true, 0.13 * kMm},
               {false, true, false, true, 0.1 * kMm},
               {false, false, true, true, 0.1 * kMm},
               {false, false, false, true, 0.1 * kMm},  // the symbol step sets its pen with no symbol to draw
               {false, false, false, false, 0.5}};
  for (const Case& c : cases) {
    page.ops.clear();
    layers.draw = c.draw;
    layers.tin_surface = c.tin;
    layers.structure_lines = c.structure;
    layers.symbols = c.symbols;
    render();
    ASSERT_FALSE(circles().empty());
    // On failure the message shows the case's `draw` and `tin` flags.
    EXPECT_NEAR(circles()[0]->pen.width, c.width, 1e-12) << c.draw << c.tin;
  }
}

TEST_F(Render, HiddenStructuralLinesHideOnlyTheirGeneratedPoints) {
  Point* a = add_point(model, QStringLiteral("A"), 0, 0);
  Point* b = add_point(model, QStringLiteral("B"), 20, 0);
  Point* generated = add_point(model, QStringLiteral("7"), 10, 0);
  // The same point read back from a file as an object of its own, and an
  // unrelated survey point that happens to bear the same name.
  Point* copy = add_point(model, QStringLiteral("7"), 10, 0);
  Point* namesake = add_point(model, QStringLiteral("7"), 50, 50);
  Point* outside = model.new_point(QStringLiteral("8"), 5.0, 5.0, 0.0);  // generated, not among the points
  StructuralLine line;
  line.base = {a, b};
  line.generated = {generated, outside};
  model.structural_lines.push_back(line);
  layers.point_height = false;

  // With structural lines hidden, the generated point and its copy at (10, 0) are both gone. The
  // namesake at (50, 50), which has the same name but another position, is still drawn.
  layers.structure_lines = false;
  render();
  std::vector<QPointF> at;
  for (const RecordedOp* op : circles()) at.push_back(op->pts[0]);
  EXPECT_EQ(at, (std::vector<QPointF>{{0, 0}, {20 * kMm, 0}, {50 * kMm, 50 * kMm}}));
  (void)copy;
  (void)namesake;

  page.ops.clear();
  layers.structure_lines = true;
  render();
  at.clear();
  for (const RecordedOp* op : circles()) at.push_back(op->pts[0]);
  // Every point once; the generated point that is not in the list comes last.
  EXPECT_EQ(at, (std::vector<QPointF>{
                    {0, 0}, {20 * kMm, 0}, {10 * kMm, 0}, {10 * kMm, 0}, {50 * kMm, 50 * kMm}, {5 * kMm, 5 * kMm}}));
}

TEST_F(Render, GridCrossesAreSixMillimetresAcrossAtAnyScale) {
  model.grid_nodes = std::vector<GridNode>{{100, 100}};
  for (double scale : {500.0, 2000.0}) {
    page.ops.clear();
    // At 1:500 one metre is 2 mm, and at 1:2000 it is 0.5 mm; the cross still measures 6 mm either
    // way.
    const PageMap m{0, 0, 0, 0, 1000.0 / scale * kMm};
    const PrintInput input{model, layers, Language::ru, 2};
    model.touch_all();
    const auto plan = prepare_plan(input, kFont, scale);
    draw_plan_content(page, input, *plan, m, scale, kFont, QRectF(0, 0, 3000, 3000), false);
    const auto lines = page.of_kind(RecordedOp::line);
    // Each grid node draws two lines, one for each arm of its cross.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NEAR(distance(lines[0]->pts[0], lines[0]->pts[1]), 6 * kMm, 1e-9);
    EXPECT_NEAR(distance(lines[1]->pts[0], lines[1]->pts[1]), 6 * kMm, 1e-9);
    EXPECT_EQ(lines[0]->pen.stroke, QColor::fromRgbF(46 / 255.0, 125 / 255.0, 50 / 255.0));
  }
  page.ops.clear();
  model.grid_nodes = std::vector<GridNode>{};
  // With no nodes, the grid draws nothing.
  render();
  EXPECT_TRUE(page.ops.empty());
}

TEST_F(Render, CullingLeavesOutOnlyWhatCannotReachTheClip) {
  // Far away on both sides, a point with a long name just left of the clip
  // whose name reaches into it.
  add_point(model, QStringLiteral("far"), 5000, 5000);
  // The clip reaches about 1058 mm, or 3000 points. This point sits at 1070 mm, just outside it,
  // and its right-aligned name extends left into the clip.
  add_point(model, QStringLiteral("a rather long point name"), 1070, 500);
  add_point(model, QStringLiteral("in"), 500, 500);
  ElevationContour c;
  c.elevation = 1;
  c.polylines = {{{-900, -900}, {-800, -900}}, {{900, 900}, {1100, 900}}};
  model.elevation_contours.push_back(c);
  render(1000, false);
  const std::size_t all = page.ops.size();
  const std::size_t texts = page.of_kind(RecordedOp::text_run).size();
  page.ops.clear();
  render(1000, true);
  EXPECT_LT(page.ops.size(), all);
  EXPECT_TRUE(page.texts(QStringLiteral("far")).empty());
  EXPECT_EQ(page.texts(QStringLiteral("a rather long point name")).size(), 1u);
  EXPECT_EQ(page.of_kind(RecordedOp::text_run).size(), texts - 2);  // the far name and its height
  // The contour pen is checked through `page.pen()`, the recorder's current pen.
  EXPECT_EQ(page.pen().cap, LineCap::round);  // the contour pen is set even with every line culled
}

}  // namespace
}  // namespace karvel
