/*
 * Tests how plan drawing elements reach a PDF page: their positions, sizes, turns, colours,
 * drawing order, stroke pass, skipping rules and errors. The Elements fixture fills a PlanModel
 * and turns off the point and grid layers. Its render() prepares the plan for a print scale and
 * draws it into a PageRecorder, whose recorded ops (kind, points, pen, transform) the tests
 * inspect. The page map is fixed at 1 mm per metre whatever the scale given to render. So
 * positions stay put while paper-sized lengths change with the scale, and world-sized lengths
 * change with it too. The last test exports real tiled PDFs with and without culling and compares
 * their extracted text and rasters.
 */
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <algorithm>
#include <cmath>

#include "cad_tools/annotations.h"
#include "cad_tools/draw_elements.h"
#include "core/errors.h"
#include "pdf_print/pdf_element_layer.h"
#include "pdf_print/tiled_pdf.h"
#include "print_fixtures.h"

namespace karvel {
namespace {

using testing::distance;

// Points per millimetre. At the map's 1 mm per metre, a world coordinate in metres times kMm is
// its page coordinate in points.
constexpr double kMm = PT_PER_MM;
const QString kFont = QStringLiteral("Liberation Sans Narrow");

// The plan's elements on a page whose origin is the world origin, 1 m = 1 mm
// (a sheet at 1:1000).
struct Elements : ::testing::Test {
  PlanModel model;
  PrintLayers layers;
  PageRecorder page;
  const PageMap map{0, 0, 0, 0, kMm};

