/*
 * Drives ContourSmoothingTool through the window's canvas with simulated presses, cursor moves and
 * keys. Three left clicks pick A and B on one level and then the arc height H. The third click
 * applies the smoothing through the window's history, clears the picks and leaves the tool waiting
 * for the next stretch. Status texts, undo names and drawn overlay items are compared exactly. The
 * tests cover the menu check for contours, joining pieces, refusals, picks dropped after an undo,
 * and the preview.
 */
#include "contouring/ui/contour_smoothing_tool.h"

#include <gtest/gtest.h>

#include <QPainter>

#include "cad_tools_ui/recording_painter.h"
#include "cad_tools_ui/tool_fixture.h"
#include "contouring/ui/contouring_module.h"
#include "gui/command_registry.h"

namespace karvel::testing {
namespace {

// These strings are compared character for character with the tool's status line, so they must
// track its texts exactly.
const QString kStartPrompt = QStringLiteral("Укажите начало участка на горизонтали (1-я точка, ЛКМ). ПКМ — отмена.");
const QString kStartPicked =
    QStringLiteral("Начало участка выбрано. Укажите конец участка на горизонтали (2-я точка, ЛКМ). ПКМ — отмена.");
const QString kEndPicked = QStringLiteral("Участок выбран. Укажите высоту дуги (3-я точка, ЛКМ). ПКМ — отмена.");
const QString kNoContour = QStringLiteral("Не найдена горизонталь рядом с курсором. Кликните ближе к линии.");
const QString kOtherLevel = QStringLiteral("Точки должны быть на одной горизонтали!");
const QString kDone = QStringLiteral("Участок горизонтали сглажен дугой.");
const QString kNotJoined = QStringLiteral("Горизонтали не связаны. Выберите точки на стыке линий.");

// Two survey points fix the view at 5 px per metre, whole metres on whole
// pixels. Levels: 0 a straight line at north 0; 1 at north 30; 2 two pieces
// meeting 0.3 m apart at north 60; 3 two pieces 20 m apart at north -20.
class ContourSmoothingToolTest : public ToolTest {
 protected:
  void SetUp() override {
    ToolTest::SetUp();
    // The second argument of new_point is the north and the third the east. These two points fix
    // the view used by at() in every test.
    for (const auto& [east, north] : {std::pair{0.0, -25.0}, std::pair{100.0, 75.0}}) {
      Point* p = model().new_point(QStringLiteral("P"), north, east, 0.0);
      model().points.push_back(p);
    }
    model().touch(ModelList::points);
    model().elevation_contours = {
        {100.0, {{{0, 0}, {50, 0}, {100, 0}}}},
        {100.5, {{{0, 30}, {50, 30}, {100, 30}}}},
        {101.0, {{{0, 60}, {40, 60}}, {{40.3, 60}, {70, 60}, {100, 60}}}},
        {101.5, {{{0, -20}, {40, -20}}, {{60, -20}, {100, -20}}}},
    };
    model().touch(ModelList::elevation_contours);
  }

