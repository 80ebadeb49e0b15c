/*
 * Checks the draw-element helpers and their undoable commands. Data tests feed parsed JSON into
 * is_filled_polyline, the builders, rectangle_corners, stairs_step_count and the element readers,
 * and pin the exact JSON the builders write. Command tests run DeleteDrawElementsCommand and
 * CreateDrawElementCommand through CommandHistory. They compare element addresses to show that
 * undo and redo move the same objects, and that a creation whose refresh throws leaves model and
 * history untouched. corner_point_names is checked against lists of existing point names.
 */
#include "cad_tools/draw_elements.h"

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>

#include "core/command_history.h"

using namespace karvel;

namespace {

// Lets each case give its data as a raw JSON string.
DrawElement parsed(const char* type, const char* data) {
  return DrawElement(QString::fromLatin1(type), parse_json_text(data));
}

// Element addresses in list order; comparing them proves identity, not merely equal contents.
std::vector<const DrawElement*> addresses(const PlanModel& m) {
  std::vector<const DrawElement*> out;
  for (const DrawElement& e : m.draw_elements) out.push_back(&e);
  return out;
}

}  // namespace

TEST(DrawElementData, FillRule) {
  struct Case {
    const char* what;
    const char* data;
    bool filled;
  };
  // An unflagged ring is filled only when it has exactly five vertices whose ends meet within
  // about a micrometre: 0.9 µm closes, 2 µm does not. is_polygon fills from four vertices, but
  // three are too few. An is_regular_polyline flag stops filling, while a hatching key, even an
  // empty one, does not. Text coordinates, or points that are no list, give false.
  const Case cases[] = {
      {"five closed vertices without a flag", R"({"points": [[0,0],[1,0],[1,1],[0,1],[0,0]]})", true},
      {"the same ring drawn with the polyline tool",
       R"({"points": [[0,0],[1,0],[1,1],[0,1],[0,0]], "is_regular_polyline": true})", false},
      {"polygon of four vertices", R"({"points": [[0,0],[1,0],[1,1],[0,0]], "is_polygon": true})", true},
      {"stairs with empty hatching", R"({"points": [[0,0],[1,0],[1,1],[0,1],[0,0]], "hatching": []})", true},
      {"six closed vertices without a flag", R"({"points": [[0,0],[1,0],[2,0],[1,1],[0,1],[0,0]]})", false},
      {"closed within a micrometre", R"({"points": [[0,0],[1,0],[1,1],[0,1],[0.0000009,0]]})", true},
      {"open by two micrometres", R"({"points": [[0,0],[1,0],[1,1],[0,1],[0.000002,0]]})", false},
      {"a polygon of three vertices is too short", R"({"points": [[0,0],[1,0],[0,0]], "is_polygon": true})", false},
      {"texts for numbers", R"({"points": [["0",0],[1,0],[1,1],[0,1],["0",0]]})", false},
      {"points not a list", R"({"points": 7, "is_polygon": true})", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(is_filled_polyline(parsed("polyline", c.data)), c.filled);
  }
  // Hidden elements and non-polyline types are never filled, whatever their points.
  DrawElement hidden = parsed("polyline", cases[0].data);
  hidden.draw = false;
  EXPECT_FALSE(is_filled_polyline(hidden));
  EXPECT_FALSE(is_filled_polyline(parsed("line", cases[0].data)));
}

TEST(DrawElementData, Builders) {
  // The builder closes the ring by repeating the first vertex, so three given vertices become four
  // stored points. It also sets is_polygon and writes layer Draw and draw true.
  const DrawElement polygon = make_polygon_element({{0, 0}, {4, 0}, {4, 3}});
  EXPECT_EQ(polygon.to_dict(), parse_json_text(R"({"element_type": "polyline",
      "data": {"points": [[0.0,0.0],[4.0,0.0],[4.0,3.0],[0.0,0.0]], "is_polygon": true}, "layer": "Draw",
      "draw": true})"));
  EXPECT_TRUE(is_filled_polyline(polygon));
  // These five points end in a doubled closing vertex. They are stored as given, and the result is
  // not filled, unlike an unflagged five-vertex ring.
  const DrawElement polyline = make_polyline_element({{0, 0}, {4, 0}, {4, 3}, {0, 0}, {0, 0}});
  EXPECT_FALSE(is_filled_polyline(polyline));
  EXPECT_EQ(polyline.data["points"].size(), 5u);  // repeats kept

  // A -> B runs east: its right is south. C lies beside B, D beside A.
  const auto right = rectangle_corners({0, 0}, {10, 0}, 2.0, true);
  ASSERT_TRUE(right);
  EXPECT_EQ(right->c, (Vec2{10, -2}));
  EXPECT_EQ(right->d, (Vec2{0, -2}));
  const auto left = rectangle_corners({0, 0}, {10, 0}, 2.0, false);
  EXPECT_EQ(left->c, (Vec2{10, 2}));
  EXPECT_EQ(left->d, (Vec2{0, 2}));
  // The rectangle stores A, B, C, D and A again with no flag, which the five-vertex rule fills.
  const DrawElement rect = make_rectangle_element(*right);
  EXPECT_EQ(rect.data, parse_json_text(R"({"points": [[0.0,0.0],[10.0,0.0],[10.0,-2.0],[0.0,-2.0],[0.0,0.0]]})"));
  EXPECT_TRUE(is_filled_polyline(rect));
  // Corners are refused for a zero-length side, a side only 1e-10 long, and a width that is not a
  // number.
  EXPECT_FALSE(rectangle_corners({5, 5}, {5, 5}, 2.0, true));
  EXPECT_FALSE(rectangle_corners({5, 5}, {5 + 1e-10, 5}, 2.0, true));
  EXPECT_FALSE(rectangle_corners({0, 0}, {10, 0}, std::nan(""), true));
}

TEST(DrawElementData, StairsSteps) {
  struct Case {
    const char* what;
    double length, step;
    long steps;
  };
  // The count is side over step rounded down, with a small tolerance: 10/0.3 = 33.3 gives 33 and
  // 3.0/0.4 = 7.5 gives 7. 0.6/0.2 and (1001.0 - 1000.1)/0.3 land a hair under 3 in floating point
  // and still give 3. A step longer than the side, a zero or negative step and a NaN length give
  // 0.
  const Case cases[] = {
      {"10 m at 0.3", 10.0, 0.3, 33},
      {"a whole number of steps keeps its last step", 0.6, 0.2, 3},
      {"far coordinates measure a hair short", 1001.0 - 1000.1, 0.3, 3},
      {"step longer than the side", 0.15, 0.2, 0},
      {"3.0 at 0.4", 3.0, 0.4, 7},
      {"zero step", 3.0, 0.0, 0},
      {"negative step", 3.0, -0.5, 0},
      {"not a number", std::nan(""), 0.3, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(stairs_step_count(c.length, c.step), c.steps);
  }

  // A 0.9 m side at large coordinates, the case whose measured length falls a hair short, still
  // yields 3 steps at 0.3.
  const auto r = rectangle_corners({1000.1, 2000.0}, {1001.0, 2000.0}, 0.5, false);
  const DrawElement stairs = make_stairs_element(*r, 0.3);
  const Json& hatching = stairs.data["hatching"];
  ASSERT_EQ(hatching.size(), 4u);  // 3 steps, 4 rungs, the outer two on the short sides
  // The first rung joins A to D and the last joins B to C, so the rungs span the whole rectangle.
  EXPECT_EQ(element_pair(hatching[0][0]), r->a);
  EXPECT_EQ(element_pair(hatching[0][1]), r->d);
  EXPECT_EQ(element_pair(hatching[3][0]), r->b);
  EXPECT_EQ(element_pair(hatching[3][1]), r->c);
  EXPECT_TRUE(is_filled_polyline(stairs));

  const auto narrow = rectangle_corners({0, 0}, {0.1, 0}, 0.5, false);
  // 0.1 m at a 0.2 step gives no step and therefore no rung at all, not even the two outer ones.
  const DrawElement none = make_stairs_element(*narrow, 0.2);
  ASSERT_TRUE(none.data.contains("hatching"));  // present and empty
  EXPECT_TRUE(none.data["hatching"].empty());
}

// Undo of a deletion appends at the end; the very objects come back, so a
// selection held across the undo still points at live elements.
TEST(DrawElementCommands, DeleteAndUndoKeepIdentity) {
  PlanModel m;
  // Six vertical lines at east 0 to 5; before holds them as indices 0 to 5.
  for (int i = 0; i < 6; ++i) m.draw_elements.push_back(make_line_element({double(i), 0}, {double(i), 1}));
  const std::vector<const DrawElement*> before = addresses(m);
  // Picked out of order and with index 4 twice; the duplicate must be deleted, and later restored,
  // only once.
  std::vector<DrawElementPtr> picked = {m.draw_elements.shared(4), m.draw_elements.shared(1), m.draw_elements.shared(3),
                                        m.draw_elements.shared(4)};
  CommandHistory history;
  const auto rev = m.revision(ModelList::draw_elements);
  ASSERT_TRUE(history.execute_command(std::make_unique<DeleteDrawElementsCommand>(m, picked)));
  EXPECT_EQ(addresses(m), (std::vector<const DrawElement*>{before[0], before[2], before[5]}));
  // The draw-element revision rises and the project is marked changed.
  EXPECT_GT(m.revision(ModelList::draw_elements), rev);
  EXPECT_TRUE(m.project_dirty);

  // Undo appends the deleted objects in pick order 4, 1, 3 instead of returning them to their old
  // indices.
  history.undo_last_action();
  EXPECT_EQ(addresses(m),
            (std::vector<const DrawElement*>{before[0], before[2], before[5], before[4], before[1], before[3]}));
  history.redo_last_action();
  EXPECT_EQ(addresses(m), (std::vector<const DrawElement*>{before[0], before[2], before[5]}));

  // An element that left the list another way is not appended by the undo twice.
  history.undo_last_action();
  // Erasing the first handle directly leaves five elements. The command then deletes before[2],
  // and undoing it twice must append it only once, giving five again.
  m.draw_elements.handles().erase(m.draw_elements.handles().begin());
  DeleteDrawElementsCommand again(m, {m.draw_elements.shared(0)});
  again.execute();
  again.undo();
  again.undo();
  EXPECT_EQ(m.draw_elements.size(), 5u);
}

TEST(DrawElementCommands, CreateUndoTakesThatElement) {
  PlanModel m;
  m.draw_elements.push_back(make_line_element({0, 0}, {1, 1}));
  CommandHistory history;
  ASSERT_TRUE(history.execute_command(std::make_unique<CreateDrawElementCommand>(
      m, make_circle_element({5, 5}, 2.0), RowName{"draw.circle_center_radius"})));
  // The circle's address, kept to check that redo brings back this same object.
  auto* created = &m.draw_elements[1];
  m.draw_elements.push_back(make_line_element({2, 2}, {3, 3}));  // another element after it
  // A line appended after the circle forces undo to find the circle by identity rather than taking
  // the last element.
  const auto appended = m.reshaped_revision(ModelList::draw_elements);
  history.undo_last_action();
  ASSERT_EQ(m.draw_elements.size(), 2u);
  EXPECT_EQ(m.draw_elements[0].element_type, "line");
  EXPECT_EQ(m.draw_elements[1].element_type, "line");
  // Removing from the middle of the list raises the reshaped revision.
  EXPECT_GT(m.reshaped_revision(ModelList::draw_elements), appended);
  history.redo_last_action();
  EXPECT_EQ(&m.draw_elements[2], created);  // the same object, appended at the end
}

// A creation whose repaint request fails is not recorded, so it leaves the
// list and the changed flag as they were.
TEST(DrawElementCommands, AFailedCreationLeavesNoElement) {
  PlanModel m;
  m.draw_elements.push_back(make_line_element({0, 0}, {1, 1}));
  // The refresh callback throws during execute, so execute_command must report failure.
  m.on_refresh_requested = [] { throw std::runtime_error("repaint failed"); };
  CommandHistory history;
  EXPECT_FALSE(history.execute_command(std::make_unique<CreateDrawElementCommand>(
      m, make_circle_element({5, 5}, 2.0), RowName{"draw.circle_center_radius"})));
  ASSERT_EQ(m.draw_elements.size(), 1u);
  EXPECT_EQ(m.draw_elements[0].element_type, "line");
  EXPECT_FALSE(m.project_dirty);
  EXPECT_TRUE(history.undo_stack.empty());
}

TEST(DrawElementData, Readers) {
  // A pair is read from a two-number list or an east/north map as (east, north). Text numbers,
  // NaN, a one-element list, a scalar or a missing key give no value. element_number takes only
  // finite numbers, element_text gives an empty string for non-text, and element_flag gives false
  // for non-booleans.
  const Json d = parse_json_text(
      R"({"a": [1, 2], "b": {"east": 3, "north": 4}, "c": ["1", 2], "d": [NaN, 1], "e": [5], "n": 2.5, "s": "2.5",
          "inf": Infinity, "t": "text", "f": true})");
  EXPECT_EQ(element_pair(d, "a"), (Vec2{1, 2}));
  EXPECT_EQ(element_pair(d, "b"), (Vec2{3, 4}));
  for (const char* bad : {"c", "d", "e", "n", "missing"}) EXPECT_FALSE(element_pair(d, bad)) << bad;
  EXPECT_EQ(element_number(d, "n"), 2.5);
  for (const char* bad : {"s", "inf", "a", "missing"}) EXPECT_FALSE(element_number(d, bad)) << bad;
  EXPECT_EQ(element_text(d, "t"), "text");
  EXPECT_EQ(element_text(d, "n"), "");
  EXPECT_TRUE(element_flag(d, "f"));
  EXPECT_FALSE(element_flag(d, "n"));
  EXPECT_FALSE(element_pair(parse_json_text("[1, 2]"), "a"));  // data that is no map
}

TEST(DrawElementData, CornerPointNames) {
  struct Case {
    const char* what;
    std::vector<const char*> names;
    const char* first;
    const char* second;
  };
  // The two lowest free names of the form P plus a number are returned: with P1 and P3 taken they
  // are P2 and P4, and with P1, P2, P3 and P5 taken they are P4 and P6. Names such as 1, p1, " P1"
  // and P01 do not occupy P1.
  const Case cases[] = {
      {"no points", {}, "P1", "P2"},
      {"1, P1 and P3", {"1", "P1", "P3"}, "P2", "P4"},
      {"names compare exactly", {"p1", " P1", "P01"}, "P1", "P2"},
      {"a run of names", {"P2", "P1", "P3", "P5"}, "P4", "P6"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PlanModel m;
    for (const char* name : c.names) m.points.push_back(m.new_point(QString::fromUtf8(name), 0, 0, 0, QString()));
    const auto [first, second] = corner_point_names(m);
    EXPECT_EQ(first, QString::fromUtf8(c.first));
    EXPECT_EQ(second, QString::fromUtf8(c.second));
  }
}
