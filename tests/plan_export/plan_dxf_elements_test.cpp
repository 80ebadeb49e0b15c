// The plan drawing's drawing elements, their fills and the annotations:
// which polylines are filled and in what colour, the fills under every
// queued vegetation circle, arcs as chords, texts turned back to DXF's sense,
// the marks' local frames, what a malformed element costs, and the drawing
// as ezdxf and GDAL read it.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <cmath>

#include "dxf_walk.h"
#include "plan_dxf_readers.h"
#include "plan_export/plan_dxf.h"
#include "plan_export/plan_dxf_sections.h"
#include "project_io/dxf_reader.h"

namespace karvel::plan_dxf_internal {

// Runs the fill queue alone, a vegetation circle queued before the drawing's
// fills and one after them, so that only the flush's own order can put the
// fills first.
struct PlanDxfTestSeam {
  static std::string flush_after_a_queued_circle(const PlanModel& model) {
    QByteArray bytes;
    QBuffer device(&bytes);
    device.open(QIODevice::WriteOnly);
    DxfWriter dxf(device, DxfVersion::r2010);
    const PlanDxfOptions options;
    PlanDxf plan(model, dxf, options);
    plan.frame();
    PlanDxf::FillEntry tree;
    tree.kind = PlanDxf::FillEntry::Kind::circle;
    tree.layer = "Vegetation";
    tree.center = {50.0, 50.0};
    tree.radius = 1.5;
    plan.fills_to_export_.push_back(tree);
    plan.queue_element_fills();
    plan.fills_to_export_.push_back(tree);
    plan.flush_fills();
    dxf.finish();
    return bytes.toStdString();
  }
};

}  // namespace karvel::plan_dxf_internal

using namespace karvel;

