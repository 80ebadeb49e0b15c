/*
 * Checks the annotation tools that turn picked points and chosen elements into drawing elements.
 * These cover coordinate texts and leaders, chainage labels, stationing of lines and polylines,
 * height marks and water-edge marks, plus the picker and the nearest-point index. Elements are
 * DrawElement values with a type string and JSON data, so the local helpers read texts, numbers
 * and coordinate pairs back out of that data for comparison. Sizes scale with k, the drawing scale
 * over 1000, so a 1:2000 plan doubles every offset. The last two tests run the creation command on
 * a PlanModel to check that adding, failing and undoing leave the model whole.
 */
#include "cad_tools/annotations.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <stdexcept>

#include "cad_tools/draw_elements.h"
#include "cad_tools/element_picker.h"
#include "core/command_history.h"

using namespace karvel;

namespace {

// Tolerance for values that are exact in decimal but not in binary.
constexpr double kEps = 1e-9;

QString text_of(const DrawElement& e) {
  return element_text(e.data, "text");
}

// A missing or unreadable pair is reported as a failure that names the key. NaN is then returned,
// so any later comparison also fails instead of passing on a zero.
Vec2 pair_of(const DrawElement& e, const char* key) {
  const auto p = element_pair(e.data, key);
  EXPECT_TRUE(p) << key;
  return p.value_or(Vec2{NAN, NAN});
}

// The labels of the stationing texts, in command order.
std::vector<QString> labels(const std::vector<DrawElement>& elements) {
  std::vector<QString> out;
  for (const DrawElement& e : elements)
    if (e.element_type == QLatin1String("stationing_text")) out.push_back(text_of(e));
  return out;
}

// Returns the first stationing text with this label, or nullptr; callers assert on the result
// before using it.
const DrawElement* text_labelled(const std::vector<DrawElement>& elements, const QString& label) {
  for (const DrawElement& e : elements)
    if (e.element_type == QLatin1String("stationing_text") && text_of(e) == label) return &e;
  return nullptr;
}

// The tick that belongs to a station point.
const DrawElement* tick_at(const std::vector<DrawElement>& elements, Vec2 at) {
  // A tick matches when its station_point lies within 1e-6 of the point, which absorbs rounding in
  // computed positions such as 150 - 50·√0.5.
  for (const DrawElement& e : elements)
    if (e.element_type == QLatin1String("stationing_mark") &&
        std::hypot(pair_of(e, "station_point").x - at.x, pair_of(e, "station_point").y - at.y) < 1e-6)
      return &e;
  return nullptr;
}

// Builds the expected labels from UTF-8 literals, so the Cyrillic text compares as QString.
std::vector<QString> q(std::initializer_list<const char*> texts) {
  std::vector<QString> out;
  for (const char* t : texts) out.push_back(QString::fromUtf8(t));
  return out;
}

}  // namespace

// Values that only sit near a half, such as -3.125001, round as usual to -3.13. Large values such
// as 5432109.994 keep exactly two decimals.
TEST(Annotations, CoordinatesHaveTwoDecimals) {
  const struct {
    double value;
    const char* text;
  } cases[] = {{12.256, "12.26"},
               {7.5, "7.50"},
               {5432109.994, "5432109.99"},
               {0.0, "0.00"},
               {-3.125001, "-3.13"},
               // exact binary halves round to the even digit
               {1234.125, "1234.12"},
               {1234.375, "1234.38"},
               {-0.625, "-0.62"}};
  for (const auto& c : cases) EXPECT_EQ(two_decimals(c.value), QString::fromUtf8(c.text)) << c.value;
}

