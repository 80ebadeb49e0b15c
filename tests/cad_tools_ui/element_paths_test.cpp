// The drawing elements of a fixture of every kind, malformed ones included,
// drawn, picked and highlighted from their records, the results pinned.
// They were checked pixel for pixel and pick for pick against the readers
// the layer, the picker and the delete tool had before the records.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QStringList>
#include <cstdint>

#include "cad_tools/element_picker.h"
#include "cad_tools/ui/element_marks.h"
#include "cad_tools/ui/element_render.h"

using namespace karvel;

namespace {

// One fixture element: a label used only in reading, the type string given to DrawElement, and the
// JSON text of its data. `fill` copies `draw` onto the element, and only the two hidden entries at
// the end set it to false.
struct Entry {
  const char* what;
  const char* type;
  const char* data;  // JSON text; empty for `element`
  bool draw = true;
};

// Every kind, then malformed ones: keys missing, texts where numbers go,
// NaN, unknown and missing types, the not-drawn flag.
const Entry kEntries[] = {
    {"line", "line", R"({"p1": [5, 5], "p2": [40, 20]})"},
    {"no type is a line", "", R"({"p1": [10, 30], "p2": [30, 60]})"},
    {"line of map pairs", "line", R"({"p1": {"east": 12, "north": 92}, "p2": {"east": 40, "north": 99}})"},
    {"regular polyline", "polyline", R"({"points": [[50,5],[60,15],[70,5],[80,15]], "is_regular_polyline": true})"},
    {"rectangle", "polyline", R"({"points": [[90,5],[110,5],[110,20],[90,20],[90,5]]})"},
    {"polygon", "polyline", R"({"points": [[5,70],[20,70],[12,85],[5,70]], "is_polygon": true})"},
    {"stairs", "polyline", R"({"points": [[30,70],[50,70],[50,80],[30,80],[30,70]],
                              "hatching": [[[30,70],[30,80]], [[35,70],[35,80]], [[40,70],[40,80]], [[45,70],"x"]]})"},
    {"closed regular polyline", "polyline",
     R"({"points": [[85,30],[95,30],[95,40],[85,40],[85,30]], "is_regular_polyline": true})"},
    {"circle", "circle", R"({"center": [120, 40], "radius": 8})"},
    {"arc through three points", "arc",
     R"({"points": [[60,40],[70,50],[80,40]], "center": [0,0], "radius": 1, "start_angle": 0, "end_angle": 1})"},
    {"arc of stored values", "arc", R"({"center": [100, 60], "radius": 6, "start_angle": 30, "end_angle": 200})"},
    {"arc turning back", "arc", R"({"center": [75, 90], "radius": 5, "start_angle": 90, "end_angle": -45})"},
    {"text", "text", R"({"position": [20, 45], "text": "Текст", "rotation": 0})"},
    {"turned text", "text", R"({"position": [60, 60], "text": "Turned 𝄞", "rotation": 30.0})"},
    {"cross north", "text", R"({"position": [101, 81], "text": "80.00", "rotation": 0.0})"},
    {"cross east", "text", R"({"position": [101, 79], "text": "100.00", "rotation": 90.0})"},
    {"leader", "coord_leader",
     R"({"point": [5, 50], "text_position": [15, 55], "north_text": "X= 50.00", "east_text": "Y= 5.00"})"},
    {"red tick", "stationing_mark", R"({"start": [40, 30], "end": [40, 34], "color": [200, 0, 0]})"},
    {"tick without colour", "stationing_mark", R"({"start": [44, 30], "end": [44, 34]})"},
    {"stationing text", "stationing_text",
     R"({"position": [42, 36], "text": "ПК 1", "rotation": 90, "color": [0, 0, 200], "font_size": 2.5})"},
    {"floor mark", "floor_height_mark",
     R"({"position": [130, 10], "triangle_local_vertices": [[0, -0.35], [-0.6, 0.69], [0.6, 0.69]], "text": "12.50",
         "text_local_position": [1.1, 0], "rotation": 15})"},
    {"slope mark", "slope_height_mark",
     R"({"position": [130, 25], "circle_radius": 0.4, "text": "1.20", "text_local_position": [0.9, 0], "rotation": -20})"},
    {"water edge", "water_edge_mark", R"({"position": [125, 60], "top_text": "101.2", "bottom_text": "100.9"})"},
    {"floor mark without triangle", "floor_height_mark", R"({"position": [140, 90], "text": "7.0"})"},
    // malformed
    {"line end a text", "line", R"({"p1": ["0", 0], "p2": [10, 0]})"},
    {"line end NaN", "line", R"({"p1": [NaN, 0], "p2": [10, 0]})"},
    {"line without ends", "line", R"({})"},
    {"polyline vertex a number", "polyline", R"({"points": [[0,0], 5, [10,10]]})"},
    {"polyline points a text", "polyline", R"({"points": "many"})"},
    {"polyline of one vertex with rungs", "polyline", R"({"points": [[60,70]], "hatching": [[[60,70],[60,80]]]})"},
    {"rungs without points", "polyline", R"({"hatching": [[[65,70],[65,80]], [[68,70],[68,80]]]})"},
    {"polyline data a list", "polyline", R"([1, 2, 3])"},
    {"circle radius a text", "circle", R"({"center": [20, 20], "radius": "5"})"},
    {"circle without centre", "circle", R"({"radius": 5})"},
    {"circle of radius 0", "circle", R"({"center": [20, 20], "radius": 0})"},
    {"circle radius NaN", "circle", R"({"center": [20, 20], "radius": NaN})"},
    {"arc angle a text", "arc", R"({"center": [0, 0], "radius": 1, "start_angle": "0", "end_angle": 90})"},
    {"arc of collinear points", "arc", R"({"points": [[0,0],[1,1],[2,2]]})"},
    {"text position too short", "text", R"({"position": [0], "text": "a"})"},
    {"text a number", "text", R"({"position": [25, 25], "text": 5})"},
    {"empty text", "text", R"({"position": [25, 25], "text": ""})"},
    {"text rotation NaN", "text", R"({"position": [70, 25], "text": "nan turn", "rotation": NaN})"},
    {"text rotation a text", "text", R"({"position": [70, 28], "text": "text turn", "rotation": "30"})"},
    {"text position infinite", "text", R"({"position": [Infinity, 25], "text": "far"})"},
    {"tick colour a text", "stationing_mark", R"({"start": [48, 30], "end": [48, 34], "color": "red"})"},
    {"stationing text colour broken", "stationing_text",
     R"({"position": [50, 36], "text": "ПК 2", "color": [0, "x", 0]})"},
    {"stationing text size NaN", "stationing_text", R"({"position": [52, 40], "text": "ПК 3", "font_size": NaN})"},
    {"leader point a text", "coord_leader",
     R"({"point": {"east": "1", "north": 2}, "text_position": [20, 100], "north_text": "X= 1", "east_text": "Y= 2"})"},
    {"leader without point", "coord_leader", R"({"text_position": [40, 100], "north_text": " X ", "east_text": "Y"})"},
    {"leader without text position", "coord_leader", R"({"point": [0, 0], "north_text": "X", "east_text": "Y"})"},
    {"floor mark position NaN", "floor_height_mark", R"({"position": [NaN, 10], "text": "1.0"})"},
    {"floor mark blank text", "floor_height_mark",
     R"({"position": [140, 40], "text": "  ", "triangle_local_vertices": [[0, 0], [1, 0], [0, 1]]})"},
    {"floor mark rotation a text", "floor_height_mark",
     R"({"position": [140, 50], "text": "2.0", "rotation": "x", "triangle_local_vertices": [[0, 0], [1, 0], [0, 1]],
         "text_local_position": [1, 0]})"},
    {"slope mark radius and rotation NaN", "slope_height_mark",
     R"({"position": [140, 70], "text": "3.0", "circle_radius": NaN, "rotation": NaN, "text_local_position": [1, 0]})"},
    {"slope mark local position NaN", "slope_height_mark",
     R"({"position": [115, 100], "text": "4.0", "text_local_position": [NaN, 0]})"},
    {"slope mark without position", "slope_height_mark", R"({"text": "5.0"})"},
    {"water edge without position", "water_edge_mark", R"({"top_text": "1"})"},
    {"water edge position a text", "water_edge_mark", R"({"position": "here", "top_text": "1"})"},
    {"unknown type", "hatch_area", R"({"p1": [0, 0], "p2": [100, 100]})"},
    {"hidden line", "line", R"({"p1": [0, 100], "p2": [100, 0]})", false},
    {"hidden cross partner", "text", R"({"position": [101, 83], "text": "hidden", "rotation": 90.0})", false},
};