namespace {

constexpr FontRatios kFace{0.8, 0.2};

std::string drawing_text(const PlanModel& model, DxfVersion version = DxfVersion::r2010) {
  QByteArray bytes;
  QBuffer device(&bytes);
  device.open(QIODevice::WriteOnly);
  PlanDxfOptions options;
  options.water_edge_font = kFace;
  write_plan_dxf(model, device, version, options);
  return bytes.toStdString();
}

void add(PlanModel& m, const char* type, const char* data, bool draw = true) {
  DrawElement e(QString::fromUtf8(type), parse_json_text(data));
  e.draw = draw;
  m.draw_elements.push_back(std::move(e));
}

std::string value_of(const DxfEntity& e, int code) {
  for (const DxfTag& t : e.tags)
    if (t.code == code) return std::string(t.value);
  return {};
}

std::vector<const DxfEntity*> entities(const DxfDrawing& d, const std::string& layer, std::string_view type) {
  std::vector<const DxfEntity*> out;
  for (const DxfEntity* e : d.model_space())
    if (e->layer() == layer && e->type == type) out.push_back(e);
  return out;
}

// Position of the first entity of `type` on `layer` in the drawing; -1 when none.
long position_of(const DxfDrawing& d, const std::string& layer, std::string_view type) {
  const auto all = d.model_space();
  for (std::size_t i = 0; i < all.size(); ++i)
    if (all[i]->layer() == layer && all[i]->type == type) return static_cast<long>(i);
  return -1;
}

void expect_at(const std::optional<DxfPoint>& p, double x, double y, const char* what) {
  ASSERT_TRUE(p) << what;
  EXPECT_NEAR(p->x, x, 1e-9) << what;
  EXPECT_NEAR(p->y, y, 1e-9) << what;
}

// Which polylines get a near-white fill, its colour by version, its ring,
// and that it lies under its own outline.
TEST(PlanDxfFills, CriteriaAndColours) {
  const struct {
    const char* what;
    const char* data;
    bool draw;
    bool filled;
  } cases[] = {
      {"polygon of three corners", R"({"points": [[0,0],[10,0],[10,10],[0,0]], "is_polygon": true})", true, true},
      {"closed ring of four corners", R"({"points": [[0,0],[10,0],[10,10],[0,10],[0,0]]})", true, true},
      {"drawn with the polyline tool",
       R"({"points": [[0,0],[10,0],[10,10],[0,10],[0,0]], "is_regular_polyline": true})", true, true},
      {"open polyline of five", R"({"points": [[0,0],[10,0],[10,10],[0,10],[0,5]]})", true, false},
      {"closed within 1e-6", R"({"points": [[0,0],[10,0],[10,10],[0,10],[0.0000005,0]]})", true, true},
      {"closed triangle without a flag", R"({"points": [[0,0],[10,0],[10,10],[0,0]]})", true, false},
      {"closed ring of five corners", R"({"points": [[0,0],[10,0],[10,10],[5,15],[0,10],[0,0]]})", true, false},
      {"stairs with no rungs", R"({"points": [[0,0],[10,0],[10,10],[0,0]], "hatching": []})", true, true},
      {"polygon of two corners", R"({"points": [[0,0],[10,0],[0,0]], "is_polygon": true})", true, false},
      {"not drawn", R"({"points": [[0,0],[10,0],[10,10],[0,0]], "is_polygon": true})", false, false},
      {"a vertex not a number", R"({"points": [[0,0],[10,"a"],[10,10],[0,10],[0,0]]})", true, false},
  };
  for (const DxfVersion version : {DxfVersion::r2000, DxfVersion::r2010}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(c.what);
      PlanModel m;
      add(m, "polyline", c.data, c.draw);
      const std::string text = drawing_text(m, version);
      const DxfDrawing d = parse_dxf(text);
      const auto fills = entities(d, "Draw", "HATCH");
      ASSERT_EQ(fills.size(), c.filled ? 1u : 0u);
      if (!c.filled) continue;
      const DxfEntity& fill = *fills[0];
      if (version == DxfVersion::r2000) {
        EXPECT_EQ(fill.number(62, 0), 9);
        EXPECT_FALSE(fill.has(420));
      } else {
        EXPECT_EQ(fill.number(62, 0), 7);
        EXPECT_EQ(fill.number(420, 0), 0xFEFEFE);
      }
      EXPECT_EQ(fill.number(75, 0), 2);
      const auto outline = entities(d, "Draw", "LWPOLYLINE");
      ASSERT_EQ(outline.size(), 1u);
      EXPECT_EQ(fill.number(93, 0), static_cast<double>(outline[0]->points(10).size() - 1));  // not closed again
      EXPECT_LT(position_of(d, "Draw", "HATCH"), position_of(d, "Draw", "LWPOLYLINE"));
      karvel::testing::expect_sound_structure(text, version != DxfVersion::r2000);
    }
  }
}

// The drawing's fills come out before every queued tree circle, whatever
// the queue's order.
TEST(PlanDxfFills, DrawingFillsBeforeTreeCircles) {
  PlanModel m;
  add(m, "polyline", R"({"points": [[0,0],[10,0],[10,10],[0,0]], "is_polygon": true})");
  add(m, "polyline", R"({"points": [[20,0],[30,0],[30,10],[20,10],[20,0]]})");
  const DxfDrawing d = parse_dxf(plan_dxf_internal::PlanDxfTestSeam::flush_after_a_queued_circle(m));
  std::vector<std::string> order;
  for (const DxfEntity* e : d.model_space()) order.push_back(e->layer() + " " + std::string(e->type));
  EXPECT_EQ(order, (std::vector<std::string>{"Draw HATCH", "Draw HATCH", "Vegetation CIRCLE", "Vegetation CIRCLE"}));
  const auto circles = entities(d, "Vegetation", "CIRCLE");
  EXPECT_EQ(circles[0]->number(62, 0), 7);
  EXPECT_EQ(circles[0]->number(40, 0), 1.5);
  EXPECT_FALSE(circles[0]->has(420));
  expect_at(circles[0]->point(10), 50.0, 50.0, "tree");
}