  ContourSmoothingTool& tool() {
    return *canvas().tool_as<ContourSmoothingTool>(ToolMode::smooth_contour_segment_mode);
  }
  // The screen position of a plan position, moved by whole pixels.
  QPoint at(double east, double north, int down_px = 0) {
    const QPointF s = canvas()._build_scene_state().to_screen_coords(east, north);
    return QPoint(static_cast<int>(std::lround(s.x())), static_cast<int>(std::lround(s.y())) + down_px);
  }
  void start() {
    smooth_contour_segment(window->context());
    ASSERT_TRUE(canvas().is_active(ToolMode::smooth_contour_segment_mode));
  }
  const std::vector<Polyline>& level(int i) {
    return model().elevation_contours[static_cast<std::size_t>(i)].polylines;
  }
};

// The menu action must refuse with an information prompt while no contours exist. Once the
// contours are restored, the same action starts the tool and is recorded as the last command.
TEST_F(ContourSmoothingToolTest, TheMenuNeedsContours) {
  const auto contours = model().elevation_contours;
  model().elevation_contours.clear();
  window->action(QStringLiteral("surface.smooth_contour"))->trigger();
  EXPECT_FALSE(canvas().is_active(ToolMode::smooth_contour_segment_mode));
  ASSERT_EQ(prompts.of_kind(QStringLiteral("information")).size(), 1u);
  EXPECT_EQ(prompts.log.back().title, QStringLiteral("Нет горизонталей"));
  EXPECT_EQ(prompts.log.back().text, QStringLiteral("Сначала постройте поверхность."));

  model().elevation_contours = contours;
  window->action(QStringLiteral("surface.smooth_contour"))->trigger();
  EXPECT_TRUE(canvas().is_active(ToolMode::smooth_contour_segment_mode));
  EXPECT_EQ(status(), kStartPrompt);
  EXPECT_EQ(window->last_command_id, QStringLiteral("surface.smooth_contour"));
}

TEST_F(ContourSmoothingToolTest, ClicksStepThroughThePicks) {
  start();
  struct Step {
    const char* name;
    QPoint pos;
    Qt::MouseButton button;
    std::size_t picks;
    QString status;
  };
  // At (80,15), level 0 and level 1 are each 15 m, or 75 px, away, so nothing is picked. Clicking
  // 51 px away fails while 50 px succeeds, so the pick reach ends at 50 px.
  const Step steps[] = {
      {"51 px from the nearest contour", at(20, 0, -51), Qt::LeftButton, 0, kNoContour},
      {"50 px from level 0 picks it", at(20, 0, -50), Qt::LeftButton, 1, kStartPicked},
      {"B on another level is refused, A stays", at(80, 30), Qt::LeftButton, 1, kOtherLevel},
      {"B far from any contour", at(80, 15), Qt::LeftButton, 1, kNoContour},
      {"B on level 0", at(80, 0, -3), Qt::LeftButton, 2, kEndPicked},
      {"the right button stops", at(50, 50), Qt::RightButton, 0, QString()},
  };
  for (const Step& s : steps) {
    press(s.pos, s.button);
    EXPECT_EQ(tool().picks().size(), s.picks) << s.name;
    EXPECT_EQ(status(), s.status) << s.name;
  }
  EXPECT_FALSE(canvas().is_active(ToolMode::smooth_contour_segment_mode));

  // The picks as snapped on the line; Escape leaves the tool on.
  start();
  press(at(20, 0, -50));
  press(at(80, 0, -3));
  ASSERT_EQ(tool().picks().size(), 2u);
  EXPECT_EQ(tool().picks()[0].contour, 0);
  // The pick stores the point snapped onto the line, so a click 10 m north of (20,0) still gives
  // the snap (20,0).
  EXPECT_NEAR(tool().picks()[0].snap.x, 20.0, 1e-9);
  EXPECT_NEAR(tool().picks()[0].snap.y, 0.0, 1e-9);
  EXPECT_NEAR(tool().picks()[1].snap.x, 80.0, 1e-9);
  // Escape leaves the tool active and keeps its picks, unlike the right button.
  key(Qt::Key_Escape);
  EXPECT_TRUE(canvas().is_active(ToolMode::smooth_contour_segment_mode));
  EXPECT_EQ(tool().picks().size(), 2u);
}

// A and B are on level 0 at 20 and 80, and H is 10 m north of the middle.
TEST_F(ContourSmoothingToolTest, AnArcIsAppliedUndoneAndRedone) {
  const Polyline stored = level(0)[0];
  start();
  press(at(20, 0));
  press(at(80, 0));
  press(at(50, 10));                                                       // H: 10 m above the line
  EXPECT_TRUE(canvas().is_active(ToolMode::smooth_contour_segment_mode));  // waits for the next stretch
  EXPECT_TRUE(tool().picks().empty());
  EXPECT_FALSE(tool().preview());
  EXPECT_EQ(status(), kDone);
  const Polyline after = level(0)[0];
  ASSERT_GT(after.size(), stored.size());
  EXPECT_EQ(after.front(), (Vec2{0, 0}));
  EXPECT_EQ(after.back(), (Vec2{100, 0}));
  const double top = std::max_element(after.begin(), after.end(), [](Vec2 p, Vec2 q) { return p.y < q.y; })->y;
  // The arc's highest point sits near H's north of 10; the 0.05 tolerance allows for sampling.
  EXPECT_NEAR(top, 10.0, 0.05);
  EXPECT_EQ(window->history.top_undo()->name(), QStringLiteral("Сгладить участок горизонтали"));

  window->undo_last_action();
  EXPECT_EQ(level(0)[0], stored);
  window->redo_last_action();
  EXPECT_EQ(level(0)[0], after);
}

// Level 2's pieces meet 0.3 m apart and are merged into one line. Level 3's pieces are 20 m apart
// and are refused with kNotJoined, leaving the level, the picks and the history's top command as
// before.
TEST_F(ContourSmoothingToolTest, PiecesMeetingEndToEndAreJoinedOthersAreRefused) {
  start();
  press(at(20, 60));
  press(at(80, 60));
  press(at(50, 63));
  ASSERT_EQ(level(2).size(), 1u);  // one polyline fewer
  EXPECT_EQ(level(2)[0].front(), (Vec2{0, 60}));
  EXPECT_EQ(level(2)[0].back(), (Vec2{100, 60}));
  EXPECT_EQ(window->history.top_undo()->name(), QStringLiteral("Сгладить участок горизонтали (объединение)"));

  const std::vector<Polyline> apart = level(3);
  press(at(20, -20));
  press(at(80, -20));
  press(at(50, -17));
  EXPECT_EQ(status(), kNotJoined);
  EXPECT_EQ(level(3), apart);
  EXPECT_TRUE(tool().picks().empty());
  EXPECT_EQ(window->history.top_undo()->name(), QStringLiteral("Сгладить участок горизонтали (объединение)"));

  window->undo_last_action();
  EXPECT_EQ(level(2).size(), 2u);
}

// Picks name levels and polylines by position: an undo between the clicks
// may move them, so the tool starts over instead of changing another line.
TEST_F(ContourSmoothingToolTest, AnUndoBetweenTheClicksDropsThePicks) {
  start();
  press(at(20, 60));
  press(at(80, 60));
  press(at(50, 63));  // level 2 joined into one polyline
  ASSERT_EQ(level(2).size(), 1u);

  struct Case {
    const char* name;
    int clicks_before_undo;
  };
  for (const Case& c : {Case{"after A", 1}, Case{"after B", 2}}) {
    // From the second case on, this redo reapplies the join that the previous case undid, so level
    // 2 is one polyline before the clicks.
    window->redo_last_action();  // nothing to redo the first time
    start();
    const QPoint clicks[] = {at(20, 60), at(90, 60), at(50, 64)};
    for (int i = 0; i < c.clicks_before_undo; ++i) press(clicks[i]);
    window->undo_last_action();  // level 2 has its two pieces again
    const auto before = model().elevation_contours;
    // After the undo, the stored picks point at a level whose polylines have changed. The next
    // click must then drop them and show the start prompt, changing no contour and leaving the
    // tool active.
    press(clicks[c.clicks_before_undo]);
    EXPECT_TRUE(tool().picks().empty()) << c.name;
    EXPECT_EQ(status(), kStartPrompt) << c.name;
    for (std::size_t i = 0; i < before.size(); ++i)
      EXPECT_EQ(level(static_cast<int>(i)), before[i].polylines) << c.name;
    EXPECT_TRUE(canvas().is_active(ToolMode::smooth_contour_segment_mode)) << c.name;
  }
}

TEST_F(ContourSmoothingToolTest, ThePreviewFollowsTheCursorAndIsDrawn) {
  start();
  press(at(20, 0));
  // 20 px is 4 m from level 0, within the 50 px reach, so the rubber line's end snaps to north 0.
  move_to(at(70, 0, -20));  // 20 px from level 0: the rubber line snaps to it
  ASSERT_TRUE(tool().preview() && tool().preview()->rubber_line);
  EXPECT_NEAR(tool().preview()->rubber_line->first.x, 20.0, 1e-9);
  EXPECT_NEAR(tool().preview()->rubber_line->second.x, 70.0, 1e-9);
  EXPECT_NEAR(tool().preview()->rubber_line->second.y, 0.0, 1e-9);
  move_to(at(70, 15));  // 75 px from every contour: to the cursor itself
  EXPECT_NEAR(tool().preview()->rubber_line->second.y, 15.0, 1e-9);

  press(at(80, 0));
  move_to(at(50, -8));
  ASSERT_TRUE(tool().preview());
  const SmoothSegPreview& p = *tool().preview();
  EXPECT_FALSE(p.rubber_line);
  // Once B is picked, the preview holds the arc curve through the cursor as H, instead of a rubber
  // line.
  ASSERT_GE(p.curve.size(), 9u);
  EXPECT_NEAR(p.height_pt->y, -8.0, 1e-9);
  EXPECT_NEAR(p.snap_b->x, 80.0, 1e-9);

  RecordingDevice device;
  {
    QPainter painter(&device);
    const SceneState state = canvas()._build_scene_state();
    tool().overlay(PaintContext{painter, state, false, false, 1000.0, std::nullopt});
  }
  const auto& log = device.engine.log;
  // The overlay draws exactly four items: two orange ellipses, the magenta curve with one point
  // per curve sample, and a green ellipse.
  ASSERT_EQ(log.size(), 4u);
  for (int i : {0, 1}) {
    EXPECT_EQ(log[i].kind, Drawn::ellipse);
    EXPECT_EQ(log[i].pen, QColor(255, 140, 0));
    EXPECT_EQ(log[i].brush, QColor(255, 140, 0, 120));
  }
  EXPECT_EQ(log[2].kind, Drawn::polyline);
  EXPECT_EQ(log[2].pen, QColor(255, 0, 255));
  EXPECT_EQ(log[2].points, static_cast<int>(p.curve.size()));
  EXPECT_EQ(log[3].kind, Drawn::ellipse);
  EXPECT_EQ(log[3].brush, QColor(0, 200, 0, 120));

  // The canvas draws it among its overlays; after a stop nothing is drawn.
  RecordingDevice whole;
  // Rendering the whole canvas must include the overlay exactly once, counted by its green brush.
  // The right press then clears the preview.
  canvas().render(&whole);
  const auto green = std::count_if(whole.engine.log.begin(), whole.engine.log.end(),
                                   [](const Drawn& d) { return d.brush == QColor(0, 200, 0, 120); });
  EXPECT_EQ(green, 1);
  press(at(50, 50), Qt::RightButton);
  EXPECT_FALSE(tool().preview());
}

}  // namespace
}  // namespace karvel::testing