  // Points and grid are off so the recorded ops come from the elements and the layers left on.
  Elements() {
    layers.points = false;
    layers.grid = false;
  }
  void add(DrawElement e) { model.draw_elements.push_back(std::move(e)); }
  // Each call starts from an empty recorder and calls touch_all on the model before prepare_plan,
  // so a later render sees elements added or cleared since the last one.
  void render(double scale = 1000, bool cull = false) {
    page.ops.clear();
    model.touch_all();
    const PrintInput input{model, layers, Language::ru, 2};
    const auto plan = prepare_plan(input, kFont, scale);
    draw_plan_content(page, input, *plan, map, scale, kFont, QRectF(0, 0, 3000, 3000), cull);
  }
  // Returns null when the text is absent and also when it appears more than once, so a duplicate
  // fails the not-null checks.
  const RecordedOp* text(const QString& t) const {
    const auto found = page.texts(t);
    return found.size() == 1 ? found.front() : nullptr;
  }
  // The op must point into ops' own storage; the result is its index, used to compare drawing
  // order.
  static std::size_t position(const std::vector<RecordedOp>& ops, const RecordedOp* op) {
    return static_cast<std::size_t>(op - ops.data());
  }
};

// The direction a text's baseline runs on the page, in degrees counter-clockwise.
double baseline_angle(const RecordedOp& op) {
  // Maps the origin and the unit x vector through the op's transform; atan2 of their difference is
  // the baseline direction. A text turned 90° clockwise maps (1,0) to (0,-1), giving -90.
  const QPointF o = op.ctm.map(QPointF(0, 0)), x = op.ctm.map(QPointF(1, 0));
  return std::atan2(x.y() - o.y(), x.x() - o.x()) * 180.0 / M_PI;
}

// The font_size and color keys are left out when their Json is null, so the cases can test absent
// values.
DrawElement stationing_text(Vec2 at, const QString& text, const Json& size, const Json& color, double rotation = 0) {
  Json d = {{"position", {at.x, at.y}}, {"text", text.toStdString()}, {"rotation", rotation}};
  if (!size.is_null()) d["font_size"] = size;
  if (!color.is_null()) d["color"] = color;
  return DrawElement(QStringLiteral("stationing_text"), d);
}

DrawElement stationing_mark(Vec2 a, Vec2 b, const Json& color) {
  return DrawElement(QStringLiteral("stationing_mark"), {{"start", {a.x, a.y}}, {"end", {b.x, b.y}}, {"color", color}});
}

// Plain texts stay 2 mm on paper at 1:500, 1:1000 and 1:2000, and their rotation turns them
// clockwise. A stationing text's size is in metres, so 3 m is 3 × 1000/500 = 6 mm at 1:500. An
// absent, zero or non-numeric size ends at the same 6 mm as 3 m.
TEST_F(Elements, TextsSitOnTheirPositionTurnedClockwiseAtTheirSizeOnPaperOrInTheWorld) {
  struct Case {
    DrawElement element;
    double scale;
    double size_pt;
    double turn_ccw;  // the baseline's direction on the page
  } cases[] = {
      {make_text_element({10, 20}, QStringLiteral("plain"), 0), 1000, 2 * kMm, 0},
      {make_text_element({10, 20}, QStringLiteral("plain"), 0), 500, 2 * kMm, 0},
      {make_text_element({10, 20}, QStringLiteral("plain"), 0), 2000, 2 * kMm, 0},
      {make_text_element({10, 20}, QStringLiteral("plain"), 90), 1000, 2 * kMm, -90},
      {make_text_element({10, 20}, QStringLiteral("plain"), 30), 1000, 2 * kMm, -30},
      // A stationing text keeps its world size: 3 m is 3 mm at 1:1000, 6 mm at 1:500.
      {stationing_text({10, 20}, QStringLiteral("ПК1"), 3.0, nullptr), 1000, 3 * kMm, 0},
      {stationing_text({10, 20}, QStringLiteral("ПК1"), 3.0, nullptr), 500, 6 * kMm, 0},
      {stationing_text({10, 20}, QStringLiteral("ПК1"), nullptr, nullptr), 500, 6 * kMm, 0},
      {stationing_text({10, 20}, QStringLiteral("ПК1"), 0.0, nullptr), 500, 6 * kMm, 0},
      {stationing_text({10, 20}, QStringLiteral("ПК1"), "big", nullptr), 500, 6 * kMm, 0},
      // Never below 4 pt: 1 m at 1:1000 is 1 mm, 2.83 pt.
      {stationing_text({10, 20}, QStringLiteral("ПК1"), 1.0, nullptr), 1000, 4.0, 0},
      {stationing_text({10, 20}, QStringLiteral("ПК1"), 3.0, nullptr, 45), 1000, 3 * kMm, -45},
  };
  // Only the current case's element is in the model, so exactly one text run is expected.
  for (const Case& c : cases) {
    model.draw_elements.clear();
    add(c.element);
    // A scale other than the map's: the position still comes from the map,
    // the size from the print scale.
    render(c.scale);
    const auto runs = page.of_kind(RecordedOp::text_run);
    ASSERT_EQ(runs.size(), 1u) << c.element.element_type.toStdString();
    const RecordedOp& op = *runs.front();
    EXPECT_NEAR(op.pen.font_size, c.size_pt, 1e-9) << c.scale;
    // 10, 20 m lands at 10, 20 mm through the map, whatever the print scale.
    EXPECT_EQ(op.pts[0], QPointF(10 * kMm, 20 * kMm));
    EXPECT_NEAR(baseline_angle(op), c.turn_ccw, 1e-9);
    EXPECT_EQ(op.pen.font_family, kFont);
  }
}

// Colours given as 0–255 arrays are kept, and a named colour string gives black, for both marks
// and stationing texts. The leader with an empty north text adds its line but no underline or
// text. A text with an empty string or no position is skipped, and the text after them is still
// drawn. That leaves three lines (two marks and the leader) and three text runs.
TEST_F(Elements, StationingColoursReturnToBlackAndTextsWithoutPositionOrTextAreLeftOut) {
  add(stationing_mark({0, 0}, {0, 5}, Json::array({255, 0, 0})));
  add(stationing_mark({1, 0}, {1, 5}, "red"));
  DrawElement leader = coord_leader_element({2, 0}, {2, 5});
  leader.data["north_text"] = "";
  add(leader);
  add(stationing_text({3, 0}, QStringLiteral("green"), 3.0, Json::array({0, 128, 0})));
  add(stationing_text({3, 0}, QStringLiteral("unreadable"), 3.0, "green"));
  add(make_text_element({4, 0}, QString(), 0));
  add(DrawElement(QStringLiteral("text"), {{"text", "nowhere"}}));
  add(make_text_element({5, 0}, QStringLiteral("after"), 0));
  render();
  const auto lines = page.of_kind(RecordedOp::line);
  ASSERT_EQ(lines.size(), 3u);
  // An array component is divided by 255, so 255 becomes 1.0 and 128 becomes 128/255.
  EXPECT_EQ(lines[0]->pen.stroke, QColor::fromRgbF(1, 0, 0));
  EXPECT_EQ(lines[1]->pen.stroke, QColor(Qt::black));
  EXPECT_EQ(lines[2]->pen.stroke, QColor(Qt::black));
  for (const RecordedOp* l : lines) {
    EXPECT_NEAR(l->pen.width, 0.1 * kMm, 1e-12);
    EXPECT_EQ(l->pen.cap, LineCap::round);
    EXPECT_EQ(l->pen.join, LineJoin::round);
  }
  ASSERT_NE(text(QStringLiteral("green")), nullptr);
  EXPECT_EQ(text(QStringLiteral("green"))->pen.fill, QColor::fromRgbF(0, 128 / 255.0, 0));
  EXPECT_EQ(text(QStringLiteral("unreadable"))->pen.fill, QColor(Qt::black));
  EXPECT_EQ(text(QStringLiteral("after"))->pen.fill, QColor(Qt::black));
  EXPECT_EQ(page.of_kind(RecordedOp::text_run).size(), 3u);
}

// Offsets are paper millimetres turned into world metres by f = scale/1000 and then drawn at 1 mm
// per metre. At 1:500, f = 0.5, so the north text starts at 40.25, 30.25 mm and the east text at
// 40.25, 30 - 0.25 - 1 = 28.75 mm. The north text is trimmed of its spaces.
TEST_F(Elements, LeaderTextsSitAboveAndBelowAnUnderlineAsLongAsTheWiderText) {
  for (double scale : {1000.0, 500.0}) {
    model.draw_elements.clear();
    DrawElement leader = coord_leader_element({0, 0}, {40, 30});
    leader.data["north_text"] = " N 6123456.78 ";
    leader.data["east_text"] = "E 4321.00";
    add(leader);
    render(scale);
    const double f = scale / 1000;
    const double size = 2 * kMm;  // 2 mm on paper at any scale
    const RecordedOp* north = text(QStringLiteral("N 6123456.78"));
    const RecordedOp* east = text(QStringLiteral("E 4321.00"));
    ASSERT_NE(north, nullptr);
    ASSERT_NE(east, nullptr);
    EXPECT_NEAR(north->pen.font_size, size, 1e-9);
    EXPECT_NEAR(north->pts[0].x(), (40 + 0.5 * f) * kMm, 1e-9);
    EXPECT_NEAR(north->pts[0].y(), (30 + 0.5 * f) * kMm, 1e-9);
    EXPECT_NEAR(east->pts[0].x(), (40 + 0.5 * f) * kMm, 1e-9);
    EXPECT_NEAR(east->pts[0].y(), (30 - 0.5 * f - 2 * f) * kMm, 1e-9);
    EXPECT_NEAR(baseline_angle(*north), 0, 1e-12);

    const auto lines = page.of_kind(RecordedOp::line);
    ASSERT_EQ(lines.size(), 2u);  // the leader, then the underline
    EXPECT_EQ(lines[0]->pts[0], QPointF(0, 0));
    // The underline follows the north text because it is the wider of the two. Its width w in
    // points, divided by the points per world metre at this scale, gives its length in metres.
    const double w = measure_text_width(QStringLiteral("N 6123456.78"), kFont, size);
    const double pt_per_m = 1000 / scale * kMm;
    EXPECT_EQ(lines[1]->pts[0], QPointF(40 * kMm, 30 * kMm));
    // The map is 1 mm per metre whatever the print scale.
    EXPECT_NEAR(lines[1]->pts[1].x(), (40 + w / pt_per_m + 0.5 * f) * kMm, 1e-9);
    EXPECT_NEAR(lines[1]->pts[1].y(), 30 * kMm, 1e-9);
  }
  // An empty east text: the leader line alone.
  model.draw_elements.clear();
  DrawElement bare = coord_leader_element({0, 0}, {40, 30});
  bare.data["north_text"] = "N";
  bare.data["east_text"] = "  ";
  add(bare);
  // With the east text blank, the north text "N" is not drawn either.
  render();
  EXPECT_EQ(page.of_kind(RecordedOp::line).size(), 1u);
  EXPECT_TRUE(page.of_kind(RecordedOp::text_run).empty());
}

// Page y grows upward here, so the lowest vertex of the triangle is the apex below the centre. The
// triangle is stroked 0.1 mm and filled black, with its text at 2 mm on paper.
TEST_F(Elements, HeightMarksTurnTheirShapeAndTextTogether) {
  // A floor mark at rotation 0 points its apex down, its text to the right.
  add(floor_height_element({50, 50}, QStringLiteral("+3.20"), 0, 1.0));
  render();
  const auto shapes = page.of_kind(RecordedOp::path);
  ASSERT_EQ(shapes.size(), 1u);
  const RecordedOp& tri = *shapes.front();
  EXPECT_TRUE(tri.stroke && tri.fill);
  EXPECT_EQ(tri.pen.fill, QColor(Qt::black));
  EXPECT_NEAR(tri.pen.width, 0.1 * kMm, 1e-12);
  const QPointF centre(50 * kMm, 50 * kMm);
  auto lowest = std::min_element(tri.pts.begin(), tri.pts.end(),
                                 [](const QPointF& a, const QPointF& b) { return a.y() < b.y(); });
  EXPECT_LT(lowest->y(), centre.y());
  EXPECT_NEAR(lowest->x(), centre.x(), 1e-6);
  const RecordedOp* label = text(QStringLiteral("+3.20"));
  ASSERT_NE(label, nullptr);
  EXPECT_GT(label->pts[0].x(), centre.x());
  EXPECT_NEAR(label->pen.font_size, 2 * kMm, 1e-9);

  // Turned a quarter clockwise: the apex now points west, the text downward.
  model.draw_elements.clear();
  add(floor_height_element({50, 50}, QStringLiteral("+3.20"), 90, 1.0));
  render();
  const RecordedOp& turned = *page.of_kind(RecordedOp::path).front();
  auto west = std::min_element(turned.pts.begin(), turned.pts.end(),
                               [](const QPointF& a, const QPointF& b) { return a.x() < b.x(); });
  EXPECT_LT(west->x(), centre.x());
  EXPECT_NEAR(west->y(), centre.y(), 1e-6);
  EXPECT_NEAR(baseline_angle(*text(QStringLiteral("+3.20"))), -90, 1e-9);
  // Turned a quarter clockwise, the text's start lies below the centre.
  EXPECT_LT(text(QStringLiteral("+3.20"))->pts[0].y(), centre.y());

  // A slope mark: a filled circle of its world radius, the text beside it.
  model.draw_elements.clear();
  add(slope_height_element({20, 20}, QStringLiteral("1:2"), 0, 1.0));
  // The circle's radius is world-sized: at 1:500 each metre of radius is 2 mm, while the text
  // stays 2 mm.
  render(500);
  const auto circles = page.of_kind(RecordedOp::circle);
  ASSERT_EQ(circles.size(), 1u);
  const double r = model.draw_elements[0].data["circle_radius"].get<double>();
  EXPECT_NEAR(distance(circles[0]->pts[0], circles[0]->pts[1]), r * 2 * kMm, 1e-9);  // world size: 2 mm per m at 1:500
  EXPECT_TRUE(circles[0]->fill);
  EXPECT_NEAR(text(QStringLiteral("1:2"))->pen.font_size, 2 * kMm, 1e-9);

  // Marks that draw nothing at all.
  model.draw_elements.clear();
  // A whitespace text, a zero circle radius and a missing triangle_local_vertices each suppress
  // the whole mark, text included, so the page records no op at all.
  add(floor_height_element({50, 50}, QStringLiteral("  "), 0, 1.0));
  DrawElement flat = slope_height_element({20, 20}, QStringLiteral("1:2"), 0, 1.0);
  flat.data["circle_radius"] = 0.0;
  add(flat);
  DrawElement no_triangle = floor_height_element({50, 50}, QStringLiteral("+1"), 0, 1.0);
  no_triangle.data.erase("triangle_local_vertices");
  add(no_triangle);
  render();
  EXPECT_TRUE(page.ops.empty());
}

// The survey scale is set to 500 while render prints at the default 1000. The layout computed from
// the data at 500 must match every recorded position. The ring is stroked green and filled white,
// its line is black, and its texts are black at the layout's text height but not below 4 pt.
TEST_F(Elements, WaterEdgeMarkIsAGreenRingOverWhiteWithUprightTexts) {
  add(water_edge_element({100, 100}, QStringLiteral("12.40"), QStringLiteral("08.05.2024")));
  model.survey_scale = QStringLiteral("500");
  render();
  const auto circles = page.of_kind(RecordedOp::circle);
  ASSERT_EQ(circles.size(), 1u);
  EXPECT_EQ(circles[0]->pen.stroke, QColor::fromRgbF(0, 128 / 255.0, 0));
  EXPECT_EQ(circles[0]->pen.fill, QColor(Qt::white));
  EXPECT_TRUE(circles[0]->stroke && circles[0]->fill);
  // The layout follows the survey scale, not the print scale.
  const auto g = water_edge_layout_from_data(model.draw_elements[0].data, 500, measure_water_edge_font());
  ASSERT_TRUE(g);
  EXPECT_EQ(circles[0]->pts[0], QPointF(g->center.x * kMm, g->center.y * kMm));
  EXPECT_NEAR(distance(circles[0]->pts[0], circles[0]->pts[1]), g->circle_radius * kMm, 1e-9);
  const auto lines = page.of_kind(RecordedOp::line);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0]->pen.stroke, QColor(Qt::black));
  EXPECT_EQ(lines[0]->pts[0], QPointF(g->line_start.x * kMm, g->line_start.y * kMm));
  const RecordedOp* top = text(QStringLiteral("12.40"));
  const RecordedOp* bottom = text(QStringLiteral("08.05.2024"));
  ASSERT_TRUE(top && bottom);
  EXPECT_EQ(top->pts[0], QPointF(g->top_text_pos.x * kMm, g->top_text_pos.y * kMm));
  EXPECT_EQ(bottom->pts[0], QPointF(g->bottom_text_pos.x * kMm, g->bottom_text_pos.y * kMm));
  EXPECT_EQ(top->pen.fill, QColor(Qt::black));
  EXPECT_NEAR(top->pen.font_size, std::max(4.0, g->text_height * kMm), 1e-9);
}

