/*
 * Checks that read_element turns a stored DrawElement (a type name plus JSON data) into an
 * ElementRecord with the expected kind, failure codes and geometry. It also checks that
 * shared_element_records keeps one record list per draw-element revision of a PlanModel. The local
 * read helper wraps a type string and JSON text into a shared DrawElement, so table rows can stay
 * as string literals. The first two tests are driven by tables and trace each row by name or data.
 * The later tests build elements with the drawing tools' own constructors and compare the records
 * with the geometry helpers those constructors use.
 */
#include "cad_tools/element_records.h"

#include <gtest/gtest.h>

#include <cmath>

#include "cad_tools/draw_elements.h"
#include "geometry/arc_geometry.h"

using namespace karvel;

namespace {

// Builds a fresh shared DrawElement on each call, so every record is read from its own object.
// fromLatin1 is enough for the type because every type string in the tables is ASCII.
ElementRecord read(const char* type, const char* data) {
  return read_element(std::make_shared<DrawElement>(QString::fromLatin1(type), parse_json_text(data)));
}

}  // namespace

// The kind each stored type reads as and why a malformed one is not drawn.
TEST(ElementRecords, KindsAndFailures) {
  // Each row pairs a stored type and its JSON with the kind the reader must report and the failure
  // it must record. The kind is expected even on rows that fail, so a read that fails still says
  // what the element was meant to be. For example, an empty type reads as a line, and an
  // unrecognised type reads as unknown with wrong_kind.
  const struct {
    const char* what;
    const char* type;
    const char* data;
    ElementKind kind;
    ReadFailure failure;
  } cases[] = {
      {"line", "line", R"({"p1": [0, 0], "p2": [1, 1]})", ElementKind::line, ReadFailure::none},
      {"no type is a line", "", R"({"p1": [0, 0], "p2": [1, 1]})", ElementKind::line, ReadFailure::none},
      {"line end a text", "line", R"({"p1": ["0", 0], "p2": [1, 1]})", ElementKind::line, ReadFailure::not_a_number},
      {"line end NaN", "line", R"({"p1": [NaN, 0], "p2": [1, 1]})", ElementKind::line, ReadFailure::not_a_number},
      {"line without p1", "line", R"({"p2": [1, 1]})", ElementKind::line, ReadFailure::missing_key},
      {"unknown type", "hatch_area", R"({"p1": [0, 0]})", ElementKind::unknown, ReadFailure::wrong_kind},
      {"data a list", "polyline", R"([1, 2, 3])", ElementKind::polyline, ReadFailure::missing_key},
      {"points a text", "polyline", R"({"points": "many"})", ElementKind::polyline, ReadFailure::missing_field},
      {"one vertex", "polyline", R"({"points": [[0, 0]]})", ElementKind::polyline, ReadFailure::missing_field},
      {"vertex a number", "polyline", R"({"points": [[0, 0], 5, [1, 1]]})", ElementKind::polyline,
       ReadFailure::not_a_number},
      {"rungs alone", "polyline", R"({"hatching": [[[0, 0], [0, 1]]]})", ElementKind::polyline, ReadFailure::none},
      {"circle", "circle", R"({"center": [0, 0], "radius": 2})", ElementKind::circle, ReadFailure::none},
      {"radius 0", "circle", R"({"center": [0, 0], "radius": 0})", ElementKind::circle, ReadFailure::other},
      {"radius a text", "circle", R"({"center": [0, 0], "radius": "2"})", ElementKind::circle,
       ReadFailure::not_a_number},
      {"circle without centre", "circle", R"({"radius": 2})", ElementKind::circle, ReadFailure::missing_key},
      {"arc of collinear points", "arc", R"({"points": [[0, 0], [1, 1], [2, 2]]})", ElementKind::arc,
       ReadFailure::other},
      {"empty text", "text", R"({"position": [0, 0], "text": ""})", ElementKind::text, ReadFailure::missing_field},
      {"text a number", "text", R"({"position": [0, 0], "text": 5})", ElementKind::text, ReadFailure::missing_field},
      {"text position short", "text", R"({"position": [0], "text": "a"})", ElementKind::text, ReadFailure::short_pair},
      {"line end of one value", "line", R"({"p1": [0], "p2": [1, 1]})", ElementKind::line, ReadFailure::short_pair},
      {"line end an empty list", "line", R"({"p1": [], "p2": [1, 1]})", ElementKind::line, ReadFailure::not_a_number},
      {"vertex of one value", "polyline", R"({"points": [[0, 0], [5], [1, 1]]})", ElementKind::polyline,
       ReadFailure::short_pair},
      {"floor mark at one value", "floor_height_mark", R"({"position": [3], "text": "1"})",
       ElementKind::floor_height_mark, ReadFailure::short_pair},
      {"tick colour a text", "stationing_mark", R"({"start": [0, 0], "end": [0, 1], "color": "red"})",
       ElementKind::stationing_mark, ReadFailure::none},
      {"stationing text", "stationing_text", R"({"position": [0, 0], "text": "ПК 1"})", ElementKind::stationing_text,
       ReadFailure::none},
      {"leader without its label place", "coord_leader", R"({"point": [0, 0]})", ElementKind::coord_leader,
       ReadFailure::missing_key},
      {"leader without its point", "coord_leader", R"({"text_position": [0, 0]})", ElementKind::coord_leader,
       ReadFailure::none},
      {"floor mark", "floor_height_mark", R"({"position": [0, 0], "text": "1"})", ElementKind::floor_height_mark,
       ReadFailure::none},
      {"floor mark at NaN", "floor_height_mark", R"({"position": [NaN, 0], "text": "1"})",
       ElementKind::floor_height_mark, ReadFailure::not_a_number},
      {"slope mark without position", "slope_height_mark", R"({"text": "1"})", ElementKind::slope_height_mark,
       ReadFailure::missing_key},
      {"water edge", "water_edge_mark", R"({"position": [0, 0]})", ElementKind::water_edge_mark, ReadFailure::none},
      {"water edge without position", "water_edge_mark", R"({"top_text": "1"})", ElementKind::water_edge_mark,
       ReadFailure::missing_key},
  };
  // SCOPED_TRACE attaches the row's description to any failure inside this iteration, so a single
  // loop still reports which row broke.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const ElementRecord r = read(c.type, c.data);
    EXPECT_EQ(r.kind, c.kind);
    EXPECT_EQ(r.failure, c.failure);
  }
  // A colour given as a text does not make the stationing mark fail (its row expects failure
  // none), but the record holds no colour, so its color tests false.
  EXPECT_FALSE(read("stationing_mark", R"({"start": [0, 0], "end": [0, 1], "color": "red"})").color);
  // An empty type with empty data reads as a line, agreeing with the "no type is a line" row
  // above.
  EXPECT_EQ(read_element_kind(DrawElement(QString(), Json::object())), ElementKind::line);
  // This is a round trip over the kinds: every name that element_kind_name gives must read back as
  // the same kind. The loop counts from 0 up to unknown, so it covers every kind only if the
  // enumerators run without gaps from zero and unknown comes last.
  for (int k = 0; k < static_cast<int>(ElementKind::unknown); ++k) {
    const auto kind = static_cast<ElementKind>(k);
    EXPECT_EQ(read_element_kind(DrawElement(QString::fromLatin1(element_kind_name(kind)), Json::object())), kind);
  }
}

