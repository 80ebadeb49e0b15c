/*
 * Exercises the element layer's painting end to end. build_element_scene turns a DrawElementList
 * into an ElementScene, which render_element_scene, render_element_fills, draw_element_marks and
 * render_element_highlight then paint. Some tests paint onto a RecordingDevice and read its
 * engine.log of Drawn records, checking the kind, pen, brush, point count, text, font size and
 * anchor of each entry. Others paint onto a white antialiased QImage and measure it with the pixel
 * probes ink and largest_difference. A scene may be painted several times, which the kept-leader
 * test relies on.
 */
#include "cad_tools/ui/element_render.h"

#include <gtest/gtest.h>

#include <QFontMetricsF>
#include <QTransform>
#include <algorithm>
#include <stdexcept>

#include "cad_tools/ui/element_marks.h"
#include "canvas/paint_helpers.h"
#include "pixel_probe.h"
#include "recording_painter.h"

using namespace karvel;
using karvel::testing::Drawn;
using karvel::testing::ink;
using karvel::testing::largest_difference;
using karvel::testing::RecordingDevice;

namespace {

// 2 px per metre, world (0, 0) at screen (50, 550).
SceneState scene_state(double scale = 2.0) {
  // Marked valid and sized 800 by 600, the same as the QRectF view every helper here passes as the
  // paint rectangle.
  SceneState s;
  s.valid = true;
  s.scale = scale;
  s.width = 800;
  s.height = 600;
  return s;
}

// The type name goes through fromLatin1, and the JSON text goes through parse_json_text unchanged.
DrawElement parsed(const char* type, const char* data) {
  return DrawElement(QString::fromLatin1(type), parse_json_text(data));
}

// Copies the elements into a fresh list, builds its scene and paints it at survey scale 1000, with
// an optional theme, zoom and picked set, then returns the recorded log.
std::vector<Drawn> render(const std::vector<DrawElement>& elements, bool dark = false, double scale = 2.0,
                          const DrawElementSet* selected = nullptr) {
  DrawElementList list;
  for (const DrawElement& e : elements) list.push_back(e);
  const ElementScene scene = build_element_scene(list);
  RecordingDevice device;
  {
    // The painter lives in its own block so that painting on the device has ended before the log
    // is copied out.
    QPainter p(&device);
    render_element_scene(p, scene_state(scale), scene, ElementPaint{dark, 1000.0, selected}, QRectF(0, 0, 800, 600));
  }
  return device.engine.log;
}

// Runs only the fill pass under a fixed PointTransform, with a near-white fill colour that
// FillRule looks for on each recorded polygon.
std::vector<Drawn> fills(const std::vector<DrawElement>& elements) {
  DrawElementList list;
  for (const DrawElement& e : elements) list.push_back(e);
  const ElementScene scene = build_element_scene(list);
  RecordingDevice device;
  {
    QPainter p(&device);
    PointTransform t{PointBounds{0, 100, 0, 100}, 2.0, 0, 0, 600};
    render_element_fills(p, t, scene, QColor(254, 254, 254), QRectF(0, 0, 800, 600));
  }
  return device.engine.log;
}

// count_if yields a signed difference, so the result is cast to match the unsigned counts the
// cases expect.
std::size_t count(const std::vector<Drawn>& log, Drawn::Kind kind) {
  return static_cast<std::size_t>(
      std::count_if(log.begin(), log.end(), [kind](const Drawn& d) { return d.kind == kind; }));
}

// A square of side 10 whose fifth point repeats the first, which makes it a closed ring of four
// distinct vertices.
const char* kRing = R"({"points": [[0,0],[10,0],[10,10],[0,10],[0,0]]})";

}  // namespace