// Arcs as one LINE per chord of the chain: max(8, sweep / 5) chords; none
// for a sweep of 0.001 degrees or less.
TEST(PlanDxfElements, ArcChords) {
  const struct {
    const char* data;
    std::size_t lines;
  } cases[] = {
      {R"({"center": [0,0], "radius": 10, "start_angle": 0, "end_angle": 90})", 18},
      {R"({"center": [0,0], "radius": 10, "start_angle": 90, "end_angle": 0})", 18},
      {R"({"center": [0,0], "radius": 10, "start_angle": 10, "end_angle": 30})", 8},
      {R"({"center": [0,0], "radius": 10, "start_angle": 10, "end_angle": 10.0005})", 0},
      {R"({"points": [[10,0],[0,10],[-10,0]]})", 36},
      {R"({"points": [[0,0],[1,1],[2,2]]})", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.data);
    PlanModel m;
    add(m, "arc", c.data);
    const DxfDrawing d = parse_dxf(drawing_text(m));
    const auto lines = entities(d, "Draw", "LINE");
    ASSERT_EQ(lines.size(), c.lines);
    EXPECT_TRUE(entities(d, "Draw", "ARC").empty());
    for (std::size_t i = 0; i < lines.size(); ++i) {
      EXPECT_NEAR(std::hypot(lines[i]->point(10)->x, lines[i]->point(10)->y), 10.0, 1e-9);
      if (i > 0) {
        EXPECT_EQ(lines[i]->point(10)->x, lines[i - 1]->point(11)->x);
        EXPECT_EQ(lines[i]->point(10)->y, lines[i - 1]->point(11)->y);
      }
    }
  }
  PlanModel m;
  add(m, "arc", R"({"center": [0,0], "radius": 10, "start_angle": 90, "end_angle": 0})");
  const DxfDrawing drawing = parse_dxf(drawing_text(m));  // the entities point into it
  const auto lines = entities(drawing, "Draw", "LINE");
  ASSERT_FALSE(lines.empty());
  expect_at(lines.front()->point(10), 0.0, 10.0, "clockwise from north");
  expect_at(lines.back()->point(11), 10.0, 0.0, "to east");
}