// A single TIN triangle is built from three added points, so the TIN layer adds three edge lines.
TEST_F(Elements, GroupsComeInTheirOrderAndStrokesLieOverTheTin) {
  model.tin_triangles.emplace_back(testing::add_point(model, QStringLiteral("t1"), 0, 0),
                                   testing::add_point(model, QStringLiteral("t2"), 90, 0),
                                   testing::add_point(model, QStringLiteral("t3"), 0, 90));
  add(water_edge_element({100, 100}, QStringLiteral("W"), QString()));
  add(slope_height_element({20, 20}, QStringLiteral("S"), 0, 1.0));
  add(floor_height_element({50, 50}, QStringLiteral("F"), 0, 1.0));
  add(make_text_element({5, 5}, QStringLiteral("T"), 0));
  DrawElement leader = coord_leader_element({0, 0}, {40, 30});
  leader.data["north_text"] = "N";
  leader.data["east_text"] = "E";
  add(leader);
  add(make_line_element({0, 0}, {10, 10}));
  DrawElement hidden = make_text_element({5, 5}, QStringLiteral("hidden"), 0);
  hidden.draw = false;
  add(hidden);
  DrawElement hidden_line = make_line_element({0, 0}, {30, 0});
  hidden_line.draw = false;
  add(hidden_line);
  render();
  const auto& ops = page.ops;
  const auto at = [&](const QString& t) { return position(ops, text(t)); };
  const auto lines = page.of_kind(RecordedOp::line);
  // The leader line first, then the texts, the leader's texts and the marks.
  EXPECT_EQ(lines.front()->pts[1], QPointF(40 * kMm, 30 * kMm));
  EXPECT_LT(position(ops, lines.front()), at(QStringLiteral("T")));
  EXPECT_LT(at(QStringLiteral("T")), at(QStringLiteral("N")));
  EXPECT_LT(at(QStringLiteral("N")), at(QStringLiteral("F")));
  EXPECT_LT(at(QStringLiteral("F")), at(QStringLiteral("S")));
  EXPECT_LT(at(QStringLiteral("S")), at(QStringLiteral("W")));
  EXPECT_TRUE(page.texts(QStringLiteral("hidden")).empty());
  // The element line is the last op, 0.13 mm black over the grey TIN edges.
  const RecordedOp& last = ops.back();
  EXPECT_EQ(last.kind, RecordedOp::line);
  EXPECT_EQ(last.pts[1], QPointF(10 * kMm, 10 * kMm));
  EXPECT_NEAR(last.pen.width, 0.13 * kMm, 1e-12);
  EXPECT_EQ(last.pen.stroke, QColor(Qt::black));
  EXPECT_EQ(last.pen.cap, LineCap::round);
  for (const RecordedOp* l : lines) EXPECT_NE(l->pts[1], QPointF(30 * kMm, 0)) << "a hidden line was drawn";

  // With the element layer off, no text runs remain and the only lines are the TIN triangle's
  // three edges.
  layers.draw = false;
  render();
  EXPECT_TRUE(page.of_kind(RecordedOp::text_run).empty());
  EXPECT_EQ(page.of_kind(RecordedOp::line).size(), 3u);  // the TIN alone
}