// Which polylines get an interior fill: a ring closed by its repeated first point, a flagged
// polygon and stairs with hatching. A flagged regular polyline, a ring whose last point (0,1)
// misses its start, a hidden element and a circle get none.
TEST(ElementRender, FillRule) {
  struct Case {
    const char* what;
    DrawElement element;
    std::size_t fills;
    int ring = 4;  // vertices of the filled ring, without the repeated one
  };
  // A copy of the square with draw cleared, to show that the flag alone suppresses the fill.
  DrawElement hidden = parsed("polyline", kRing);
  hidden.draw = false;
  const Case cases[] = {
      {"rectangle", parsed("polyline", kRing), 1},
      {"closed regular polyline",
       parsed("polyline", R"({"points": [[0,0],[10,0],[10,10],[0,10],[0,0]], "is_regular_polyline": true})"), 0},
      {"polygon", parsed("polyline", R"({"points": [[0,0],[10,0],[10,10],[0,0]], "is_polygon": true})"), 1, 3},
      {"stairs", parsed("polyline", R"({"points": [[0,0],[10,0],[10,10],[0,10],[0,0]], "hatching": []})"), 1},
      {"open ring", parsed("polyline", R"({"points": [[0,0],[10,0],[10,10],[0,10],[0,1]]})"), 0},
      {"not drawn", hidden, 0},
      {"a circle is no polyline", parsed("circle", R"({"center": [0,0], "radius": 5})"), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<Drawn> log = fills({c.element});
    EXPECT_EQ(count(log, Drawn::polygon), c.fills);
    // Every logged entry, not only polygons, must carry the fill brush, no pen and the ring's
    // vertex count, so the fill pass may record nothing else.
    for (const Drawn& d : log) {
      EXPECT_EQ(d.brush, QColor(254, 254, 254));
      EXPECT_FALSE(d.pen.isValid());  // no outline
      EXPECT_EQ(d.points, c.ring);
    }
  }
}

// Counts the primitives of one kind that each single element yields in a full paint at the default
// zoom.
TEST(ElementRender, WhatIsDrawn) {
  struct Case {
    const char* what;
    DrawElement element;
    Drawn::Kind kind;
    std::size_t n;
  };
  // A line that would draw, had its draw flag not been cleared.
  DrawElement hidden = parsed("line", R"({"p1": [0,0], "p2": [10,0]})");
  hidden.draw = false;
  const Case cases[] = {
      {"line", parsed("line", R"({"p1": [0,0], "p2": [10,0]})"), Drawn::polyline, 1},
      {"not drawn", hidden, Drawn::polyline, 0},
      {"stairs outline and rungs", parsed("polyline", R"({"points": [[0,0],[10,0],[10,1],[0,1],[0,0]],
                              "hatching": [[[0,0],[0,1]], [[5,0],[5,1]], [[10,0],"x"]]})"),
       Drawn::polyline, 3},
      {"circle", parsed("circle", R"({"center": [5,5], "radius": 2})"), Drawn::ellipse, 1},
      {"circle of radius 0", parsed("circle", R"({"center": [5,5], "radius": 0})"), Drawn::ellipse, 0},
      {"arc from stored values", parsed("arc", R"({"points": [[0,0],[1,1],[2,2]], "center": [5,5], "radius": 2,
                                                   "start_angle": 0, "end_angle": 90})"),
       Drawn::polyline, 1},
      {"arc without geometry", parsed("arc", R"({"points": [[0,0],[1,1],[2,2]]})"), Drawn::polyline, 0},
      {"leader line, underline and two texts",
       parsed("coord_leader", R"({"point": [0,0], "text_position": [10,10], "north_text": "X= 1.00",
                                  "east_text": "Y= 2.00"})"),
       Drawn::text_item, 2},
      {"leader with an empty text has no underline",
       parsed("coord_leader", R"({"point": [0,0], "text_position": [10,10], "north_text": " ", "east_text": "Y"})"),
       Drawn::text_item, 0},
      {"unknown type", parsed("hatch_area", R"({"p1": [0,0], "p2": [10,0]})"), Drawn::polyline, 0},
  };
  // The stairs case expects 3 polylines: its outline plus the two well-formed rungs, because the
  // third rung's second point is the string "x". The leader with a blank north text records no
  // text item at all, not even its "Y".
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(count(render({c.element}), c.kind), c.n);
  }
}

// Malformed data are skipped without failing; the element after them is drawn.
TEST(ElementRender, MalformedData) {
  // Each entry is wrong in one way only: a coordinate that is a string or NaN, missing keys, a
  // list with a bare number, a string where a list or number belongs, a colour that is no RGB
  // list, a point given as an object, or data that is an array.
  const char* bad[][2] = {
      {"line", R"({"p1": ["0",0], "p2": [10,0]})"},
      {"line", R"({"p1": [NaN,0], "p2": [10,0]})"},
      {"line", R"({})"},
      {"polyline", R"({"points": [[0,0], 5, [10,0]]})"},
      {"polyline", R"({"points": "many"})"},
      {"circle", R"({"center": [0,0], "radius": "5"})"},
      {"circle", R"({"radius": 5})"},
      {"arc", R"({"center": [0,0], "radius": 1, "start_angle": "0", "end_angle": 90})"},
      {"text", R"({"position": [0], "text": "a"})"},
      {"text", R"({"position": [0,0], "text": 5})"},
      {"stationing_mark", R"({"start": [0,0], "end": [1,1], "color": "red"})"},
      {"stationing_text", R"({"position": [0,0], "text": "ПК 1", "color": [0, "x", 0]})"},
      {"coord_leader", R"({"point": {"east": "1", "north": 2}, "text_position": [1,1]})"},
      {"polyline", R"([1, 2, 3])"},
  };
  std::vector<DrawElement> elements;
  for (auto& [type, data] : bad) elements.push_back(parsed(type, data));
  // None of the malformed elements reaches the log.
  EXPECT_TRUE(render(elements).empty());
  // A valid line appended after them still draws, so one failing element does not end the pass.
  elements.push_back(parsed("line", R"({"p1": [0,0], "p2": [10,0]})"));
  EXPECT_EQ(count(render(elements), Drawn::polyline), 1u);
}