TEST(Annotations, CrossAndLeaderElements) {
  for (const double k : {0.5, 1.0, 2.0}) {
    // For each k, the north text stands at the point offset by (k, k) and is unrotated. The east
    // text is turned 90° and stands directly below it, 2·k lower. The north text shows the second
    // coordinate (200.26) and the east text the first (100.50).
    const auto [north, east] = coord_cross_elements({100.5, 200.256}, k);
    EXPECT_EQ(text_of(north), QStringLiteral("200.26"));
    EXPECT_EQ(text_of(east), QStringLiteral("100.50"));
    EXPECT_EQ(element_number(north.data, "rotation"), 0.0);
    EXPECT_EQ(element_number(east.data, "rotation"), 90.0);
    const Vec2 n = pair_of(north, "position"), e = pair_of(east, "position");
    EXPECT_NEAR(n.x, 100.5 + k, kEps) << k;
    EXPECT_NEAR(n.y, 200.256 + k, kEps) << k;
    // What the picker pairs: the same east, 2·k apart in north.
    EXPECT_NEAR(e.x, n.x, kEps);
    EXPECT_NEAR(n.y - e.y, 2.0 * k, kEps);
  }
  // The leader labels X with the second coordinate and Y with the first, both to two decimals, and
  // keeps the anchor point and the text position as given.
  const DrawElement leader = coord_leader_element({10.5, 20.256}, {15.0, 25.0});
  EXPECT_EQ(leader.element_type, QStringLiteral("coord_leader"));
  EXPECT_EQ(element_text(leader.data, "north_text"), QStringLiteral("X= 20.26"));
  EXPECT_EQ(element_text(leader.data, "east_text"), QStringLiteral("Y= 10.50"));
  EXPECT_EQ(pair_of(leader, "point"), (Vec2{10.5, 20.256}));
  EXPECT_EQ(pair_of(leader, "text_position"), (Vec2{15.0, 25.0}));
}

// Labels split the rounded chainage into whole hundreds and the remaining metres. 347.25 gives ПК
// 3+47.25, and 307.25 pads the remainder to 07.25. An exact multiple of 100 drops the remainder,
// as 300 gives ПК 3.
TEST(Annotations, ChainageLabels) {
  const struct {
    double chainage;
    const char* label;
  } cases[] = {
      {0.0, "ПК 0"},
      {40.0, "ПК 0+40.00"},
      {250.0, "ПК 2+50.00"},
      {300.0, "ПК 3"},
      {347.25, "ПК 3+47.25"},
      {307.25, "ПК 3+07.25"},
      {230.5, "ПК 2+30.50"},
      {1200.009, "ПК 12+00.01"},
      // Rounded to centimetres before the split: never "+100.00" or "+00.00".
      {399.996, "ПК 4"},
      {300.003, "ПК 3"},
      {400.004, "ПК 4"},
  };
  for (const auto& c : cases) EXPECT_EQ(chainage_label(c.chainage), QString::fromUtf8(c.label)) << c.chainage;
}

TEST(Annotations, StationingVerticesOfTheChosenElement) {
  // A line gives its two ends, read from p1/p2 or start/end and mixed when one key is missing. A
  // polyline keeps only readable two-number vertices and needs at least two. A circle, or data
  // that is not an object, gives no value.
  const struct {
    const char* what;
    const char* type;
    const char* data;
    std::vector<Vec2> want;  // empty: not stationed
  } cases[] = {
      {"line", "line", R"({"p1": [0, 0], "p2": [10, 5]})", {{0, 0}, {10, 5}}},
      {"line of start and end", "line", R"({"start": [1, 2], "end": [3, 4]})", {{1, 2}, {3, 4}}},
      {"a missing end falls back", "line", R"({"p1": [1, 2], "end": [3, 4]})", {{1, 2}, {3, 4}}},
      {"no type counts as a line", "", R"({"p1": [1, 2], "p2": [3, 4]})", {{1, 2}, {3, 4}}},
      {"unreadable end", "line", R"({"p1": [1, "x"], "p2": [3, 4]})", {}},
      {"polyline skips unreadable vertices",
       "polyline",
       R"({"points": [[0, 0], [1], "x", [5, 5], [null, 1], [9, 0]]})",
       {{0, 0}, {5, 5}, {9, 0}}},
      {"polyline of one usable vertex", "polyline", R"({"points": [[0, 0], [1]]})", {}},
      {"circle", "circle", R"({"center": [0, 0], "radius": 5})", {}},
      {"data not a map", "polyline", R"([[0, 0], [1, 1]])", {}},
  };
  for (const auto& c : cases) {
    // An empty type string is passed on as is; the expected result shows it is treated as a line.
    const DrawElement e(QString::fromLatin1(c.type), parse_json_text(c.data));
    const auto got = stationing_vertices(e);
    // An empty expected list means no stationing at all, so the optional must be empty rather than
    // hold an empty vector.
    if (c.want.empty())
      EXPECT_FALSE(got) << c.what;
    else
      EXPECT_EQ(got.value_or(std::vector<Vec2>{}), c.want) << c.what;
  }
}

