/*
 * Checks pick_draw_element, which finds the draw element nearest a screen click within a pick
 * limit, and also coord_cross_partners. A helper compares every pick with a full pass over
 * read_element_list and pick_distance. A table fixes the per-type limits in pixels. Further tests
 * show that malformed and hidden elements are skipped and that a height mark's text follows its
 * rotation. They also show that coordinate-cross texts find partners by position, rotation and
 * survey scale.
 */
#include "cad_tools/element_picker.h"

#include <gtest/gtest.h>

#include <limits>

#include "cad_tools/draw_elements.h"

using namespace karvel;

namespace {

// 2 px per metre, world (0, 0) at screen (100, 500).
const PickView kView{2.0, 0.0, 0.0, 100.0, 500.0};

// World east/north to screen pixels through kView.
Vec2 screen(double east, double north) {
  return kView.to_screen({east, north});
}

DrawElement parsed(const char* type, const char* data) {
  return DrawElement(QString::fromLatin1(type), parse_json_text(data));
}

// The index of the picked element, -1 for none. The boxes that let a pick
// pass over far elements never change the answer: every record measured
// gives the same one.
int picked(const DrawElementList& list, Vec2 click, double k = 1.0) {
  const DrawElementPtr e = pick_draw_element(list, kView, click, k);
  const ElementRecordList records = read_element_list(list);
  // The full pass keeps only a strictly smaller distance within its limit, so on a tie the earlier
  // record wins; the first table row expects the same of the picker.
  double best = std::numeric_limits<double>::infinity();
  DrawElementPtr measured;
  for (const ElementRecord& r : records.records)
    if (const auto m = pick_distance(r, kView, click, k, std::nullopt))
      if (m->d < best && m->d <= m->limit) {
        best = m->d;
        measured = r.element;
      }
  EXPECT_EQ(measured, e);
  // Maps the picked element back to its index by pointer, or -1 when nothing was picked.
  for (std::size_t i = 0; i < list.size(); ++i)
    if (list.shared(i) == e) return static_cast<int>(i);
  return -1;
}

}  // namespace