// Texts come after every geometry whatever the list order.
TEST(ElementRender, TextsOverGeometry) {
  // The text is listed first yet logged last, while the line and the circle keep their list order
  // among the geometry.
  const std::vector<Drawn> log =
      render({parsed("text", R"({"position": [1,1], "text": "first"})"),
              parsed("line", R"({"p1": [0,0], "p2": [10,0]})"), parsed("circle", R"({"center": [5,5], "radius": 2})")});
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(log[0].kind, Drawn::polyline);
  EXPECT_EQ(log[1].kind, Drawn::ellipse);
  EXPECT_EQ(log[2].kind, Drawn::text_item);
  EXPECT_EQ(log[2].text, "first");
}

// 2·k m at survey scale 1000: 4 px at 2 px/m, clamped to 4..64 px.
TEST(ElementRender, TextSizeIsClamped) {
  const DrawElement text = parsed("text", R"({"position": [0,0], "text": "t"})");  // in view at every zoom
  // Font px equals 2 m times the zoom, limited to the range 4 to 64. So 0.01 px/m gives 0.02,
  // raised to 4; 10 gives 20; 31 gives 62; and 1000 gives 2000, cut to 64.
  const std::pair<double, int> cases[] = {{0.01, 4}, {2.0, 4}, {10.0, 20}, {31.0, 62}, {1000.0, 64}};
  for (auto [scale, px] : cases) {
    const std::vector<Drawn> log = render({text}, false, scale);
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].font_px, px) << scale;
  }
}

// Pen colour by theme: plain geometry and stored black follow the theme, black in light mode and
// white in dark. A stored colour that is not black, such as (200,0,0), keeps its value in dark
// mode.
TEST(ElementRender, Colours) {
  // The same stationing tick in black and in red, to tell colours that follow the theme from
  // colours kept as stored.
  const DrawElement black_tick = parsed("stationing_mark", R"({"start": [0,0], "end": [0,1], "color": [0,0,0]})");
  const DrawElement red_tick = parsed("stationing_mark", R"({"start": [0,0], "end": [0,1], "color": [200,0,0]})");
  const DrawElement black_label = parsed("stationing_text", R"({"position": [0,0], "text": "ПК 0", "color": [0,0,0]})");
  const DrawElement line = parsed("line", R"({"p1": [0,0], "p2": [10,0]})");
  struct Case {
    const char* what;
    DrawElement element;
    bool dark;
    QColor pen;
  };
  const Case cases[] = {
      {"line, light", line, false, QColor(0, 0, 0)},
      {"line, dark", line, true, QColor(255, 255, 255)},
      {"black tick, dark", black_tick, true, QColor(255, 255, 255)},
      {"black tick, light", black_tick, false, QColor(0, 0, 0)},
      {"red tick, dark", red_tick, true, QColor(200, 0, 0)},
      {"black label, dark", black_label, true, QColor(255, 255, 255)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<Drawn> log = render({c.element}, c.dark);
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].pen, c.pen);
  }

  // Picked for deletion: the tick red at 2 px, the line after it back in the theme colour.
  DrawElementList list;
  // The tick goes first, so it is the element that gets picked.
  list.push_back(black_tick);
  list.push_back(line);
  // The picked set holds the address of the entry inside list, not a copy of the element.
  const DrawElementSet picked = {&list[0]};
  const ElementScene scene = build_element_scene(list);
  RecordingDevice device;
  {
    QPainter p(&device);
    render_element_scene(p, scene_state(), scene, ElementPaint{false, 1000.0, &picked}, QRectF(0, 0, 800, 600));
  }
  const std::vector<Drawn>& log = device.engine.log;
  ASSERT_EQ(log.size(), 2u);
  // The picked tick draws in pure red at width 2. The unpicked line logged after it returns to
  // black, so the highlight pen does not carry over.
  EXPECT_EQ(log[0].pen, QColor(255, 0, 0));
  EXPECT_EQ(log[0].pen_width, 2.0);
  EXPECT_EQ(log[1].pen, QColor(0, 0, 0));
}

// The three mark types are gathered into separate scene lists by type. Each record's element
// resolves to the very entry stored in list, and the hidden floor mark is left out.
TEST(ElementRender, MarksAreHandedOver) {
  DrawElementList list;
  list.push_back(parsed("slope_height_mark", R"({"position": [0,0], "text": "1"})"));
  list.push_back(parsed("floor_height_mark", R"({"position": [0,0], "text": "2"})"));
  list.push_back(parsed("water_edge_mark", R"({"position": [0,0]})"));
  DrawElement hidden = parsed("floor_height_mark", R"({"position": [0,0], "text": "3"})");
  hidden.draw = false;
  list.push_back(hidden);
  const ElementScene scene = build_element_scene(list);
  auto elements = [](const std::vector<const ElementRecord*>& marks) {
    std::vector<const DrawElement*> out;
    for (const ElementRecord* r : marks) out.push_back(r->element.get());
    return out;
  };
  EXPECT_EQ(elements(scene.floor_marks), (std::vector<const DrawElement*>{&list[1]}));
  EXPECT_EQ(elements(scene.slope_marks), (std::vector<const DrawElement*>{&list[0]}));
  EXPECT_EQ(elements(scene.water_marks), (std::vector<const DrawElement*>{&list[2]}));
}