TEST(Stationing, StationsVertexLabelsAndInnerChainages) {
  // Each case gives the vertices, the end to start from, the expected texts in order, and the
  // total element count at k = 1. For 250 m there are station texts at 0, 100, 200 and 250, each
  // with a tick, which makes 8 elements. The two end-vertex labels bring the count to 10. An end
  // that falls on a full hundred, as at 300 m, gets no extra station.
  const struct {
    const char* what;
    std::vector<Vec2> vertices;
    Vec2 start;
    std::vector<QString> labels;
    std::size_t elements;
  } cases[] = {
      {"250 m from the first end",
       {{0, 0}, {250, 0}},
       {0, 0},
       q({"ПК 0", "ПК 1", "ПК 2", "ПК 2+50.00", "Т.1", "Т.2"}),
       10},
      {"250 m from the other end",
       {{0, 0}, {250, 0}},
       {250, 0},
       q({"ПК 0", "ПК 1", "ПК 2", "ПК 2+50.00", "Т.1", "Т.2"}),
       10},
      {"exactly 300 m: no second station at the end",
       {{0, 0}, {0, 300}},
       {0, 0},
       q({"ПК 0", "ПК 1", "ПК 2", "ПК 3", "Т.1", "Т.2"}),
       10},
      {"40 m", {{0, 0}, {40, 0}}, {0, 0}, q({"ПК 0", "ПК 0+40.00", "Т.1", "Т.2"}), 6},
      {"399.996 m ends at ПК 4",
       {{0, 0}, {399.996, 0}},
       {0, 0},
       q({"ПК 0", "ПК 1", "ПК 2", "ПК 3", "ПК 4", "Т.1", "Т.2"}),
       12},
      {"300.003 m ends at ПК 3", {{0, 0}, {300.003, 0}}, {0, 0}, q({"ПК 0", "ПК 1", "ПК 2", "ПК 3", "Т.1", "Т.2"}), 10},
      {"400.004 m has one ПК 4",
       {{0, 0}, {400.004, 0}},
       {0, 0},
       q({"ПК 0", "ПК 1", "ПК 2", "ПК 3", "ПК 4", "Т.1", "Т.2"}),
       12},
      // Inner vertices at 200.05 m (0.05 m from ПК 2: no text of its own) and 230.50 m.
      {"inner vertices",
       {{0, 0}, {200.05, 0}, {200.05, 30.45}, {200.05, 99.95}},
       {0, 0},
       q({"ПК 0", "ПК 1", "ПК 2", "ПК 3", "Т.1", "Уг.2", "Уг.3", "Т.4", "ПК 2+30.50"}),
       14},
      // A line that doubles back: the inner vertex at 150 m is its own chainage,
      // not the 50 m of the first segment it projects onto.
      {"doubling back",
       {{0, 0}, {150, 0}, {100, 0}},
       {0, 0},
       q({"ПК 0", "ПК 1", "ПК 2", "Т.1", "Уг.2", "Т.3", "ПК 1+50.00"}),
       11},
      {"zero-length segments",
       {{0, 0}, {0, 0}, {120, 0}, {120, 0}},
       {0, 0},
       q({"ПК 0", "ПК 1", "ПК 1+20.00", "Т.1", "Уг.2", "Уг.3", "Т.4"}),
       10},
      {"a point, no length", {{5, 5}, {5, 5}}, {5, 5}, q({"ПК 0", "Т.1", "Т.2"}), 4},
  };
  for (const auto& c : cases) {
    // k = 1 throughout; only the count and order of the stationing texts are checked here.
    const std::vector<DrawElement> got = stationing_elements(c.vertices, c.start, 1.0);
    EXPECT_EQ(labels(got), c.labels) << c.what;
    EXPECT_EQ(got.size(), c.elements) << c.what;
  }
}