// Lines, polylines with their closed flag and rungs, circles, and texts held
// back until after the survey points, turned by the negated stored angle.
TEST(PlanDxfElements, ElementsAndQueuedTexts) {
  PlanModel m;
  m.survey_scale = QStringLiteral("500");
  m.points.push_back(m.new_point(QStringLiteral("1"), 0.0, 0.0, 1.0));
  add(m, "text", R"({"position": [5, 6], "text": "Склад", "rotation": 30})");
  add(m, "text", R"({"position": [7, 8], "text": "B"})");
  add(m, "", R"({"p1": [1, 2], "p2": [3, 4]})");
  add(m, "polyline", R"({"points": [[0,0],[10,0],[10,10]]})");
  add(m, "polyline", R"({"points": [[0,0],[10,0],[10,10],[0,0]], "is_regular_polyline": true})");
  add(m, "polyline",
      R"({"points": [[0,0],[10,0],[10,4],[0,4],[0,0]], "hatching": [[[2,0],[2,4]], [[4,0]], [[6,0],[6,4]]]})");
  add(m, "polyline", R"({"points": [[0,0]]})");
  add(m, "circle", R"({"center": [5, 5], "radius": 2.5})");
  add(m, "circle", R"({"center": [5, 5], "radius": 0})");
  add(m, "line", R"({"p1": [100, 100], "p2": [200, 200]})", false);
  add(m, "text", R"({"position": [1, 1], "text": "hidden"})", false);
  const DxfDrawing d = parse_dxf(drawing_text(m));
  const auto lines = entities(d, "Draw", "LINE");
  ASSERT_EQ(lines.size(), 3u);  // the line and two rungs; the rung of one point is passed over
  expect_at(lines[0]->point(10), 1, 2, "line start");
  expect_at(lines[0]->point(11), 3, 4, "line end");
  expect_at(lines[2]->point(11), 6, 4, "second rung");
  const auto polylines = entities(d, "Draw", "LWPOLYLINE");
  ASSERT_EQ(polylines.size(), 3u);  // the polyline of one vertex is not written
  EXPECT_EQ(polylines[0]->number(70, 0), 0);
  EXPECT_EQ(polylines[1]->number(70, 0), 1);       // a triangle ring drawn with the polyline tool
  EXPECT_EQ(polylines[2]->points(10).size(), 5u);  // the repeated vertex kept
  EXPECT_EQ(polylines[2]->number(70, 0), 1);
  EXPECT_EQ(entities(d, "Draw", "HATCH").size(), 1u);  // the stairs' fill
  const auto circles = entities(d, "Draw", "CIRCLE");
  ASSERT_EQ(circles.size(), 1u);
  EXPECT_EQ(circles[0]->number(40, 0), 2.5);
  const auto texts = entities(d, "Draw", "TEXT");
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_EQ(value_of(*texts[0], 1), "Склад");
  EXPECT_EQ(texts[0]->number(50, 0), -30.0);
  EXPECT_EQ(texts[0]->number(40, 0), 1.0);  // 2k at 1:500
  expect_at(texts[0]->point(10), 5, 6, "text");
  EXPECT_EQ(texts[1]->number(50, 0), 0.0);
  for (const DxfEntity* e : d.model_space()) {
    if (e->layer() != "Draw") continue;
    EXPECT_EQ(e->number(62, 0), 7) << e->type;
    EXPECT_FALSE(e->has(370)) << e->type;  // the layer's lineweight
    if (e->type == "TEXT") {
      EXPECT_EQ(value_of(*e, 7), "KARVEL_TEXT");
      EXPECT_FALSE(e->has(51));
    }
  }
  EXPECT_GT(position_of(d, "Draw", "TEXT"), position_of(d, "Elevation_points", "POINT"));
  EXPECT_LT(position_of(d, "Draw", "LINE"), position_of(d, "Elevation_points", "POINT"));
}