TEST(ElementPicker, Table) {
  struct Case {
    const char* what;
    std::vector<DrawElement> elements;
    Vec2 click;
    int want;
  };
  const DrawElement forty =
      parsed("text", R"({"position": [0, 0], "text": "0123456789012345678901234567890123456789"})");
  const DrawElement forty_stationing =
      parsed("stationing_text", R"({"position": [0, 0], "text": "0123456789012345678901234567890123456789"})");
  const DrawElement leader =
      parsed("coord_leader",
             R"({"point": [-50, -50], "text_position": [0, 0], "north_text": "X= 1.00", "east_text": "Y= 2.00"})");
  // At k = 1 a line is picked up to 30 px: 15 m at 2 px per metre is 30 px, and 15.5 m is 31 px.
  // Text raises the limit with its length, to 48 px for 40 characters, but short text is not
  // picked at 31 px. A coord leader's underline accepts 45 px where a plain line does not.
  const Case cases[] = {
      {"equal distances: the earlier element",
       {parsed("line", R"({"p1": [0, 10], "p2": [10, 10]})"), parsed("line", R"({"p1": [0, -10], "p2": [10, -10]})")},
       screen(5, 0),
       0},
      {"the nearer of two",
       {parsed("line", R"({"p1": [0, 10], "p2": [10, 10]})"), parsed("line", R"({"p1": [0, -5], "p2": [10, -5]})")},
       screen(5, 0),
       1},
      {"a line at 30 px is hit", {parsed("line", R"({"p1": [0, 15], "p2": [10, 15]})")}, screen(5, 0), 0},
      {"a line at 31 px is not", {parsed("line", R"({"p1": [0, 15.5], "p2": [10, 15.5]})")}, screen(5, 0), -1},
      {"40-character text at 48 px", {forty}, Vec2{screen(0, 0).x + 48, screen(0, 0).y}, 0},
      {"40-character text not at 49 px", {forty}, Vec2{screen(0, 0).x + 49, screen(0, 0).y}, -1},
      {"short text only to 30 px",
       {parsed("text", R"({"position": [0, 0], "text": "ab"})")},
       Vec2{screen(0, 0).x + 31, screen(0, 0).y},
       -1},
      // A stationing text of 40 figures at 3 m (6 px): 0.7 of 40 · 0.6 · 6 px = 100.8 px.
      {"40-figure stationing text at 100 px", {forty_stationing}, Vec2{screen(0, 0).x + 100, screen(0, 0).y}, 0},
      {"40-figure stationing text not at 102 px", {forty_stationing}, Vec2{screen(0, 0).x + 102, screen(0, 0).y}, -1},
      {"empty text is not picked", {parsed("text", R"({"position": [0, 0], "text": ""})")}, screen(0, 0), -1},
      // The underline runs from (100, 500) to the right; 45 px below its middle.
      {"45 px from a leader's underline", {leader}, Vec2{110, 545}, 0},
      {"45 px from a line", {parsed("line", R"({"p1": [0, 0], "p2": [20, 0]})")}, Vec2{110, 545}, -1},
      {"an open polyline's closing chord",
       {parsed("polyline", R"({"points": [[0, 0], [0, 40], [40, 40]]})")},
       screen(20, 19),
       0},
      {"a two-vertex polyline has no chord",
       {parsed("polyline", R"({"points": [[0, 0], [0, 40]]})")},
       screen(20, 20),
       -1},
      {"circle ring", {parsed("circle", R"({"center": [0, 0], "radius": 10})")}, screen(10.5, 0), 0},
      {"circle centre is far from the ring",
       {parsed("circle", R"({"center": [0, 0], "radius": 50})")},
       screen(0, 0),
       -1},
      {"circle of radius 0", {parsed("circle", R"({"center": [0, 0], "radius": 0})")}, screen(0, 0), -1},
      {"arc through its middle", {parsed("arc", R"({"points": [[-10, 0], [0, 10], [10, 0]]})")}, screen(0, 10), 0},
      {"arc misses its missing half",
       {parsed("arc", R"({"points": [[-40, 0], [0, 40], [40, 0]]})")},
       screen(0, -40),
       -1},
      {"stationing tick", {parsed("stationing_mark", R"({"start": [0, -1], "end": [0, 1]})")}, screen(1, 0), 0},
      {"slope mark ring by its stored radius",
       {parsed("slope_height_mark", R"({"position": [0, 0], "circle_radius": 20, "text": "1.5"})")},
       screen(20, 0),
       0},
      {"unknown type is never picked", {parsed("hatch_area", R"({"p1": [0, 0], "p2": [10, 0]})")}, screen(5, 0), -1},
  };
  // For the open polyline, the click (20,19) lies about 0.7 m from the chord from (40,40) back to
  // (0,0) but 21 m from the nearest drawn edge, so the chord counts. Two vertices give no chord,
  // and (20,20) is then 20 m = 40 px off. A circle is hit on its ring, not its centre, and a
  // radius-0 circle is never hit. An arc is hit only on the half through its middle point.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DrawElementList list;
    for (const DrawElement& e : c.elements) list.push_back(e);
    EXPECT_EQ(picked(list, c.click), c.want);
  }
}