TEST(Stationing, PlacesTextsAndTicksBesideTheLine) {
  // 250 m due east stationed from the west end at 1:2000 (k = 2).
  const double k = 2.0;
  // At k = 2, station texts stand 1.5·k = 3 m right of the direction of travel, and the font size
  // is 3·k = 6.
  std::vector<DrawElement> got = stationing_elements({{0, 0}, {250, 0}}, {0, 0}, k);
  ASSERT_EQ(got.size(), 10u);
  // Station texts right of the travel (south), turned 90° on screen; ticks
  // 0.5·k each side across the line.
  const DrawElement& first = got[2];
  EXPECT_EQ(text_of(first), QStringLiteral("ПК 1"));
  EXPECT_NEAR(pair_of(first, "position").x, 100.0, kEps);
  EXPECT_NEAR(pair_of(first, "position").y, -1.5 * k, kEps);
  EXPECT_NEAR(*element_number(first.data, "rotation"), 90.0, kEps);
  EXPECT_NEAR(*element_number(first.data, "font_size"), 3.0 * k, kEps);
  EXPECT_EQ(pair_of(first, "station_point"), (Vec2{100, 0}));
  const DrawElement& tick = got[3];
  EXPECT_EQ(tick.element_type, QStringLiteral("stationing_mark"));
  EXPECT_NEAR(pair_of(tick, "start").y, 0.5 * k, kEps);
  EXPECT_NEAR(pair_of(tick, "end").y, -0.5 * k, kEps);
  // Vertex labels on the other side, ending 1.5·k before the line.
  const DrawElement& t1 = got[8];
  EXPECT_EQ(text_of(t1), QStringLiteral("Т.1"));
  // The vertex label's width is three characters at 0.6 of its 3·k font height: 3 × 0.6 × 6 =
  // 10.8. Its position is therefore 3 + 10.8 = 13.8 north of the line.
  const double w = 3 * 0.6 * 3.0 * k;
  EXPECT_NEAR(pair_of(t1, "position").y, 1.5 * k + w, kEps);
  EXPECT_NEAR(*element_number(t1.data, "rotation"), 90.0, kEps);

  // From the east end: ПК 0 and Т.1 stand at the east end, texts north of the line.
  got = stationing_elements({{0, 0}, {250, 0}}, {250, 0}, 1.0);
  EXPECT_EQ(pair_of(got[0], "station_point"), (Vec2{250, 0}));
  EXPECT_NEAR(pair_of(got[0], "position").y, 1.5, kEps);
  EXPECT_EQ(pair_of(got[8], "station_point"), (Vec2{250, 0}));
  EXPECT_EQ(pair_of(got[9], "station_point"), (Vec2{0, 0}));
  EXPECT_NEAR(*element_number(got[0].data, "rotation"), -90.0, kEps);
}