// Size of every image drawn here and the bounds of the pick grid. Any change moves every pinned
// sum and the pick map.
constexpr int kWidth = 640;
constexpr int kHeight = 480;

// Only validity, scale and size are set; every other field keeps its default. `pick_view` reads
// those defaults too, so the layer and the picks share one view.
SceneState scene_state(double scale) {
  SceneState s;
  s.valid = true;
  s.scale = scale;
  s.width = kWidth;
  s.height = kHeight;
  return s;
}

// Turns the scene state into the picker's view. The x origin is the padding plus offset_x. The y
// origin is counted up from the bottom edge (height minus padding minus offset_y), so north grows
// upward on screen as in the drawing.
PickView pick_view(const SceneState& s) {
  return PickView{s.scale, s.min_east, s.min_north, s.padding + s.offset_x, s.height - s.padding - s.offset_y};
}

// Entries are pushed in array order, so a list index equals its entry index. The pick map's
// letters depend on that: 'A' is the first entry, 'C' the third. An empty type string stays empty,
// for the untyped line.
void fill(DrawElementList& list) {
  for (const Entry& e : kEntries) {
    DrawElement element(QString::fromUtf8(e.type), parse_json_text(e.data));
    element.draw = e.draw;
    list.push_back(std::move(element));
  }
}