// The numbers the canvas takes with a fallback are read as the canvas
// takes them, and what a writer cannot take is kept apart.
TEST(ElementRecords, LenientNumbers) {
  // In every row the read itself must succeed (ok). value_failure records, apart from failure,
  // what went wrong with an optional number. A value of the wrong JSON type falls back (rotation
  // 0, stationing_text font 3.0) and reports wrong_kind. NaN or Infinity is kept as read and
  // reports not_a_number.
  const struct {
    const char* type;
    const char* data;
    double rotation, font;
    ReadFailure value_failure;
  } cases[] = {
      {"text", R"({"position": [0, 0], "text": "a"})", 0.0, 0.0, ReadFailure::none},
      {"text", R"({"position": [0, 0], "text": "a", "rotation": 30})", 30.0, 0.0, ReadFailure::none},
      {"text", R"({"position": [0, 0], "text": "a", "rotation": "30"})", 0.0, 0.0, ReadFailure::wrong_kind},
      {"text", R"({"position": [0, 0], "text": "a", "rotation": null})", 0.0, 0.0, ReadFailure::wrong_kind},
      {"text", R"({"position": [0, 0], "text": "a", "rotation": NaN})", NAN, 0.0, ReadFailure::not_a_number},
      {"stationing_text", R"({"position": [0, 0], "text": "a"})", 0.0, 3.0, ReadFailure::none},
      {"stationing_text", R"({"position": [0, 0], "text": "a", "font_size": "9"})", 0.0, 3.0, ReadFailure::wrong_kind},
      {"stationing_text", R"({"position": [0, 0], "text": "a", "font_size": Infinity})", 0.0, INFINITY,
       ReadFailure::not_a_number},
      {"slope_height_mark", R"({"position": [0, 0], "text": "a", "rotation": [1]})", 0.0, 0.0, ReadFailure::wrong_kind},
      {"floor_height_mark", R"({"position": [0, 0], "text": "a", "rotation": -45})", -45.0, 0.0, ReadFailure::none},
  };
  for (const auto& c : cases) {
    // The data string is the trace because several rows share a type.
    SCOPED_TRACE(c.data);
    const ElementRecord r = read(c.type, c.data);
    EXPECT_TRUE(r.ok());
    EXPECT_EQ(r.value_failure, c.value_failure);
    // NaN compares unequal to itself, so the NaN row needs isnan instead of EXPECT_EQ. Infinity
    // compares equal to itself, so the font check below can use EXPECT_EQ even for it.
    if (std::isnan(c.rotation))
      EXPECT_TRUE(std::isnan(r.rotation));
    else
      EXPECT_EQ(r.rotation, c.rotation);
    EXPECT_EQ(r.font_m, c.font);
  }
}