// Past a 135° turn, the tick must follow the second segment. A zero dot product with that
// segment's direction (-s, s) shows the tick is square to it, and the label stays 1.5 m from the
// station point.
TEST(Stationing, TicksPastASharpTurnStandAcrossTheirOwnSegment) {
  // East 150 m, then back north-west at 135°: ПК 2 lies 50 m along the second
  // segment, above the first one.
  const double s = std::sqrt(0.5);
  // With s = √0.5 the second segment is 100 m long, so the line is 250 m and ПК 2 falls 50 m along
  // the second segment.
  const std::vector<DrawElement> got = stationing_elements({{0, 0}, {150, 0}, {150 - 100 * s, 100 * s}}, {0, 0}, 1.0);
  const Vec2 station{150 - 50 * s, 50 * s};
  const DrawElement* tick = tick_at(got, station);
  ASSERT_TRUE(tick);
  const Vec2 a = pair_of(*tick, "start"), b = pair_of(*tick, "end");
  // Across the segment it lies on: perpendicular to (-s, s).
  EXPECT_NEAR((b.x - a.x) * -s + (b.y - a.y) * s, 0.0, 1e-9);
  const DrawElement* label = text_labelled(got, QStringLiteral("ПК 2"));
  ASSERT_TRUE(label);
  EXPECT_NEAR(std::hypot(pair_of(*label, "position").x - station.x, pair_of(*label, "position").y - station.y), 1.5,
              1e-9);
}

TEST(Stationing, RefusesALineNoSurveyHas) {
  // A 2e8 m line and one with coordinates near the largest double are both expected to throw
  // std::length_error.
  EXPECT_THROW(stationing_elements({{0, 0}, {2e8, 0}}, {0, 0}, 1.0), std::length_error);
  EXPECT_THROW(stationing_elements({{0, 0}, {1e308, 1e308}}, {0, 0}, 1.0), std::length_error);
}

TEST(Annotations, HeightMarks) {
  // Texts are trimmed of blanks and tabs. At k = 1 the floor mark's triangle has a 1.2 side and
  // its text starts 1.1 to the right. The slope mark at k = 0.5 has a circle radius of 0.2 and its
  // text at 0.45.
  const DrawElement floor = floor_height_element({10, 20}, QStringLiteral("  +1.25 \t"), 90.0, 1.0);
  EXPECT_EQ(floor.element_type, QStringLiteral("floor_height_mark"));
  EXPECT_EQ(text_of(floor), QStringLiteral("+1.25"));
  EXPECT_EQ(element_number(floor.data, "rotation"), 90.0);
  EXPECT_NEAR(*element_number(floor.data, "triangle_side"), 1.2, kEps);
  const Json& tri = floor.data["triangle_local_vertices"];
  ASSERT_EQ(tri.size(), 3u);
  // The triangle height is 1.2·√3/2 ≈ 1.0392, with the apex at −h/3 and the base at +2h/3 around
  // the insertion point.
  EXPECT_NEAR(element_pair(tri[0])->y, -0.34641016, 1e-8);  // apex below the insertion point
  EXPECT_NEAR(element_pair(tri[1])->y, 0.69282032, 1e-8);   // base above it
  EXPECT_NEAR(element_pair(tri[2])->x - element_pair(tri[1])->x, 1.2, kEps);
  EXPECT_NEAR(pair_of(floor, "text_local_position").x, 1.1, kEps);

  const DrawElement slope = slope_height_element({10, 20}, QStringLiteral(" 2.5 "), -90.0, 0.5);
  EXPECT_EQ(slope.element_type, QStringLiteral("slope_height_mark"));
  EXPECT_EQ(text_of(slope), QStringLiteral("2.5"));
  EXPECT_NEAR(*element_number(slope.data, "circle_radius"), 0.2, kEps);
  EXPECT_NEAR(pair_of(slope, "text_local_position").x, 0.45, kEps);
  EXPECT_EQ(pair_of(slope, "position"), (Vec2{10, 20}));
}