// A malformed element is passed over and the walk goes on to the next.
TEST(ElementPicker, MalformedDataIsSkipped) {
  // Each entry breaks a reader in its own way. They include text or NaN coordinates, missing keys,
  // a points value that is no list, a text radius, three collinear arc points and a text position.
  // Others are a coord leader or height mark lacking fields, and data that is no map.
  const char* bad[][2] = {
      {"line", R"({"p1": ["0", 0], "p2": [10, 0]})"},
      {"line", R"({"p1": [0]})"},
      {"line", R"({"p1": [NaN, 0], "p2": [10, 0]})"},
      {"polyline", R"({"points": [[0, 0], "x", [10, 0]]})"},
      {"polyline", R"({"points": {"a": 1}})"},
      {"circle", R"({"center": [0, 0], "radius": "5"})"},
      {"arc", R"({"points": [[0, 0], [1, 1], [2, 2]]})"},
      {"text", R"({"position": "here", "text": "a"})"},
      {"coord_leader", R"({"point": [0, 0]})"},
      {"floor_height_mark", R"({"text": "1"})"},
      {"line", R"([1, 2])"},
  };
  DrawElementList list;
  for (auto& [type, data] : bad) list.push_back(parsed(type, data));
  list.push_back(parsed("line", R"({"p1": [0, 5], "p2": [10, 5]})"));
  EXPECT_EQ(picked(list, screen(5, 0)), static_cast<int>(list.size()) - 1);

  // A hidden line runs right through the click yet is not picked, so the answer stays the line
  // before it.
  DrawElement hidden = parsed("line", R"({"p1": [0, 0], "p2": [10, 0]})");
  hidden.draw = false;
  list.push_back(hidden);
  EXPECT_EQ(picked(list, screen(5, 0)), static_cast<int>(list.size()) - 2);
}

TEST(ElementPicker, HeightMarkTextFollowsRotation) {
  // The text anchor 10 m to the right in the mark's frame, turned clockwise by 90: 10 m south.
  DrawElementList list;
  list.push_back(parsed("floor_height_mark",
                        R"({"position": [0, 0], "text": "12.5", "text_local_position": [10, 0], "rotation": 90})"));
  EXPECT_EQ(picked(list, screen(0, -10)), 0);
  EXPECT_EQ(picked(list, screen(40, 0)), -1);  // where the unturned text would stand
}

TEST(ElementPicker, CoordCrossPartners) {
  const double k = 0.5;  // survey scale 500: the texts stand 1 m apart
  DrawElementList list;
  list.push_back(make_text_element({10.5, 20.5}, QStringLiteral("20.00"), 0.0));   // 0: north text
  list.push_back(make_text_element({10.5, 19.5}, QStringLiteral("10.00"), 90.0));  // 1: its east text
  list.push_back(make_text_element({10.5, 18.5}, QStringLiteral("x"), 0.0));       // 2: 1 m below the east text
  list.push_back(make_text_element({10.5, 21.5}, QStringLiteral("y"), 45.0));      // 3: wrong rotation
  list.push_back(make_text_element({10.7, 21.5}, QStringLiteral("z"), 90.0));      // 4: east off by 0.2
  list.push_back(make_line_element({10.5, 22.5}, {0, 0}));                         // 5: not a text
  // Maps partners back to list indices in the order the partners were returned.
  auto indices = [&list](const std::vector<DrawElementPtr>& v) {
    std::vector<int> out;
    for (const DrawElementPtr& e : v)
      for (std::size_t i = 0; i < list.size(); ++i)
        if (list.shared(i) == e) out.push_back(static_cast<int>(i));
    return out;
  };
  // Texts 0 and 1 share an east value, stand 1 m apart and have rotations 0 and 90, so they pair.
  // Text 1 also pairs with text 2, 1 m below it, and the partners come back in list order.
  EXPECT_EQ(indices(coord_cross_partners(list, list[0], k)), (std::vector<int>{1}));
  EXPECT_EQ(indices(coord_cross_partners(list, list[1], k)), (std::vector<int>{0, 2}));
  // A text at rotation 45 and a line both have no partners.
  EXPECT_TRUE(coord_cross_partners(list, list[3], k).empty());
  EXPECT_TRUE(coord_cross_partners(list, list[5], k).empty());
  // At survey scale 2000 the same texts are too close.
  EXPECT_TRUE(coord_cross_partners(list, list[0], 2.0).empty());
}