// What the records hold for the drawing tools' own elements.
TEST(ElementRecords, GeometryOfTheBuiltElements) {
  // Built on the base from (0,0) to (10,0) with the value 4. The dereference expects
  // rectangle_corners to succeed, and max_y of 4 below shows the shape reaches 4 in +y.
  const RectangleCorners corners = *rectangle_corners({0, 0}, {10, 0}, 4, false);
  const ElementRecord rectangle = read_element(std::make_shared<DrawElement>(make_rectangle_element(corners)));
  EXPECT_TRUE(rectangle.closed && rectangle.filled && !rectangle.regular);
  // The chain holds five points for a four-cornered shape, and the record is closed and filled but
  // not regular.
  EXPECT_EQ(rectangle.chain.size(), 5u);
  EXPECT_DOUBLE_EQ(rectangle.box.max_y, 4.0);

  // With 2.5 as the stairs argument over the same corners, the record carries five rungs and stays
  // filled like the rectangle.
  const ElementRecord stairs = read_element(std::make_shared<DrawElement>(make_stairs_element(corners, 2.5)));
  EXPECT_EQ(stairs.rungs.size(), 5u);
  EXPECT_TRUE(stairs.filled);

  // The last vertex returns to the first, so the record reads as closed, yet it is regular and not
  // filled, unlike the rectangle element.
  const ElementRecord open =
      read_element(std::make_shared<DrawElement>(make_polyline_element({{0, 0}, {1, 0}, {1, 1}, {0, 0}})));
  EXPECT_TRUE(open.regular && open.closed && !open.filled);

  // These three points lie on a circle of radius 5 about (5,0): (0,0) and (10,0) are both 5 from
  // that centre, and (5,5) is its top. That gives radius 5, an anchor x of 5 and a box max_y of 5.
  const Vec2 a{0, 0}, b{5, 5}, c{10, 0};
  const ArcGeometry g = *compute_arc_geometry(a, b, c);
  const ElementRecord arc = read_element(std::make_shared<DrawElement>(make_arc_element(a, b, c, g)));
  // The record's chain must equal, point for point, the polyline build_arc_points makes from the
  // same geometry.
  EXPECT_EQ(arc.chain, build_arc_points(g));
  EXPECT_DOUBLE_EQ(arc.radius, 5.0);
  EXPECT_DOUBLE_EQ(arc.anchor.x, 5.0);
  EXPECT_DOUBLE_EQ(arc.box.max_y, 5.0);

  // Centre (3,4) with radius 2 gives a box from x 1 to 5 and from y 2 to 6. The test checks the
  // min_x and max_y edges.
  const ElementRecord circle = read_element(std::make_shared<DrawElement>(make_circle_element({3, 4}, 2)));
  EXPECT_DOUBLE_EQ(circle.box.min_x, 1.0);
  EXPECT_DOUBLE_EQ(circle.box.max_y, 6.0);

  // A text record keeps its string and its rotation but reports an empty box.
  const ElementRecord text = read_element(std::make_shared<DrawElement>(make_text_element({1, 2}, "T", 45.0)));
  EXPECT_EQ(text.text, QStringLiteral("T"));
  EXPECT_DOUBLE_EQ(text.rotation, 45.0);
  EXPECT_TRUE(text.box.empty);
}