TEST(WaterEdge, Layout) {
  // Each character is 0.6 of a 1.8·k text height wide, so 6 characters give 6.48 and 10 give 10.80
  // at 1:1000. The line is as long as the longer text, or 0.45 when both are empty. The shorter
  // text is centred over the spare length: 1.6 + (10.80 − 6.48)/2 = 3.76. A character beyond the
  // basic plane counts as one, giving 1.08.
  const FontRatios r{0.78, 0.22};
  struct Case {
    const char* what;
    const char* top;
    const char* bottom;
    double scale;
    double top_width, bottom_width, line, top_x, bottom_x;
  };
  // Positions relative to the centre; the line starts r + g = 1.6·k right of it.
  const Case cases[] = {
      {"worked example", "101.25", "12.05.2024", 1000, 6.48, 10.80, 10.80, 1.6 + 2.16, 1.6},
      {"bottom longer: top centred", "1", "12.05", 1000, 1.08, 5.40, 5.40, 1.6 + 2.16, 1.6},
      // An empty text is centred like any other: by half the spare length.
      {"empty texts", "", "", 1000, 0, 0, 0.45, 1.825, 1.825},
      {"blanks are no text", "   ", "\t", 1000, 0, 0, 0.45, 1.825, 1.825},
      {"one character each", "1", "2", 1000, 1.08, 1.08, 1.08, 1.6, 1.6},
      {"a character beyond the basic plane counts once", "\xF0\x9D\x9F\x99", "", 1000, 1.08, 0, 1.08, 1.6, 2.14},
      {"1:500 halves everything", "101.25", "12.05.2024", 500, 3.24, 5.40, 5.40, 0.8 + 1.08, 0.8},
      {"a scale not above 0 counts as 1:1000", "101.25", "12.05.2024", -5, 6.48, 10.80, 10.80, 3.76, 1.6},
  };
  for (const Case& c : cases) {
    const WaterEdgeGeometry g =
        compute_water_edge_layout({100, 50}, QString::fromUtf8(c.top), QString::fromUtf8(c.bottom), c.scale, r);
    // k follows the rule shown in the last case: a scale of 0 or below counts as 1:1000.
    const double k = c.scale > 0 ? c.scale / 1000 : 1.0;
    EXPECT_NEAR(g.top_text_width, c.top_width, 1e-9) << c.what;
    EXPECT_NEAR(g.bottom_text_width, c.bottom_width, 1e-9) << c.what;
    EXPECT_NEAR(g.line_length, c.line, 1e-9) << c.what;
    EXPECT_NEAR(g.line_start.x, 100 + 1.6 * k, 1e-9) << c.what;
    EXPECT_NEAR(g.line_end.x, 100 + 1.6 * k + c.line, 1e-9) << c.what;
    EXPECT_EQ(g.line_start.y, 50.0) << c.what;
    EXPECT_NEAR(g.top_text_pos.x, 100 + c.top_x, 1e-9) << c.what;
    EXPECT_NEAR(g.bottom_text_pos.x, 100 + c.bottom_x, 1e-9) << c.what;
    // Texts stand 0.5·k off the line. The top text is raised by the descent share of its height
    // and the bottom text lowered by the ascent share, using the given ratios.
    EXPECT_NEAR(g.top_text_pos.y, 50 + (0.5 + 1.8 * 0.22) * k, 1e-9) << c.what;
    EXPECT_NEAR(g.bottom_text_pos.y, 50 - (0.5 + 1.8 * 0.78) * k, 1e-9) << c.what;
    EXPECT_NEAR(g.circle_radius, 0.6 * k, 1e-12) << c.what;
    EXPECT_NEAR(g.text_height, 1.8 * k, 1e-12) << c.what;
  }
}