// The composite marks the element layer draws over the elements: the theme
// colour, red while picked, the water edge's own green ring, and a mark that
// fails or has no text left out while the others still draw.
TEST(ElementMarks, ThemeColourRedWhilePickedAndFailuresSkipped) {
  // Four marks: a floor mark, a slope mark turned 90°, a water edge with a top text, and a floor
  // mark whose text is only spaces.
  DrawElementList list;
  list.push_back(parsed("floor_height_mark", R"({"position": [10,10], "text": "12.5"})"));
  list.push_back(parsed("slope_height_mark", R"({"position": [20,10], "text": "1.2", "rotation": 90})"));
  list.push_back(parsed("water_edge_mark", R"({"position": [30,10], "top_text": "101.2"})"));
  list.push_back(parsed("floor_height_mark", R"({"position": [40,10], "text": "  "})"));
  const ElementScene scene = build_element_scene(list);
  // A fixed water-edge geometry that the layout function returns whatever data it is given.
  WaterEdgeGeometry layout;
  layout.center = {30, 10};
  layout.line_start = {29, 10};
  layout.line_end = {31, 10};
  layout.top_text_pos = Vec2{30, 11};
  const WaterEdgeLayoutFn water = [&layout](const Json&) { return std::optional<WaterEdgeGeometry>(layout); };
  // A layout that throws, to show that a failing water edge is skipped while the other marks still
  // draw.
  const WaterEdgeLayoutFn failing = [](const Json&) -> std::optional<WaterEdgeGeometry> {
    throw std::runtime_error("bad mark");
  };
  // Green is the expected colour of the water edge's ring whenever that ring is not picked.
  const QColor black(0, 0, 0), white(255, 255, 255), red(255, 0, 0), green(0, 128, 0);
  const struct {
    const char* what;
    bool dark;
    bool picked;
    const WaterEdgeLayoutFn* layout;
    QColor want;        // marks, their texts and the water edge's line
    QColor water_ring;  // none when the water edge is left out
  } cases[] = {{"light", false, false, &water, black, green},
               {"dark", true, false, &water, white, green},
               {"picked", false, true, &water, red, red},
               {"failing water edge", false, false, &failing, black, QColor()},
               {"no water layout", false, false, nullptr, black, QColor()}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    DrawElementSet picked;
    // Only the first three marks are picked; the blank floor mark is not in the set.
    if (c.picked)
      for (std::size_t i = 0; i < 3; ++i) picked.insert(&list[i]);
    RecordingDevice device;
    {
      QPainter p(&device);
      const SceneState state = scene_state();
      // A null layout case passes an empty WaterEdgeLayoutFn, and that case expects the water edge
      // to be left out.
      draw_element_marks(PaintContext{p, state, c.dark, false, 1000.0, std::nullopt}, scene, picked,
                         QColor(254, 254, 254), c.layout ? *c.layout : WaterEdgeLayoutFn());
    }
    const std::vector<Drawn>& log = device.engine.log;
    // The blank-text floor mark yields no triangle, so exactly one polygon remains.
    ASSERT_EQ(count(log, Drawn::polygon), 1u);  // the one floor mark with a text
    std::vector<QString> texts;
    for (const Drawn& d : log) {
      if (d.kind == Drawn::text_item) {
        texts.push_back(d.text);
        EXPECT_EQ(d.pen, c.want) << d.text.toStdString();
      }
      if (d.kind == Drawn::polygon) EXPECT_EQ(d.brush, c.want);
    }
    // Texts come in list order: floor, then slope, then the water edge's top text only when the
    // water edge was drawn.
    std::vector<QString> want_texts = {QStringLiteral("12.5"), QStringLiteral("1.2")};
    if (c.water_ring.isValid()) want_texts.push_back(QStringLiteral("101.2"));
    EXPECT_EQ(texts, want_texts);
    // An ellipse counts as the water ring when its pen is the expected ring colour and its brush
    // is not the mark colour, which rules out the slope mark's filled disc.
    const std::size_t rings = static_cast<std::size_t>(std::count_if(log.begin(), log.end(), [&](const Drawn& d) {
      // The slope disc is filled in the mark colour; the water edge's ring is not.
      return d.kind == Drawn::ellipse && d.pen == c.water_ring && d.brush != c.want;
    }));
    EXPECT_EQ(rings, c.water_ring.isValid() ? 1u : 0u);
  }
}

namespace {

// A real raster paint: antialiased on a white 800 by 600 image with no picked set. A non-null
// TextImages lets the renderer draw texts through images, and null draws them as glyphs, as
// NinetyReadsDownward contrasts.
QImage painted(const ElementScene& scene, const SceneState& state, double survey_scale, TextImages* images) {
  QImage image(state.width, state.height, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::white);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing, true);
  render_element_scene(p, state, scene, ElementPaint{false, survey_scale, nullptr, images},
                       QRectF(0, 0, state.width, state.height));
  return image;
}