// One read per list revision, shared; a holder keeps its copy across a re-read.
TEST(ElementRecords, SharedReadFollowsTheRevision) {
  // One line gives a list of one record. A second call with no change must return the same shared
  // pointer.
  PlanModel model;
  model.draw_elements.push_back(make_line_element({0, 0}, {1, 1}));
  const auto first = shared_element_records(model);
  EXPECT_EQ(shared_element_records(model), first);
  // The circle is appended with push_back, then touch_appended raises the revision, so the next
  // call builds a new list of two.
  model.draw_elements.push_back(make_circle_element({0, 0}, 1));
  model.touch_appended(ModelList::draw_elements);
  const auto second = shared_element_records(model);
  EXPECT_NE(second, first);
  ASSERT_EQ(second->records.size(), 2u);
  EXPECT_EQ(second->records[1].kind, ElementKind::circle);
  // The holder of the first list still sees one record: the re-read made a new list and left the
  // shared one unchanged.
  EXPECT_EQ(first->records.size(), 1u);

  // A change in the middle keeps the storage, the size and both ends: the
  // revision alone tells.
  model.draw_elements.push_back(make_line_element({5, 5}, {6, 6}));
  model.touch_appended(ModelList::draw_elements);
  ASSERT_EQ(shared_element_records(model)->records.size(), 3u);
  // The handle at index 1 is replaced in place, and touch then marks the list as changed, so index
  // 1 is read again as text.
  model.draw_elements.handles()[1] = std::make_shared<DrawElement>(make_text_element({1, 1}, "t", 0));
  model.touch(ModelList::draw_elements);
  EXPECT_EQ(shared_element_records(model)->records[1].kind, ElementKind::text);

  // Another model is never served the first one's records.
  PlanModel other;
  // The second model holds a text element, while the first model's list starts with a line.
  other.draw_elements.push_back(make_text_element({0, 0}, "x", 0));
  const auto theirs = shared_element_records(other);
  ASSERT_EQ(theirs->records.size(), 1u);
  // Compared by pointer: the record holds the very shared handle that the other model stores at
  // index 0.
  EXPECT_EQ(theirs->records[0].element, other.draw_elements.shared(0));
}