// The annotations' geometry at 1:500 (s = k = 0.5, text height t = 1.0).
TEST(PlanDxfAnnotations, MarksInTheirLocalFrames) {
  PlanModel m;
  m.survey_scale = QStringLiteral("500");
  add(m, "coord_leader",
      R"({"point": [0, 0], "text_position": [10, 20], "north_text": "X= 100.00", "east_text": "Y= 2000.00"})");
  add(m, "coord_leader", R"({"point": [0, 0], "text_position": [30, 40], "north_text": "", "east_text": "Y= 1"})");
  add(m, "stationing_text", R"({"position": [1, 2], "text": "ПК 1+20.00", "rotation": -45})");
  add(m, "stationing_text", R"({"position": [1, 2], "text": "ПК 2", "font_size": 1.5})");
  add(m, "stationing_mark", R"({"start": [5, 0], "end": [5, 1]})");
  add(m, "floor_height_mark", R"({"position": [100, 100], "text": "+3.20", "rotation": 0})");
  add(m, "floor_height_mark", R"({"position": [200, 100], "text": "+3.20", "rotation": 90})");
  add(m, "slope_height_mark", R"({"position": [300, 100], "text": "1.5", "rotation": 90})");
  add(m, "floor_height_mark", R"({"position": [400, 100], "text": ""})");
  const DxfDrawing d = parse_dxf(drawing_text(m));
  const double s = 0.5, t = 1.0;

  const auto lines = entities(d, "Annotations", "LINE");
  ASSERT_EQ(lines.size(), 4u);  // two leaders, the underline of the one with both texts, the tick
  expect_at(lines[0]->point(11), 10, 20, "leader");
  expect_at(lines[1]->point(10), 10, 20, "underline start");
  expect_at(lines[1]->point(11), 10 + 10 * t * 0.6 + 0.5 * s, 20, "underline end");
  expect_at(lines[2]->point(11), 30, 40, "leader without its texts");
  expect_at(lines[3]->point(10), 5, 0, "tick");

  const auto texts = entities(d, "Annotations", "TEXT");
  ASSERT_EQ(texts.size(), 7u);
  EXPECT_EQ(value_of(*texts[0], 1), "X= 100.00");
  expect_at(texts[0]->point(10), 10 + 0.5 * s, 20 + 0.5 * s, "north text");
  expect_at(texts[1]->point(10), 10 + 0.5 * s, 20 - 0.5 * s - t, "east text");
  EXPECT_EQ(texts[1]->number(40, 0), t);
  EXPECT_EQ(value_of(*texts[2], 1), "ПК 1+20.00");
  EXPECT_EQ(texts[2]->number(40, 0), 3.0);  // whatever the scale
  EXPECT_EQ(texts[2]->number(50, 0), 45.0);
  EXPECT_EQ(texts[3]->number(40, 0), 1.5);
  // Floor marks: the text 1.1 s beside the position along the mark's turned x axis.
  expect_at(texts[4]->point(10), 100 + 1.1 * s, 100, "floor text at 0");
  EXPECT_EQ(texts[4]->number(50, 0), 0.0);
  expect_at(texts[5]->point(10), 200, 100 - 1.1 * s, "floor text at 90");
  EXPECT_EQ(texts[5]->number(50, 0), -90.0);
  // The slope mark's text 0.9 s south of its centre, reading southwards.
  expect_at(texts[6]->point(10), 300, 100 - 0.9 * s, "slope text");
  EXPECT_EQ(texts[6]->number(50, 0), -90.0);
  for (const DxfEntity* e : texts) {
    EXPECT_EQ(value_of(*e, 7), "KARVEL_TEXT");
    EXPECT_FALSE(e->has(51));
  }

  // Floor triangles: the apex e/3 below the position (west of it when turned
  // by 90), the base 2e/3 above; outline closed, filled in black.
  const double a = 1.2 * s, e = a * std::sqrt(3.0) / 2.0;
  const auto triangles = entities(d, "Annotations", "LWPOLYLINE");
  ASSERT_EQ(triangles.size(), 2u);
  EXPECT_EQ(triangles[0]->number(70, 0), 1);
  const auto c0 = triangles[0]->points(10);
  ASSERT_EQ(c0.size(), 4u);
  expect_at(c0[0], 100, 100 - e / 3, "apex");
  expect_at(c0[1], 100 - a / 2, 100 + 2 * e / 3, "base west");
  expect_at(c0[2], 100 + a / 2, 100 + 2 * e / 3, "base east");
  expect_at(c0[3], 100, 100 - e / 3, "apex again");
  const auto c1 = triangles[1]->points(10);
  expect_at(c1[0], 200 - e / 3, 100, "turned apex");
  expect_at(c1[2], 200 + 2 * e / 3, 100 - a / 2, "turned base");

  const auto hatches = entities(d, "Annotations", "HATCH");
  ASSERT_EQ(hatches.size(), 3u);
  EXPECT_EQ(hatches[0]->number(93, 0), 3);
  EXPECT_EQ(hatches[2]->number(93, 0), 32);
  expect_at(hatches[2]->points(10)[1], 300 + 0.4 * s, 100, "the disc's first corner at east");  // after the seed
  for (const DxfEntity* h : hatches) {
    EXPECT_EQ(h->number(62, 0), 7);
    EXPECT_FALSE(h->has(420));
  }
  const auto circles = entities(d, "Annotations", "CIRCLE");
  ASSERT_EQ(circles.size(), 1u);
  EXPECT_EQ(circles[0]->number(40, 0), 0.4 * s);
  expect_at(circles[0]->point(10), 300, 100, "slope ring");
}