// One-element scene built from a temporary list.
ElementScene one_element(const DrawElement& element) {
  DrawElementList list;
  list.push_back(element);
  return build_element_scene(list);
}

// Maps a screen point back to world coordinates so the text's anchor lands on a chosen pixel. The
// rotation is stored in degrees exactly as given.
DrawElement text_at(const SceneState& state, const QPointF& screen, const QString& text, double rotation) {
  const Vec2 at = state.to_world(screen);
  Json data = Json::object();
  data["position"] = Json::array({at.x, at.y});
  data["text"] = text.toStdString();
  data["rotation"] = rotation;
  return DrawElement(QStringLiteral("text"), data);
}

}  // namespace

// A turned text far wider than any image the painter can turn: it paints,
// its first glyphs as a short text's, running from its anchor to the view's
// edge within its own band, and nowhere else.
TEST(TurnedTexts, ALongTextPaintsWhereAShortOneDoes) {
  // The view's centre, so every direction has at least 300 px to run before reaching an edge.
  const QPointF anchor(400, 300);
  const struct {
    const char* what;
    QString unit;
    int repeat;
    double ppm;  // at 1:500 texts are 1 m high
    double rotation;
  } cases[] = {{"Cyrillic at 32 px", QStringLiteral("Ж"), 10000, 32.0, 90.0},
               {"Latin at 32 px", QStringLiteral("W"), 20000, 32.0, 30.0},
               {"Cyrillic at 16 px", QStringLiteral("Ж"), 10000, 16.0, -150.0},
               {"Latin at 12 px", QStringLiteral("W"), 20000, 12.0, 60.0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const SceneState state = scene_state(c.ppm);
    // Metrics of the font the renderer picks at this zoom and survey scale 1:500, used to bound
    // where glyphs may fall.
    const QFontMetricsF fm(mark_font(c.ppm, false));
    // The text's own frame: origin at the anchor, x along the reading direction, turned clockwise
    // on screen by the rotation.
    QTransform frame;
    frame.translate(anchor.x(), anchor.y());
    frame.rotate(c.rotation);
    TextImages short_images, long_images;
    const QImage short_text =
        painted(one_element(text_at(state, anchor, c.unit.repeated(3), c.rotation)), state, 500.0, &short_images);
    const QImage long_text =
        painted(one_element(text_at(state, anchor, c.unit.repeated(c.repeat), c.rotation)), state, 500.0, &long_images);
    // Two glyph advances wide, from the ascent above the baseline down through the full height,
    // mapped onto the screen.
    const QRect first_glyphs =
        frame.mapRect(QRectF(0, -fm.ascent(), 2 * fm.horizontalAdvance(c.unit), fm.height())).toRect();
    // The short text must put ink there, and the long one must match it within 8 grey levels over
    // those same pixels.
    EXPECT_GT(ink(short_text, first_glyphs), 50);
    EXPECT_LE(largest_difference(short_text, long_text, first_glyphs), 8);
    // Every inked pixel lies in the text's band ahead of the anchor; the
    // farthest reaches the view's edge.
    const QTransform back = frame.inverted();
    // Distance along the reading direction from the anchor to the nearest view edge. At 30°, x
    // gives (800−400)/0.866 ≈ 462 and y gives (600−300)/0.5 = 600, so 462 wins; at 90° only y
    // counts, giving 300.
    const double c_ = std::cos(c.rotation * M_PI / 180.0), s_ = std::sin(c.rotation * M_PI / 180.0);
    double to_edge = 1e9;
    if (c_ > 1e-9) to_edge = std::min(to_edge, (800 - anchor.x()) / c_);
    if (c_ < -1e-9) to_edge = std::min(to_edge, -anchor.x() / c_);
    if (s_ > 1e-9) to_edge = std::min(to_edge, (600 - anchor.y()) / s_);
    if (s_ < -1e-9) to_edge = std::min(to_edge, -anchor.y() / s_);
    int stray = 0;
    double farthest = 0.0;
    for (int y = 0; y < 600; ++y)
      for (int x = 0; x < 800; ++x) {
        // A pixel with grey of 160 or more counts as background.
        if (qGray(long_text.pixel(x, y)) >= 160) continue;
        // Each dark pixel's centre is mapped back into the text frame. It is stray if it lies more
        // than 2 px behind the anchor, or above the ascent or below the descent.
        const QPointF local = back.map(QPointF(x + 0.5, y + 0.5));
        if (local.x() < -2 || local.y() < -fm.ascent() - 2 || local.y() > fm.descent() + 2) ++stray;
        farthest = std::max(farthest, local.x());
      }
    EXPECT_EQ(stray, 0);
    // The slack of one ascent and two widest glyphs allows for the band's thickness where it meets
    // the edge and for a last glyph clipped partway.
    EXPECT_GT(farthest, to_edge - fm.ascent() - 2 * fm.maxWidth());
  }
}

// Cut into pieces, a text looks as it does in one image.
TEST(TurnedTexts, PiecesLookLikeTheWholeText) {
  // At 24 px/m and survey scale 1:1000 the font would be 48 px, inside the 4 to 64 clamp.
  const SceneState state = scene_state(24.0);
  const QString text = QStringLiteral("Отметка 123.45 м, угол здания; ").repeated(3);
  for (const double rotation : {30.0, -75.0, 180.0}) {
    SCOPED_TRACE(rotation);
    const ElementScene scene = one_element(text_at(state, QPointF(400, 300), text, rotation));
    // The same scene is painted through two TextImages built with different arguments; the
    // existing comment above the test says the text is cut into pieces.
    TextImages whole(100000), pieces(200);
    const QImage a = painted(scene, state, 1000.0, &whole);
    const QImage b = painted(scene, state, 1000.0, &pieces);
    EXPECT_GT(ink(a, a.rect()), 500);
    a.save(QStringLiteral("/tmp/render_a_%1.png").arg(rotation));
    b.save(QStringLiteral("/tmp/render_b_%1.png").arg(rotation));
    // Seams may shift a glyph's edge by a shade, not by a glyph.
    int differing = 0;
    for (int y = 0; y < a.height(); ++y)
      for (int x = 0; x < a.width(); ++x)
        if (std::abs(qGray(a.pixel(x, y)) - qGray(b.pixel(x, y))) > 64) ++differing;
    EXPECT_LT(differing, ink(a, a.rect()) / 50);
  }
}

// A leader's texts hang g = 0.5·k m off its underline, 50 px at 100 px/m:
// with the anchor past the bottom edge the north text still shows, with it
// above the top the east text does.
TEST(ElementRender, LeaderTextsShowWhileTheirAnchorIsOutOfView) {
  // At 100 px/m the 2 m text size of 200 px is clamped to 64, while g stays 50 px.
  const SceneState state = scene_state(100.0);
  const struct {
    const char* what;
    double anchor_y;  // screen
    QRect band;       // where the visible text lies
  } cases[] = {{"north text over an anchor below the view", 680, QRect(100, 560, 300, 40)},
               {"east text under an anchor above the view", -80, QRect(100, 0, 300, 40)}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Vec2 at = state.to_world(QPointF(100, c.anchor_y));
    Json data = Json::object();
    // The leader point sits 1 m, or 100 px, farther out than the anchor, on the side away from the
    // view.
    data["point"] = Json::array({at.x, at.y + (c.anchor_y > 0 ? -1.0 : 1.0)});  // the leader line out of view too
    data["text_position"] = Json::array({at.x, at.y});
    data["north_text"] = "X= 1234.56";
    data["east_text"] = "Y= 6543.21";
    const QImage image =
        painted(one_element(DrawElement(QStringLiteral("coord_leader"), data)), state, 1000.0, nullptr);
    EXPECT_GT(ink(image, c.band), 100);
  }
}

namespace {

// Paints only the marks, with nothing picked and an empty water layout, on a white antialiased
// image of the scene's size.
QImage marks_painted(const std::vector<DrawElement>& elements, const SceneState& state) {
  DrawElementList list;
  for (const DrawElement& e : elements) list.push_back(e);
  const ElementScene scene = build_element_scene(list);
  QImage image(state.width, state.height, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::white);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing, true);
  draw_element_marks(PaintContext{p, state, false, false, 1000.0, std::nullopt}, scene, {}, QColor(254, 254, 254),
                     WaterEdgeLayoutFn());
  return image;
}

}  // namespace