// The stairs give their outline chain's segments plus their rungs, and the arc gives one chord per
// step of its chain. The zero-radius circle and the one-point polyline with hatching add no lines
// and no circle.
TEST_F(Elements, StrokePassDrawsOutlinesRungsCirclesAndArcChords) {
  const RectangleCorners r{{0, 0}, {20, 0}, {20, 4}, {0, 4}};
  const DrawElement stairs = make_stairs_element(r, 5);
  add(stairs);
  add(make_circle_element({50, 50}, 7.5));
  add(make_circle_element({60, 60}, 0));
  const ArcGeometry arc{30, 30, 10, 0, 90};
  add(make_arc_element({40, 30}, {30 + 10 * std::cos(M_PI / 4), 30 + 10 * std::sin(M_PI / 4)}, {30, 40}, arc));
  DrawElement lone = make_polyline_element({{0, 0}});
  lone.data["hatching"] = Json::array({Json::array({Json::array({1, 1}), Json::array({2, 2})})});
  add(lone);
  render();
  // The records are read from the same elements, so the expected line count follows the chains and
  // rungs the drawing used. records[3] is taken as the arc, the fourth element added.
  const auto records = read_element_list(model.draw_elements);
  const ElementRecord& stairs_record = records.records[0];
  const std::size_t outline = stairs_record.chain.size() - 1, rungs = stairs_record.rungs.size();
  ASSERT_GT(rungs, 0u);
  const ElementRecord& arc_record = records.records[3];
  ASSERT_GE(arc_record.chain.size(), 3u);
  const auto lines = page.of_kind(RecordedOp::line);
  EXPECT_EQ(lines.size(), outline + rungs + arc_record.chain.size() - 1);
  // The arc's chords run along its chain.
  const RecordedOp* first_chord = lines[outline + rungs];
  EXPECT_EQ(first_chord->pts[0], QPointF(arc_record.chain[0].x * kMm, arc_record.chain[0].y * kMm));
  const auto circles = page.of_kind(RecordedOp::circle);
  ASSERT_EQ(circles.size(), 1u);
  // The only circle is the 7.5 m one, stroked and unfilled, with a radius of 7.5 mm on the page.
  EXPECT_NEAR(distance(circles[0]->pts[0], circles[0]->pts[1]), 7.5 * kMm, 1e-9);
  EXPECT_TRUE(circles[0]->stroke);
  EXPECT_FALSE(circles[0]->fill);
}