// The water-edge mark: a white disc (near-white ACI 9 in R2000, where ACI 7
// would print black), the green ring, the line and the trimmed texts dropped
// by 0.33 k below the layout's baselines.
TEST(PlanDxfAnnotations, WaterEdgeMark) {
  for (const DxfVersion version : {DxfVersion::r2000, DxfVersion::r2010}) {
    PlanModel m;
    m.survey_scale = QStringLiteral("500");
    add(m, "water_edge_mark", R"({"position": [10, 20], "top_text": "  Урез ", "bottom_text": "101.25"})");
    add(m, "water_edge_mark", R"({"position": [50, 20], "top_text": " ", "bottom_text": ""})");
    const std::string text = drawing_text(m, version);
    const DxfDrawing d = parse_dxf(text);
    std::vector<std::string> order;
    for (const DxfEntity* e : d.model_space()) order.push_back(std::string(e->type));
    EXPECT_EQ(order, (std::vector<std::string>{"HATCH", "CIRCLE", "LINE", "TEXT", "TEXT", "HATCH", "CIRCLE", "LINE"}));
    const auto disc = entities(d, "Annotations", "HATCH");
    EXPECT_EQ(disc[0]->number(93, 0), 64);
    expect_at(disc[0]->points(10)[1], 10.3, 20, "disc");
    if (version == DxfVersion::r2000) {
      EXPECT_EQ(disc[0]->number(62, 0), 9);
    } else {
      EXPECT_EQ(disc[0]->number(62, 0), 7);
      EXPECT_EQ(disc[0]->number(420, 0), 0xFFFFFF);
    }
    const auto ring = entities(d, "Annotations", "CIRCLE");
    EXPECT_EQ(ring[0]->number(62, 0), 3);
    EXPECT_DOUBLE_EQ(ring[0]->number(40, 0), 0.3);
    const auto line = entities(d, "Annotations", "LINE");
    expect_at(line[0]->point(10), 10.8, 20, "line start");
    expect_at(line[0]->point(11), 10.8 + 6 * 0.6 * 0.9, 20, "line end: the wider text");
    const auto texts = entities(d, "Annotations", "TEXT");
    ASSERT_EQ(texts.size(), 2u);
    if (version != DxfVersion::r2000) EXPECT_EQ(value_of(*texts[0], 1), "Урез");
    EXPECT_DOUBLE_EQ(texts[0]->number(40, 0), 0.9);
    EXPECT_FALSE(texts[0]->has(50));
    // Centred over the line; the baseline 0.5 f and the face's descent above it, less the drop.
    expect_at(texts[0]->point(10), 10.8 + (3.24 - 2.16) / 2, 20 + 0.25 + 0.2 * 0.9 - 0.33 * 0.5, "top");
    expect_at(texts[1]->point(10), 10.8, 20 - 0.25 - 0.8 * 0.9 - 0.33 * 0.5, "bottom");
    karvel::testing::expect_sound_structure(text, version != DxfVersion::r2000);
  }
}