// A stored turn that is no number draws the mark unturned.
TEST(ElementMarks, ATurnThatIsNoNumberDrawsUnturned) {
  // 20 px/m puts position (10,10) at screen (250,350), inside the view.
  const SceneState state = scene_state(20.0);
  // The mark on the plan, and its red highlight while picked for deletion.
  const auto highlighted = [&state](const DrawElement& element) {
    QImage image(state.width, state.height, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter p(&image);
    render_element_highlight(p, state, read_element(element), 1000.0, WaterEdgeLayoutFn());
    return image;
  };
  // %1 takes the rotation as raw JSON text, so NaN, Infinity and -Infinity go in unquoted, just as
  // the number 0 does.
  const char* data =
      R"({"position": [10,10], "text": "12.50", "triangle_local_vertices": [[0,-0.3],[-0.6,0.7],[0.6,0.7]],
                         "circle_radius": 0.4, "rotation": %1})";
  const auto mark = [data](const char* type, const char* rotation) {
    return parsed(type, QString::fromLatin1(data).arg(QLatin1String(rotation)).toLatin1().constData());
  };
  for (const char* type : {"floor_height_mark", "slope_height_mark"}) {
    SCOPED_TRACE(type);
    const QImage unturned = marks_painted({mark(type, "0")}, state);
    const QImage unturned_highlight = highlighted(mark(type, "0"));
    // Both unturned paints must actually ink, so that equality with them below is not two blank
    // images.
    EXPECT_GT(ink(unturned, unturned.rect()), 50);
    EXPECT_GT(ink(unturned_highlight, unturned_highlight.rect()), 50);
    for (const char* rotation : {"NaN", "Infinity", "-Infinity"}) {
      SCOPED_TRACE(rotation);
      const QImage image = marks_painted({mark(type, rotation)}, state);
      // A non-finite turn must give a pixel-identical image, both on the plan and in the
      // highlight.
      EXPECT_EQ(largest_difference(image, unturned, image.rect()), 0);
      const QImage highlight = highlighted(mark(type, rotation));
      EXPECT_EQ(largest_difference(highlight, unturned_highlight, highlight.rect()), 0);
    }
  }
}