// Only the contour layer is left off among those switched here, so the point circle is drawn after
// the element pass. With no elements the pass leaves the pen's butt caps as they were. With one
// element, its round caps are still on the pen when the point is drawn.
TEST_F(Elements, AnEmptyListLeavesThePenAsItWas) {
  testing::add_point(model, QStringLiteral("P"), 1, 1, 0);
  layers.points = true;
  layers.tin_surface = false;
  layers.structure_lines = false;
  layers.contours = false;  // the contour layer sets round caps of its own
  render();
  ASSERT_FALSE(page.of_kind(RecordedOp::circle).empty());
  EXPECT_EQ(page.of_kind(RecordedOp::circle)[0]->pen.cap, LineCap::butt);
  add(make_text_element({5, 5}, QStringLiteral("T"), 0));
  render();
  EXPECT_EQ(page.of_kind(RecordedOp::circle)[0]->pen.cap, LineCap::round);
}

// A non-numeric position throws ValueError, and the page transform is back to identity even though
// a 30° text was drawn before the bad one. A floor mark with a string position throws as well.
TEST_F(Elements, APositionThatIsNoNumberRefusesThePageAndLeavesNoTurnBehind) {
  add(make_text_element({5, 5}, QStringLiteral("fine"), 30));
  add(DrawElement(QStringLiteral("text"), {{"position", {"east", 1}}, {"text", "bad"}}));
  EXPECT_THROW(render(), ValueError);
  EXPECT_TRUE(page.transform().isIdentity());

  model.draw_elements.clear();
  add(DrawElement(QStringLiteral("floor_height_mark"), {{"position", "here"}, {"text", "+1"}}));
  EXPECT_THROW(render(), ValueError);

  // A text with no position, or a bad position but no text, is passed over.
  model.draw_elements.clear();
  // An empty text is skipped before its position is read, so the non-numeric position here does
  // not throw.
  add(DrawElement(QStringLiteral("text"), {{"position", {"east", 1}}, {"text", ""}}));
  add(DrawElement(QStringLiteral("text"), {{"text", "x"}}));
  EXPECT_NO_THROW(render());
}