// One pinned view. `dark` and `survey_scale` reach both ElementPaint and the PaintContext of the
// marks.
struct View {
  double scale;
  bool dark;
  double survey_scale;
};
// The first two views differ only in `dark`. Their pinned pick and highlight sums are the same,
// and only the layer sum differs.
const View kViews[] = {{4.0, false, 1000.0}, {4.0, true, 1000.0}, {9.0, false, 500.0}, {2.5, true, 2000.0}};

// Water-edge layouts for marks and highlights, built with default font ratios at the view's survey
// scale.
WaterEdgeLayoutFn water_layout(double survey_scale) {
  return [survey_scale](const Json& d) { return water_edge_layout_from_data(d, survey_scale, FontRatios{}); };
}

// A transparent premultiplied image, so every pixel that nothing draws on hashes as zero bytes.
QImage blank() {
  QImage image(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  return image;
}

// The whole element layer: fills, then geometry and texts, then the marks.
// `clipped` sends the geometry through the painter instead of straight into
// the pixels.
template <typename Fills, typename Scene, typename Marks>
QImage paint_layer(const View& v, bool clipped, Fills&& fills, Scene&& scene, Marks&& marks) {
  // Steps run in a fixed order: fills, then geometry and texts, then marks. Later steps paint over
  // earlier ones, and a different order would change the layer sum.
  QImage image = blank();
  const SceneState state = scene_state(v.scale);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing, true);
  // The clip covers the whole image, so nothing is cut away. It only changes which path the
  // geometry takes.
  if (clipped) p.setClipRect(QRect(0, 0, kWidth, kHeight));
  // The fills get their own transform, built from fixed bounds and the view's scale rather than
  // from the scene state.
  const PointTransform t{PointBounds{0, 200, 0, 200}, v.scale, 0, 0, kHeight};
  fills(p, t);
  scene(p, state);
  // No point bounds are passed to the marks.
  marks(PaintContext{p, state, v.dark, false, v.survey_scale, std::nullopt});
  return image;
}

}  // namespace