// Marks are culled to the view by what they draw: a far one is not drawn at
// all, one whose long text reaches in from outside is.
TEST(ElementMarks, CulledToTheViewByTheirReach) {
  // At 10 px/m, x=5000 lands about 50 000 px right of the view, and y=−4000 about 40 000 px below
  // it.
  DrawElementList list;
  list.push_back(parsed("floor_height_mark", R"({"position": [5000,10], "text": "far"})"));
  list.push_back(parsed("slope_height_mark", R"({"position": [10,-4000], "text": "far"})"));
  // 250 px left of the view at 10 px/m, its text of 40 figures at 20 px reaching in.
  list.push_back(
      parsed("floor_height_mark", R"({"position": [-30,10], "text": "1234567890123456789012345678901234567890"})"));
  // The near water edge centres at world (20,20), screen (250,350). The far one sits at x=−3000,
  // about 30 000 px left.
  WaterEdgeGeometry near, far;
  near.center = {20, 20};
  near.circle_radius = 1;
  near.top_text_pos = near.bottom_text_pos = near.line_start = near.line_end = near.center;
  far = near;
  far.center = far.top_text_pos = far.bottom_text_pos = far.line_start = far.line_end = Vec2{-3000, 20};
  Json far_data = Json::object();
  far_data["far"] = true;
  // Two water marks: the second carries a far key, which the layout function below checks to
  // return the far geometry.
  for (const Json& d : {Json(Json::object()), far_data}) {
    Json data = d;
    data["position"] = Json::array({0, 0});
    data["top_text"] = "101.2";
    list.push_back(DrawElement(QStringLiteral("water_edge_mark"), data));
  }
  const ElementScene with_water = build_element_scene(list);
  const WaterEdgeLayoutFn layout = [&](const Json& data) {
    return std::optional<WaterEdgeGeometry>(data.contains("far") ? far : near);
  };
  RecordingDevice device;
  {
    QPainter p(&device);
    const SceneState state = scene_state(10.0);
    draw_element_marks(PaintContext{p, state, false, false, 1000.0, std::nullopt}, with_water, {},
                       QColor(254, 254, 254), layout);
  }
  std::vector<QString> texts;
  for (const Drawn& d : device.engine.log)
    if (d.kind == Drawn::text_item) texts.push_back(d.text);
  // Only the long text reaching in from 250 px off the left edge and the near water edge's top
  // text are drawn.
  EXPECT_EQ(texts, (std::vector<QString>{QStringLiteral("1234567890123456789012345678901234567890"),
                                         QStringLiteral("101.2")}));
  EXPECT_EQ(count(device.engine.log, Drawn::polygon), 1u);  // the long text's triangle
}

// Where a leader's texts stand: the north text's baseline g + D above the
// underline, the east text's g + A below it, both indented by o = g.
TEST(ElementRender, LeaderTextsStandEitherSideOfTheUnderline) {
  // At 3 px/m, survey 500 gives g = 0.75 px and a font asked at 3 px. Survey 2000 gives g = 3 px
  // and a 12 px font.
  for (const double survey : {500.0, 2000.0}) {
    SCOPED_TRACE(survey);
    DrawElementList list;
    list.push_back(parsed("coord_leader", R"({"point": [0,0], "text_position": [100,100], "north_text": "X= 1.00",
                                            "east_text": "Y= 2.00"})"));
    const SceneState state = scene_state(3.0);
    RecordingDevice device;
    {
      QPainter p(&device);
      render_element_scene(p, state, build_element_scene(list), ElementPaint{false, survey, nullptr},
                           QRectF(0, 0, 800, 600));
    }
    // The underline anchor: world (100,100) lands at screen (250,350).
    const QPointF s = state.to_screen_coords(100, 100);
    const QFontMetricsF fm(mark_font(2.0 * survey / 1000.0 * 3.0, false));
    const double g = 0.5 * survey / 1000.0 * 3.0;
    std::vector<std::pair<QString, QPointF>> texts;
    for (const Drawn& d : device.engine.log)
      if (d.kind == Drawn::text_item) texts.emplace_back(d.text, d.at);
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[0].first, QStringLiteral("X= 1.00"));
    EXPECT_NEAR(texts[0].second.x(), s.x() + g, 1e-6);
    // The north text's baseline sits g plus the descent above the anchor. For 1:2000 that is 347 −
    // descent.
    EXPECT_NEAR(texts[0].second.y(), s.y() - g - fm.descent(), 1e-6);
    EXPECT_EQ(texts[1].first, QStringLiteral("Y= 2.00"));
    EXPECT_NEAR(texts[1].second.x(), s.x() + g, 1e-6);
    // The east text's baseline sits g plus the ascent below the anchor, so its glyph tops clear
    // the underline by g.
    EXPECT_NEAR(texts[1].second.y(), s.y() + g + fm.ascent(), 1e-6);
  }
}