// What an element with a value the writer cannot take costs: in the
// drawing-element section a value that is not a number or of the wrong
// kind, a missing key or an empty field skips that element; a coordinate
// pair of one value ends the section and keeps what it wrote. The
// annotation section skips every unreadable mark.
TEST(PlanDxfGuards, ElementAndAnnotationFailures) {
  const struct {
    const char* what;
    const char* type;
    const char* data;
    bool section_ends;
  } cases[] = {
      {"line end a text", "line", R"({"p1": ["a", 0], "p2": [1, 1]})", false},
      {"line end NaN", "line", R"({"p1": [NaN, 0], "p2": [1, 1]})", false},
      {"line without its end", "line", R"({"p1": [0, 0]})", false},
      {"data a list", "line", R"([1, 2])", false},
      {"empty text", "text", R"({"position": [0, 0], "text": ""})", false},
      {"text rotation a text", "text", R"({"position": [0, 0], "text": "a", "rotation": "30"})", false},
      {"text rotation null", "text", R"({"position": [0, 0], "text": "a", "rotation": null})", false},
      {"text rotation infinite", "text", R"({"position": [0, 0], "text": "a", "rotation": Infinity})", false},
      {"points a text", "polyline", R"({"points": "many"})", false},
      {"radius a text", "circle", R"({"center": [0, 0], "radius": "2"})", false},
      {"unknown type", "spline", R"({"p1": [0, 0], "p2": [1, 1]})", false},
      {"a tick's end of one value", "stationing_mark", R"({"start": [0], "end": [1, 1]})", false},
      {"line end of one value", "line", R"({"p1": [0], "p2": [1, 1]})", true},
      {"vertex of one value", "polyline", R"({"points": [[0, 0], [5], [1, 1]]})", true},
      {"centre of one value", "circle", R"({"center": [5], "radius": 2})", true},
      {"text position of one value", "text", R"({"position": [5], "text": "a"})", true},
  };
  // The element between two of the section's own, the last a text.
  auto between = [](const char* kind, const char* first, const char* type, const char* data, const char* last) {
    PlanModel m;
    add(m, kind, first);
    add(m, type, data);
    add(m, kind, last);
    add(m, "text", R"({"position": [0, 9], "text": "after"})");
    return parse_dxf(drawing_text(m));
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const DxfDrawing d =
        between("line", R"({"p1": [0, 0], "p2": [1, 0]})", c.type, c.data, R"({"p1": [0, 5], "p2": [1, 5]})");
    const auto lines = entities(d, "Draw", "LINE");
    ASSERT_EQ(lines.size(), c.section_ends ? 1u : 2u);
    expect_at(lines[0]->point(11), 1, 0, "the line before");
    const auto texts = entities(d, "Draw", "TEXT");
    ASSERT_EQ(texts.size(), c.section_ends ? 0u : 1u);
    EXPECT_TRUE(entities(d, "Draw", "CIRCLE").empty());
    EXPECT_TRUE(entities(d, "Draw", "LWPOLYLINE").empty());
    EXPECT_FALSE(d.model_space().empty());
  }

  const struct {
    const char* what;
    const char* type;
    const char* data;
  } marks[] = {
      {"tick end of one value", "stationing_mark", R"({"start": [0], "end": [1, 1]})"},
      {"tick without its end", "stationing_mark", R"({"start": [0, 0]})"},
      {"stationing size a text", "stationing_text", R"({"position": [0, 0], "text": "ПК 1", "font_size": "big"})"},
      {"stationing angle NaN", "stationing_text", R"({"position": [0, 0], "text": "ПК 1", "rotation": NaN})"},
      {"floor mark angle a text", "floor_height_mark", R"({"position": [0, 0], "text": "1", "rotation": "x"})"},
      {"floor mark position a text", "floor_height_mark", R"({"position": "here", "text": "1"})"},
      {"slope mark position of one value", "slope_height_mark", R"({"position": [1], "text": "1"})"},
      {"leader label place of one value", "coord_leader", R"({"point": [0, 0], "text_position": [1]})"},
      {"leader without its label place", "coord_leader", R"({"point": [0, 0]})"},
      {"water edge without position", "water_edge_mark", R"({"top_text": "1"})"},
      {"water edge position a text", "water_edge_mark", R"({"position": "x", "top_text": "1"})"},
  };
  for (const auto& c : marks) {
    SCOPED_TRACE(c.what);
    const DxfDrawing d = between("stationing_mark", R"({"start": [0, 0], "end": [0, 1]})", c.type, c.data,
                                 R"({"start": [5, 0], "end": [5, 1]})");
    std::vector<std::string> written;
    for (const DxfEntity* e : d.model_space()) written.push_back(e->layer() + " " + std::string(e->type));
    EXPECT_EQ(written, (std::vector<std::string>{"Draw TEXT", "Annotations LINE", "Annotations LINE"}));
  }
}