TEST(WaterEdge, LayoutOfStoredData) {
  const FontRatios r{0.8, 0.2};
  // A position may be a pair or an east/north map, where a missing north counts as 0. A number
  // such as 101.25 is taken as the six-character text. Without a readable position there is no
  // layout.
  const struct {
    const char* what;
    const char* data;
    bool has_layout;
    Vec2 center;
    double top_width;
  } cases[] = {
      {"pair", R"({"position": [3, 4], "top_text": "1", "bottom_text": "2"})", true, {3, 4}, 1.08},
      {"map with a missing north", R"({"position": {"east": 3}, "top_text": "ab"})", true, {3, 0}, 2.16},
      {"a number as text", R"({"position": [0, 0], "top_text": 101.25})", true, {0, 0}, 6.48},
      {"missing texts", R"({"position": [0, 0]})", true, {0, 0}, 0.0},
      {"no position", R"({"top_text": "1", "bottom_text": "2"})", false, {}, 0},
      {"position not readable", R"({"position": "here"})", false, {}, 0},
      {"empty map", R"({})", false, {}, 0},
  };
  for (const auto& c : cases) {
    const auto g = water_edge_layout_from_data(parse_json_text(c.data), 1000, r);
    ASSERT_EQ(g.has_value(), c.has_layout) << c.what;
    if (!g) continue;
    EXPECT_EQ(g->center, c.center) << c.what;
    EXPECT_NEAR(g->top_text_width, c.top_width, 1e-9) << c.what;
    // text_ascent is the 1.8 text height times the given ascent ratio of 0.8.
    EXPECT_NEAR(g->text_ascent, 1.8 * 0.8, 1e-12) << c.what;
  }
  // Creating a mark trims both texts.
  const DrawElement mark = water_edge_element({1, 2}, QStringLiteral(" 101.25 "), QStringLiteral(" 12.05.2024"));
  EXPECT_EQ(mark.element_type, QStringLiteral("water_edge_mark"));
  EXPECT_EQ(element_text(mark.data, "top_text"), QStringLiteral("101.25"));
  EXPECT_EQ(element_text(mark.data, "bottom_text"), QStringLiteral("12.05.2024"));
}

TEST(WaterEdge, FontRatiosStayInTheirRanges) {
  // The measured ratios are checked only against ranges, not exact values.
  const FontRatios r = measure_water_edge_font();
  EXPECT_GE(r.ascent, 0.1);
  EXPECT_LE(r.ascent, 0.95);
  EXPECT_GE(r.descent, 0.02);
  EXPECT_LE(r.descent, 0.5);
}

TEST(WaterEdge, PickerMeasuresTheLayout) {
  // 10 px per metre, world (0, 0) at screen (100, 500); mark at the origin, 1:1000.
  const PickView view{10.0, 0.0, 0.0, 100.0, 500.0};
  DrawElementList list;
  list.push_back(water_edge_element({0, 0}, QStringLiteral("101.25"), QStringLiteral("12.05.2024")));
  const FontRatios r{0.78, 0.22};
  const auto at = [&view](double e, double n) { return view.to_screen({e, n}); };
  const struct {
    const char* what;
    Vec2 click;
    bool hit;
  } cases[] = {
      {"on the ring", at(0.6, 0), true},
      {"on the line's far end", at(12.4, 0), true},
      {"inside the bottom text's box", at(8.0, -1.0), true},
      {"inside the top text's box", at(6.0, 1.5), true},
      {"just within 60 px of the box", at(12.4 + 5.9, -1.0), true},
      {"beyond 60 px of everything", at(12.4 + 6.5, -1.0), false},
      {"far below", at(5, -20), false},
  };
  for (const auto& c : cases) EXPECT_EQ(pick_draw_element(list, view, c.click, 1.0, r) != nullptr, c.hit) << c.what;
  // Without the face's ratios the mark is passed over.
  EXPECT_FALSE(pick_draw_element(list, view, at(0.6, 0), 1.0));
}