// The scene keeps its leaders' text widths between paints; a paint at
// another zoom (another text size) draws what a fresh scene draws, and one
// at the first zoom again what it drew then.
TEST(ElementRender, KeptLeaderWidthsFollowTheTextSize) {
  // Two leaders whose longer texts differ, so a text width kept from one zoom would visibly
  // misplace the underline at another.
  DrawElementList list;
  list.push_back(parsed("coord_leader", R"({"point": [0,0], "text_position": [20,20],
                                          "north_text": "X= 1234567.89", "east_text": "Y= 2.00"})"));
  list.push_back(parsed("coord_leader", R"({"point": [0,0], "text_position": [60,30],
                                          "north_text": "X= 1.00", "east_text": "Y= 76543.21"})"));
  const ElementScene kept = build_element_scene(list);
  // Returning to 3 px/m after 9 shows that a kept scene repaints exactly as at the first zoom; 5.5
  // is a zoom not used before.
  for (const double ppm : {3.0, 9.0, 3.0, 5.5}) {
    SCOPED_TRACE(ppm);
    const SceneState state = scene_state(ppm);
    const QImage again = painted(kept, state, 1000.0, nullptr);
    const QImage fresh = painted(build_element_scene(list), state, 1000.0, nullptr);
    EXPECT_GT(ink(fresh, fresh.rect()), 50);
    // Pixel equality with a freshly built scene at each zoom.
    EXPECT_EQ(largest_difference(again, fresh, fresh.rect()), 0);
  }
}

// Turns are clockwise on the screen: at 90° a text reads downward from its
// anchor, drawn as glyphs or through its image alike.
TEST(TurnedTexts, NinetyReadsDownward) {
  const SceneState state = scene_state(20.0);
  const QPointF anchor(400, 300);
  const ElementScene scene = one_element(text_at(state, anchor, QStringLiteral("Отм. 12.5"), 90.0));
  TextImages images;
  // Null paints the text as glyphs; the cache paints it through an image. Both must land alike.
  for (TextImages* via : {static_cast<TextImages*>(nullptr), &images}) {
    SCOPED_TRACE(via ? "image" : "glyphs");
    const QImage image = painted(scene, state, 1000.0, via);
    // At 90° the reading direction points down the screen, and glyph bodies stand on the right of
    // the baseline.
    EXPECT_GT(ink(image, QRect(395, 305, 30, 80)), 40);  // below the anchor, glyphs standing to its right
    EXPECT_EQ(ink(image, QRect(0, 0, 800, 295)), 0);     // nothing above
    EXPECT_EQ(ink(image, QRect(0, 0, 385, 600)), 0);     // nor left of it
  }
}

// The floor-height triangle points down from its anchor in the mark's own
// frame, its text to the right; both turn clockwise with the mark.
TEST(ElementMarks, FloorTrianglePointsDownAndTurnsClockwise) {
  const double ppm = 50.0;  // the side of 1.2 m is 60 px at 1:1000
  const SceneState state = scene_state(ppm);
  // World (6,5) lands at screen (350,300).
  const QPointF anchor = state.to_screen_coords(6, 5);
  for (const double rotation : {0.0, 90.0}) {
    SCOPED_TRACE(rotation);
    const std::string data = R"({"position": [6,5], "text": "12.50", "rotation": )" + std::to_string(rotation) + "}";
    const QImage image = marks_painted({parsed("floor_height_mark", data.c_str())}, state);
    // The triangle's side of 1.2 m is 60 px at this zoom.
    EXPECT_TRUE(karvel::testing::triangle_points_down(image, anchor, 1.2 * ppm, rotation));
    // The text begins s/2 + 0.5 m along the frame's x axis: right of the anchor, or below it turned.
    QTransform frame;
    frame.translate(anchor.x(), anchor.y());
    frame.rotate(rotation);
    // The text box starts 1.1 m, or 55 px, along the frame's x axis, that is s/2 + 0.5 m for s =
    // 1.2. It is 150 px long and spans 60 px above to 5 px below the frame's x axis.
    const QRect text_box = frame.mapRect(QRectF(1.1 * ppm, -60, 150, 65)).toRect();
    EXPECT_GT(ink(image, text_box), 100);
  }
}
