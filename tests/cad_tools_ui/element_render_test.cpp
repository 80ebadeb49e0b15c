#include "cad_tools/ui/element_render.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>

#include "cad_tools/ui/element_marks.h"
#include "recording_painter.h"

using namespace karvel;
using karvel::testing::Drawn;
using karvel::testing::RecordingDevice;

namespace {

// 2 px per metre, world (0, 0) at screen (50, 550).
SceneState scene_state(double scale = 2.0) {
  SceneState s;
  s.valid = true;
  s.scale = scale;
  s.width = 800;
  s.height = 600;
  return s;
}

DrawElement parsed(const char* type, const char* data) {
  return DrawElement(QString::fromLatin1(type), parse_json_text(data));
}

std::vector<Drawn> render(const std::vector<DrawElement>& elements, bool dark = false, double scale = 2.0,
                          const DrawElementSet* selected = nullptr) {
  DrawElementList list;
  for (const DrawElement& e : elements) list.push_back(e);
  const ElementScene scene = build_element_scene(list);
  RecordingDevice device;
  {
    QPainter p(&device);
    render_element_scene(p, scene_state(scale), scene, ElementPaint{dark, 1000.0, selected}, QRectF(0, 0, 800, 600));
  }
  return device.engine.log;
}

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

std::size_t count(const std::vector<Drawn>& log, Drawn::Kind kind) {
  return static_cast<std::size_t>(
      std::count_if(log.begin(), log.end(), [kind](const Drawn& d) { return d.kind == kind; }));
}

const char* kRing = R"({"points": [[0,0],[10,0],[10,10],[0,10],[0,0]]})";

}  // namespace

TEST(ElementRender, FillRule) {
  struct Case {
    const char* what;
    DrawElement element;
    std::size_t fills;
    int ring = 4;  // vertices of the filled ring, without the repeated one
  };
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
    for (const Drawn& d : log) {
      EXPECT_EQ(d.brush, QColor(254, 254, 254));
      EXPECT_FALSE(d.pen.isValid());  // no outline
      EXPECT_EQ(d.points, c.ring);
    }
  }
}

TEST(ElementRender, WhatIsDrawn) {
  struct Case {
    const char* what;
    DrawElement element;
    Drawn::Kind kind;
    std::size_t n;
  };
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
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(count(render({c.element}), c.kind), c.n);
  }
}

// Malformed data are skipped without failing; the element after them is drawn.
TEST(ElementRender, MalformedData) {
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
  EXPECT_TRUE(render(elements).empty());
  elements.push_back(parsed("line", R"({"p1": [0,0], "p2": [10,0]})"));
  EXPECT_EQ(count(render(elements), Drawn::polyline), 1u);
}

// Texts come after every geometry whatever the list order.
TEST(ElementRender, TextsOverGeometry) {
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
  const std::pair<double, int> cases[] = {{0.01, 4}, {2.0, 4}, {10.0, 20}, {31.0, 62}, {1000.0, 64}};
  for (auto [scale, px] : cases) {
    const std::vector<Drawn> log = render({text}, false, scale);
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].font_px, px) << scale;
  }
}

TEST(ElementRender, Colours) {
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
  list.push_back(black_tick);
  list.push_back(line);
  const DrawElementSet picked = {&list[0]};
  const ElementScene scene = build_element_scene(list);
  RecordingDevice device;
  {
    QPainter p(&device);
    render_element_scene(p, scene_state(), scene, ElementPaint{false, 1000.0, &picked}, QRectF(0, 0, 800, 600));
  }
  const std::vector<Drawn>& log = device.engine.log;
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0].pen, QColor(255, 0, 0));
  EXPECT_EQ(log[0].pen_width, 2.0);
  EXPECT_EQ(log[1].pen, QColor(0, 0, 0));
}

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
  DrawElementList list;
  list.push_back(parsed("floor_height_mark", R"({"position": [10,10], "text": "12.5"})"));
  list.push_back(parsed("slope_height_mark", R"({"position": [20,10], "text": "1.2", "rotation": 90})"));
  list.push_back(parsed("water_edge_mark", R"({"position": [30,10], "top_text": "101.2"})"));
  list.push_back(parsed("floor_height_mark", R"({"position": [40,10], "text": "  "})"));
  const ElementScene scene = build_element_scene(list);
  WaterEdgeGeometry layout;
  layout.center = {30, 10};
  layout.line_start = {29, 10};
  layout.line_end = {31, 10};
  layout.top_text_pos = Vec2{30, 11};
  const WaterEdgeLayoutFn water = [&layout](const Json&) { return std::optional<WaterEdgeGeometry>(layout); };
  const WaterEdgeLayoutFn failing = [](const Json&) -> std::optional<WaterEdgeGeometry> {
    throw std::runtime_error("bad mark");
  };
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
    if (c.picked)
      for (std::size_t i = 0; i < 3; ++i) picked.insert(&list[i]);
    RecordingDevice device;
    {
      QPainter p(&device);
      const SceneState state = scene_state();
      draw_element_marks(PaintContext{p, state, c.dark, false, 1000.0, std::nullopt}, scene, picked,
                         QColor(254, 254, 254), c.layout ? *c.layout : WaterEdgeLayoutFn());
    }
    const std::vector<Drawn>& log = device.engine.log;
    ASSERT_EQ(count(log, Drawn::polygon), 1u);  // the one floor mark with a text
    std::vector<QString> texts;
    for (const Drawn& d : log) {
      if (d.kind == Drawn::text_item) {
        texts.push_back(d.text);
        EXPECT_EQ(d.pen, c.want) << d.text.toStdString();
      }
      if (d.kind == Drawn::polygon) EXPECT_EQ(d.brush, c.want);
    }
    std::vector<QString> want_texts = {QStringLiteral("12.5"), QStringLiteral("1.2")};
    if (c.water_ring.isValid()) want_texts.push_back(QStringLiteral("101.2"));
    EXPECT_EQ(texts, want_texts);
    const std::size_t rings = static_cast<std::size_t>(std::count_if(log.begin(), log.end(), [&](const Drawn& d) {
      // The slope disc is filled in the mark colour; the water edge's ring is not.
      return d.kind == Drawn::ellipse && d.pen == c.water_ring && d.brush != c.want;
    }));
    EXPECT_EQ(rings, c.water_ring.isValid() ? 1u : 0u);
  }
}