TEST(NearestIndex, AgreesWithAFullScanIncludingTies) {
  // A lattice with repeated positions and a few stray ones: many equal distances.
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> cell(0, 30);
  std::vector<Vec2> positions;
  for (int i = 0; i < 2000; ++i) positions.push_back({double(cell(rng)), double(cell(rng))});
  // The reference scan skips the NaN entry. The 1e300 entry's squared distance overflows to
  // infinity, so it can never fall within the radius.
  positions.push_back({NAN, 3.0});
  positions.push_back({1e300, -1e300});
  const NearestIndex index(positions);
  std::uniform_real_distribution<double> coord(-5.0, 35.0);
  for (int t = 0; t < 500; ++t) {
    // Every third query sits at x.5, midway between lattice columns, which forces equal distances.
    const Vec2 qv{t % 3 == 0 ? std::round(coord(rng)) + 0.5 : coord(rng), coord(rng)};
    const double radius = t % 2 ? 1.5 : 0.4;
    std::optional<std::size_t> want;
    double best = radius * radius;
    for (std::size_t i = 0; i < positions.size(); ++i) {
      if (!std::isfinite(positions[i].x)) continue;
      const double d2 =
          (positions[i].x - qv.x) * (positions[i].x - qv.x) + (positions[i].y - qv.y) * (positions[i].y - qv.y);
      // Strict less-than keeps the earlier index on a tie. The equality branch admits a point
      // exactly on the radius when nothing has been found yet.
      if (d2 < best || (d2 == best && !want)) {
        best = d2;
        want = i;
      }
    }
    EXPECT_EQ(index.nearest(qv, radius), want) << qv.x << " " << qv.y;
  }
  // (1, 0) is exactly 1 from both points with a radius of 1, so the rim counts and index 0 wins.
  // At 0.999 nothing is found, and an empty index finds nothing.
  EXPECT_EQ(NearestIndex({{0, 0}, {2, 0}}).nearest({1, 0}, 1.0), std::optional<std::size_t>(0));  // a tie at the rim
  EXPECT_FALSE(NearestIndex({{0, 0}}).nearest({1, 0}, 0.999));
  EXPECT_FALSE(NearestIndex().nearest({0, 0}, 1.0));
}

// A creation whose repaint request fails is not recorded, so it takes back
// every element it added and leaves the changed flag as it was.
TEST(Annotations, AFailedCreationLeavesNoElement) {
  PlanModel m;
  m.draw_elements.push_back(make_line_element({0, 0}, {1, 1}));
  // Every repaint request throws, so execute_command returns false. The model keeps its one line,
  // the project stays unchanged, and no undo entry is pushed.
  m.on_refresh_requested = [] { throw std::runtime_error("repaint failed"); };
  CommandHistory history;
  EXPECT_FALSE(history.execute_command(std::make_unique<CreateDrawElementsCommand>(
      m, stationing_elements({{0, 0}, {150, 0}}, {0, 0}, 1.0), RowName{"note.stationing"})));
  ASSERT_EQ(m.draw_elements.size(), 1u);
  EXPECT_EQ(m.draw_elements[0].element_type, "line");
  EXPECT_FALSE(m.project_dirty);
  EXPECT_TRUE(history.undo_stack.empty());
}

TEST(Annotations, OneCommandAddsAndRemovesItsElements) {
  PlanModel m;
  m.draw_elements.push_back(make_line_element({0, 0}, {1, 1}));
  // Stationing 150 m gives 8 elements: stations at 0, 100 and 150 with ticks, plus two vertex
  // labels. They are appended after the existing line.
  CreateDrawElementsCommand c(m, stationing_elements({{0, 0}, {150, 0}}, {0, 0}, 1.0), RowName{"note.stationing"});
  c.execute();
  ASSERT_EQ(m.draw_elements.size(), 1u + 8u);
  EXPECT_EQ(element_text(m.draw_elements[1].data, "text"), QStringLiteral("ПК 0"));
  m.draw_elements.push_back(make_line_element({2, 2}, {3, 3}));
  c.undo();
  ASSERT_EQ(m.draw_elements.size(), 2u);
  // The line added after execute survives undo at index 1, so undo removed the command's own
  // elements, not the last eight.
  EXPECT_EQ(element_pair(m.draw_elements[1].data, "p1"), (Vec2{2, 2}));
  c.execute();
  // Re-executing appends the same shared element objects again, now after the newer line.
  EXPECT_EQ(m.draw_elements.shared(2), c.elements.front());
  EXPECT_TRUE(m.project_dirty);
}