namespace {

// FNV-1a over bytes, for images and pick sequences.
struct Fnv {
  // The FNV-1a start value. `add` calls may follow one another, and they hash as a single run of
  // bytes.
  std::uint64_t h = 1469598103934665603ull;
  void add(const void* data, std::size_t n) {
    const auto* p = static_cast<const unsigned char*>(data);
    // Each byte is xored in and then multiplied. Unsigned arithmetic wraps modulo 2^64, and the
    // result depends on byte order.
    for (std::size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 1099511628211ull;
  }
  // Hashes each row's full bytesPerLine, so any padding bytes would count too. Rows go in top-down
  // order.
  void add(const QImage& image) {
    for (int y = 0; y < image.height(); ++y)
      add(image.constScanLine(y), static_cast<std::size_t>(image.bytesPerLine()));
  }
};

// Zero-padded to 16 hex digits, so every sum has the same width and the pinned strings compare as
// text.
QString hex(std::uint64_t h) {
  return QStringLiteral("%1").arg(h, 16, 16, QLatin1Char('0'));
}

}  // namespace

// The element layer, picks and delete highlights of the fixture as the
// records give them, pinned: a change to any reader, measure or paint of a
// kind shows here. The pick map of the widest view is spelled out (a letter
// per fixture element, '.' for none, a click every 48 px).
TEST(ElementPaths, PinnedRendersPicksAndHighlights) {
  // The list must not reallocate after this point. `selected` holds pointers into it, and the pick
  // loop compares shared pointers with it.
  DrawElementList list;
  fill(list);
  // The records are read once and shared by the scene and the picker, so both work from the same
  // reading.
  const std::shared_ptr<const ElementRecordList> records =
      std::make_shared<const ElementRecordList>(read_element_list(list));
  const ElementScene scene = build_element_scene(records);
  DrawElementSet selected;
  // Every third element is selected: indices 0, 3, 6 and so on, hidden and malformed ones
  // included.
  for (std::size_t i = 0; i < list.size(); ++i)
    if (i % 3 == 0) selected.insert(&list[i]);
  const QColor fill_color(254, 254, 200);
  // One character per fixture index. Adding entries past its length would need more characters
  // here.
  const char* letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

  QStringList sums;
  QString map;
  for (const View& v : kViews) {
    // Survey scale as a factor of 1000: 500 gives 0.5 and 2000 gives 2.0. It is passed to the
    // picker.
    const double k = v.survey_scale / 1000.0;
    const ElementPaint paint{v.dark, v.survey_scale, &selected, nullptr};
    const QRectF rect(0, 0, kWidth, kHeight);
    Fnv layer;
    // The unclipped and clipped layers go into one hash. A change on either path changes the layer
    // sum.
    for (bool clipped : {false, true})
      layer.add(paint_layer(
          v, clipped,
          [&](QPainter& p, const PointTransform& t) { render_element_fills(p, t, scene, fill_color, rect); },
          [&](QPainter& p, const SceneState& s) { render_element_scene(p, s, scene, paint, rect); },
          [&](const PaintContext& ctx) {
            draw_element_marks(ctx, scene, selected, fill_color, water_layout(v.survey_scale));
          }));
    // Pick view of this view's scale alone. The dark flag does not reach the picker, which is why
    // the first two views pick alike.
    const PickView view = pick_view(scene_state(v.scale));
    Fnv picks;
    // Clicks every third pixel: 214 columns by 160 rows.
    for (int y = 0; y < kHeight; y += 3)
      for (int x = 0; x < kWidth; x += 3) {
        const DrawElementPtr e = pick_draw_element(*records, view, {double(x), double(y)}, k, FontRatios{});
        // -1 stands for no pick. The index is found by shared pointer, so a pick resolves to its
        // place in the fixture.
        std::int64_t index = -1;
        for (std::size_t i = 0; i < list.size(); ++i)
          if (list.shared(i) == e) index = static_cast<std::int64_t>(i);
        // Hashes the index's eight raw bytes, so the sum depends on the host's byte order.
        picks.add(&index, sizeof index);
        // Only the first view feeds the map. Every multiple of 48 is also a multiple of 3, so each
        // map point lies on the pick grid. That gives columns x = 0, 48, …, 624 (14 letters) and
        // rows y = 0 to 432 (10 lines).
        if (&v == &kViews[0] && x % 48 == 0 && y % 48 == 0) {
          map += index < 0 ? QLatin1Char('.') : QLatin1Char(letters[index]);
          // At x = 624, x + 48 = 672 reaches past 640, so each row ends after its 14th letter.
          if (x + 48 >= kWidth) map += QLatin1Char('\n');
        }
      }
    Fnv highlights;
    // Each record gets its own blank image, hashed in record order. Reordering the fixture changes
    // the highlight sum.
    for (const ElementRecord& r : records->records) {
      QImage image = blank();
      {
        QPainter p(&image);
        QPen red(QColor(255, 0, 0), 2);
        // A cosmetic pen keeps its 2-pixel width whatever transform the highlight applies.
        red.setCosmetic(true);
        p.setPen(red);
        // The highlight gets no fills and no selection; only its own red strokes end up in the
        // image.
        render_element_highlight(p, scene_state(v.scale), r, v.survey_scale, water_layout(v.survey_scale));
      }
      highlights.add(image);
    }
    // One line per view: layer, picks, highlights, joined in that order to match `want_sums`.
    sums << hex(layer.h) + QLatin1Char(' ') + hex(picks.h) + QLatin1Char(' ') + hex(highlights.h);
  }
  // clang-format off
  const QString want_map = QStringLiteral(
      "..........22..\n"
      "..CCC..LL.22XX\n"
      "..FGGG..LOO.XX\n"
      ".FFFGG...K.W11\n"
      ".QQQB.N..KKWW0\n"
      ".QQBQ.JJJ.III0\n"
      "..B.RsJ.HHIIIz\n"
      "..B.As.pHEEVVV\n"
      "..AAADDDDEEUUU\n"
      ".....D.D.EEUU.\n");
  // clang-format on
  // Per view: the layer image, the picks at every third pixel, the highlights.
  const QStringList want_sums = {
      QStringLiteral("68490efdd3a33c0b e8db9a8683a5182b b7fe2d62f64f0f51"),
      QStringLiteral("4b6ada5338fd7a46 e8db9a8683a5182b b7fe2d62f64f0f51"),
      QStringLiteral("0e3502174f6a729f 4a2c29c88b2b297c 4fac6da14579364f"),
      QStringLiteral("21095b4260276fc0 befc179021813eef 7de78a8ba57d7463"),
  };
  // Compared as std::string so a failure prints both maps in full, row by row.
  EXPECT_EQ(map.toStdString(), want_map.toStdString());
  EXPECT_EQ(sums.join(QLatin1Char('\n')).toStdString(), want_sums.join(QLatin1Char('\n')).toStdString());
}