// Six groups, each stepping 60 m east and 40 m north from 95, 40, cross the 100 m sheet edges.
// Their turns are multiples of 37°. A water edge mark and a stationing text turned 90° are added
// to them.
TEST(ElementPdf, TextsOfEveryScriptReachThePdfAndCullingChangesNoPixel) {
  testing::PrintPlan plan;
  // Elements crossing the sheet edges (every 100 m here at 1:1000 on A4).
  for (int i = 0; i < 6; ++i) {
    const double e = 95 + i * 60, n = 40 + i * 40;
    plan.model.draw_elements.push_back(
        make_text_element({e, n}, QStringLiteral("Подпись участка %1 邊界").arg(i), i * 37.0));
    plan.model.draw_elements.push_back(
        floor_height_element({e + 5, n + 8}, QStringLiteral("+%1.25").arg(i), i * 20, 1));
    plan.model.draw_elements.push_back(slope_height_element({e + 10, n - 6}, QStringLiteral("1:%1").arg(i + 1), 0, 1));
    plan.model.draw_elements.push_back(make_circle_element({e - 3, n - 3}, 9));
    plan.model.draw_elements.push_back(make_line_element({e - 20, n}, {e + 20, n + 5}));
    DrawElement leader = coord_leader_element({e, n}, {e + 4, n + 4});
    leader.data["north_text"] = "N 100.00";
    leader.data["east_text"] = "E 200.00";
    plan.model.draw_elements.push_back(leader);
  }
  plan.model.draw_elements.push_back(water_edge_element({199, 99}, QStringLiteral("12.40"), QStringLiteral("вода")));
  plan.model.draw_elements.push_back(stationing_text({301, 150}, QStringLiteral("ПК1+50.00"), 3.0, nullptr, 90));
  plan.model.touch_all();

  QTemporaryDir dir;
  QString pdfs[2];
  for (bool cull : {false, true}) {
    TiledPdfOptions o;
    o.cull = cull;
    pdfs[cull] = dir.filePath(cull ? QStringLiteral("culled.pdf") : QStringLiteral("whole.pdf"));
    // The export reports 7 pages. pdfs is indexed by the cull flag, so index 0 is the whole export
    // and index 1 is the culled one.
    ASSERT_EQ(export_tiled_pdf(plan.input(), pdfs[cull], PdfPrintSettings(), o), 7);
    testing::expect_valid_pdf(pdfs[cull]);
  }
  // Text is extracted from the culled PDF to show that Cyrillic and Chinese labels and the
  // stationing and water edge texts survive culling.
  const QString words = testing::run_tool(QStringLiteral("pdftotext"), {pdfs[1], QStringLiteral("-")});
  EXPECT_TRUE(words.contains(QStringLiteral("Подпись"))) << words.toStdString();
  EXPECT_TRUE(words.contains(QStringLiteral("邊界")));
  EXPECT_TRUE(words.contains(QStringLiteral("ПК1+50.00")));
  EXPECT_TRUE(words.contains(QStringLiteral("вода")));
  // Pages 2 to 7 are rendered one at a time in grey at 40 dpi. Equal bytes for the whole and
  // culled exports mean that culling removed nothing visible.
  for (int page = 2; page <= 7; ++page) {
    QByteArray raster[2];
    for (bool cull : {false, true}) {
      const QString stem = dir.filePath(QStringLiteral("p%1_%2").arg(page).arg(cull));
      testing::run_tool(QStringLiteral("pdftoppm"),
                        {QStringLiteral("-r"), QStringLiteral("40"), QStringLiteral("-f"), QString::number(page),
                         QStringLiteral("-l"), QString::number(page), QStringLiteral("-singlefile"),
                         QStringLiteral("-gray"), pdfs[cull], stem});
      raster[cull] = testing::file_bytes(stem + QStringLiteral(".pgm"));
    }
    ASSERT_FALSE(raster[0].isEmpty());
    EXPECT_TRUE(raster[0] == raster[1]) << "page " << page;
  }
}

}  // namespace
}  // namespace karvel