// ezdxf's audit finds nothing to report or fix in any version, and GDAL
// reads every element and annotation with the counts per layer worked out
// here, Russian and Chinese texts included.
TEST(PlanDxfReaders, EveryElementAndAnnotation) {
  PlanModel m;
  m.survey_scale = QStringLiteral("500");
  add(m, "line", R"({"p1": [0, 0], "p2": [10, 0]})");
  add(m, "polyline", R"({"points": [[0,0],[10,0],[10,10],[0,0]], "is_polygon": true})");
  add(m, "polyline",
      R"({"points": [[20,0],[30,0],[30,4],[20,4],[20,0]], "hatching": [[[22,0],[22,4]], [[24,0],[24,4]]]})");
  add(m, "polyline", R"({"points": [[0,20],[10,25],[20,20]], "is_regular_polyline": true})");
  add(m, "circle", R"({"center": [50, 50], "radius": 3})");
  add(m, "arc", R"({"center": [60, 60], "radius": 5, "start_angle": 0, "end_angle": 90})");
  add(m, "text", R"({"position": [5, 30], "text": "Склад №2", "rotation": 15})");
  add(m, "text", R"({"position": [5, 35], "text": "倉庫"})");
  add(m, "coord_leader",
      R"({"point": [70, 70], "text_position": [75, 80], "north_text": "X= 70.00", "east_text": "Y= 70.00"})");
  add(m, "stationing_text", R"({"position": [0, -5], "text": "ПК 0+50.00", "rotation": 0})");
  add(m, "stationing_mark", R"({"start": [5, -1], "end": [5, 1]})");
  add(m, "floor_height_mark", R"({"position": [80, 10], "text": "+3.20", "rotation": 30})");
  add(m, "slope_height_mark", R"({"position": [90, 10], "text": "1:1.5", "rotation": 0})");
  add(m, "water_edge_mark", R"({"position": [100, 10], "top_text": "урез", "bottom_text": "水位 12.5"})");
  const QJsonObject counts{
      {"Draw", 1 + 2 + 2 + 2 + 1 + 1 + 18 + 2},  // LINE; HATCH, LWPOLYLINE; HATCH, LWPOLYLINE, rungs;
                                                 // LWPOLYLINE; CIRCLE; chords; TEXTs
      {"Annotations", 4 + 1 + 1 + 3 + 3 + 5},    // leader; stationing text; tick; floor; slope; water edge
  };
  QTemporaryDir dir;
  for (const DxfVersion version : {DxfVersion::r2000, DxfVersion::r2004, DxfVersion::r2007, DxfVersion::r2010}) {
    const QString acadver = QString::fromLatin1(dxf_acadver(version));
    const QString path = dir.filePath(QStringLiteral("elements-%1.dxf").arg(acadver));
    PlanDxfOptions options;
    options.water_edge_font = kFace;
    export_plan_dxf(m, path, version, options);
    const QJsonObject written = karvel::testing::layer_counts(path);
    EXPECT_EQ(written, counts) << QJsonDocument(written).toJson().toStdString();
    const auto check = karvel::testing::check_with_readers(path, version, counts,
                                                           {QStringLiteral("Склад №2"), QStringLiteral("倉庫"),
                                                            QStringLiteral("水位 12.5"), QStringLiteral("ПК 0+50.00")});
    if (check.exit_code == 77) GTEST_SKIP() << check.output;
    EXPECT_EQ(check.exit_code, 0) << dxf_acadver(version) << "\n" << check.output;
  }
}

}  // namespace
