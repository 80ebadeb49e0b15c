// The mode table and the input dispatch that reads it: which mode takes a
// press, which starts stop which, Enter and Escape, moves and cursors.
#include <QKeyEvent>
#include <QStatusBar>
#include <set>

#include "cad_tools/ui/annotation_tools.h"
#include "cad_tools/ui/cogo_tools.h"
#include "cad_tools/ui/drawing_tools.h"
#include "cad_tools/ui/element_delete_tool.h"
#include "cad_tools/ui/point_tools.h"
#include "cad_tools/ui/text_tool.h"
#include "canvas/mode_table.h"
#include "canvas/zoom_window_tool.h"
#include "canvas_fixture.h"
#include "contouring/ui/contour_smoothing_tool.h"
#include "core/diagnostic_log.h"
#include "surface/ui/boundary_tools.h"
#include "surface/ui/edge_flip_tool.h"
#include "surface/ui/structural_line_tools.h"
#include "symbols/ui/area_outline_tool.h"
#include "symbols/ui/delete_symbol_tool.h"
#include "symbols/ui/relief_tools.h"
#include "terrain_profile/ui/profile_line_tool.h"
#include "test_support.h"

using namespace karvel;
using karvel::testing::CanvasTest;
using karvel::testing::read_file;

namespace {

using Log = std::vector<std::string>;

// Logs the mode's flag name with ":left" for a left press and ":right" for any other button.
void record_press(Log& log, ToolMode mode, const QMouseEvent& e) {
  log.push_back(std::string(mode_spec(mode).flag_name) + (e.button() == Qt::LeftButton ? ":left" : ":right"));
}
void record_stop(Log& log, DrawingWidget& canvas, ToolMode mode) {
  log.push_back(std::string(mode_spec(mode).flag_name) + ":stop");
  canvas.set_active(mode, false);
}

// A tool that only records its presses and stops.
class RecordingTool : public CanvasTool {
 public:
  RecordingTool(DrawingWidget& canvas, ToolMode mode, Log& log) : CanvasTool(canvas, mode), log_(log) {}
  void press(QMouseEvent& e) override { record_press(log_, mode(), e); }
  void stop() override { record_stop(log_, canvas(), mode()); }

 private:
  Log& log_;
};

// The zoom window with its starts and moves, recording presses and stops.
class RecordingZoomWindow : public ZoomWindowTool {
 public:
  RecordingZoomWindow(DrawingWidget& canvas, Log& log) : ZoomWindowTool(canvas), log_(log) {}
  void press(QMouseEvent& e) override { record_press(log_, mode(), e); }
  void stop() override { record_stop(log_, canvas(), mode()); }

 private:
  Log& log_;
};

class InputTest : public CanvasTest {
 protected:
  void SetUp() override {
    CanvasTest::SetUp();
    // These points span (0, 0) to (100, 140). The move and coordinate tests rely on this extent
    // for the view's margin and centre.
    add_point(0.0, 0.0);
    add_point(100.0, 140.0);
    // Every mode records its presses and stops; rows served by functions keep
    // their Enter and move rules.
    for (const ModeSpec& row : mode_table()) {
      const ToolMode mode = row.mode;
      // Every row is emptied first because a row refuses a second tool (see
      // ARowKeepsItsFirstTool); only then does set_tool below take the replacement.
      std::unique_ptr<CanvasTool> installed = canvas->take_tool(mode);
      if (mode == ToolMode::zoom_window_mode) {
        canvas->set_tool(std::make_unique<RecordingZoomWindow>(*canvas, log));
      } else if (installed && !dynamic_cast<HandlerTool*>(installed.get())) {
        canvas->set_tool(std::make_unique<RecordingTool>(*canvas, mode, log));
      } else {
        canvas->set_tool(std::move(installed));
        record_through_handlers(mode);
      }
    }
  }
  // The row's tool gives way to functions that record presses and stops.
  ModeHandlers& stand_in(ToolMode mode) {
    canvas->take_tool(mode);
    return record_through_handlers(mode);
  }
  // Only press and stop are replaced; other handler fields, such as enter_ready and enter_action,
  // keep what the row already had.
  ModeHandlers& record_through_handlers(ToolMode mode) {
    ModeHandlers& h = canvas->mode_handlers(mode);
    // The lambdas capture `this`, so they write into this fixture's log and must not outlive the
    // fixture.
    h.press = [this, mode](QMouseEvent& e) { record_press(log, mode, e); };
    h.stop = [this, mode] { record_stop(log, *canvas, mode); };
    return h;
  }
  void set(ToolMode mode, bool on = true) { canvas->set_active(mode, on); }
  bool on(ToolMode mode) { return canvas->mode_active(mode); }
  void key(int k) {
    QKeyEvent e(QEvent::KeyPress, k, Qt::NoModifier);
    QApplication::sendEvent(canvas, &e);
  }
  Log log;
};

// Reset orders are unique, with 57 of them running from 1 to 57, so they are exactly 1..57. The
// nonzero Enter orders are exactly 1..11. The 20 listed move orders are unique and run from 2 to
// 21, so they are exactly 2..21.
TEST(ModeTableTest, OrdersAreCompleteAndDistinct) {
  std::set<int> reset, enter, listed;
  for (const ModeSpec& row : mode_table()) {
    EXPECT_TRUE(reset.insert(row.reset_order).second) << row.flag_name;
    // An Enter order of zero marks a row without an Enter rule and is skipped.
    if (row.enter_order) EXPECT_TRUE(enter.insert(row.enter_order).second) << row.flag_name;
    if (row.move == MoveEntry::listed) EXPECT_TRUE(listed.insert(row.move_order).second) << row.flag_name;
  }
  EXPECT_EQ(reset.size(), 57u);
  EXPECT_EQ(*reset.begin(), 1);
  EXPECT_EQ(*reset.rbegin(), 57);
  EXPECT_EQ(enter, (std::set<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}));
  EXPECT_EQ(listed.size(), 20u);
  EXPECT_EQ(*listed.begin(), 2);
  EXPECT_EQ(*listed.rbegin(), 21);
}

// The owner is the mode that comes first in press order, not the one activated first. In the
// second case cogo_4th_mode takes both presses even though it was set after drawing_polyline_mode.
TEST_F(InputTest, TheFirstActiveModeInPressOrderTakesThePress) {
  const struct {
    ToolMode first, second;
    const char* owner;
  } cases[] = {
      {ToolMode::drawing_line_mode, ToolMode::create_point_mode, "drawing_line_mode"},
      {ToolMode::drawing_polyline_mode, ToolMode::cogo_4th_mode, "cogo_4th_mode"},
      {ToolMode::zoom_window_mode, ToolMode::contour_selection_mode, "contour_selection_mode"},
      {ToolMode::edit_edge_mode, ToolMode::forest_contour_mode, "forest_contour_mode"},
      {ToolMode::delete_tin_mode, ToolMode::delete_rect_mode, "delete_rect_mode"},
  };
  for (const auto& c : cases) {
    log.clear();
    set(c.first);
    set(c.second);
    press(Qt::LeftButton, QPoint(300, 300));
    press(Qt::RightButton, QPoint(300, 300));
    EXPECT_EQ(log, (std::vector<std::string>{std::string(c.owner) + ":left", std::string(c.owner) + ":right"}));
    set(c.first, false);
    set(c.second, false);
  }
}

// A press with no mode active still starts the burst repaint timer, here at 220 ms.
TEST_F(InputTest, EveryPressAsksForABurstRepaint) {
  press(Qt::LeftButton, QPoint(10, 10));
  EXPECT_TRUE(canvas->_fast_path_timer.isActive());
  EXPECT_EQ(canvas->_fast_path_timer.interval(), 220);
}

// A middle press starts a pan (dragging, closed-hand cursor), and a back-button press is dropped.
// Neither reaches the polyline mode's recording press, and the pan is the only history entry.
TEST_F(InputTest, MiddleAndOtherButtonsNeverReachTheMode) {
  set(ToolMode::drawing_polyline_mode);
  press(Qt::MiddleButton, QPoint(300, 300));
  EXPECT_TRUE(canvas->dragging);
  EXPECT_TRUE(canvas->_panning_cursor);
  EXPECT_EQ(canvas->cursor().shape(), Qt::ClosedHandCursor);
  move(QPoint(340, 300), Qt::MiddleButton);
  release(Qt::MiddleButton, QPoint(340, 300));
  press(Qt::BackButton, QPoint(300, 300));
  EXPECT_TRUE(log.empty());
  EXPECT_TRUE(on(ToolMode::drawing_polyline_mode));  // the tool saw neither button
  EXPECT_EQ(window->history.undo_stack.size(), 1u);  // the pan
}

TEST_F(InputTest, StartsThatStopOthersRunTheResetInItsOwnOrder) {
  set(ToolMode::edit_edge_mode);
  set(ToolMode::cogo_4th_mode);
  set(ToolMode::forest_contour_mode);
  // The three active modes stop in reset order: forest, then cogo_4th, then edit_edge. This is not
  // the order in which they were set.
  canvas->prepare_mode_start(ToolMode::drawing_line_mode);
  EXPECT_EQ(log, (std::vector<std::string>{"forest_contour_mode:stop", "cogo_4th_mode:stop", "edit_edge_mode:stop"}));

  // A start that stops nothing leaves an active tool alone.
  log.clear();
  set(ToolMode::drawing_line_mode);
  // create_point_mode's row keeps the others, so the active line mode stays on.
  canvas->prepare_mode_start(ToolMode::create_point_mode);
  EXPECT_TRUE(log.empty());
  EXPECT_TRUE(on(ToolMode::drawing_line_mode));
}

TEST_F(InputTest, TheResetStopsEveryModeInTheListedOrder) {
  // All modes are set active. The reset's stops are then compared by flag name with the whole
  // reset order. Since record_stop clears each flag, no mode is left active afterwards.
  for (const ModeSpec& row : mode_table()) set(row.mode);
  canvas->_deactivate_all_modes();
  const std::vector<std::string> expected = {"delete_rect_mode",
                                             "delete_contour_mode",
                                             "contour_selection_mode",
                                             "zoom_window_mode",
                                             "delete_point_mode",
                                             "delete_draw_element_mode",
                                             "edit_height_mode",
                                             "create_point_mode",
                                             "delete_tin_mode",
                                             "forest_contour_mode",
                                             "sparse_forest_contour_mode",
                                             "forest_regrowth_contour_mode",
                                             "windfall_contour_mode",
                                             "clearcut_contour_mode",
                                             "grass_contour_mode",
                                             "tall_grass_contour_mode",
                                             "reed_contour_mode",
                                             "lawn_contour_mode",
                                             "stone_contour_mode",
                                             "gravel_contour_mode",
                                             "boulder_contour_mode",
                                             "landslide_contour_mode",
                                             "cliff_mode",
                                             "rock_mode",
                                             "drawing_line_mode",
                                             "drawing_polyline_mode",
                                             "drawing_polygon_mode",
                                             "drawing_circle_center_mode",
                                             "drawing_circle_3points_mode",
                                             "drawing_arc_3points_mode",
                                             "drawing_rectangle_mode",
                                             "drawing_stairs_mode",
                                             "drawing_text_mode",
                                             "annotation_coord_cross_mode",
                                             "annotation_coord_leader_mode",
                                             "annotation_stationing_mode",
                                             "profile_mode_active",
                                             "annotation_floor_height_mode",
                                             "annotation_slope_height_mode",
                                             "annotation_water_edge_mode",
                                             "smooth_contour_segment_mode",
                                             "cogo_4th_mode",
                                             "cogo_perpendicular_mode",
                                             "cogo_polar_mode",
                                             "cogo_line_mode",
                                             "cogo_linear_intersection_mode",
                                             "cogo_line_intersection_mode",
                                             "struct_line_active",
                                             "struct_line_delete_active",
                                             "garden_contour_mode",
                                             "bog_contour_mode",
                                             "talus_contour_mode",
                                             "slope_mode",
                                             "slope_fort_mode",
                                             "bush_contour_mode",
                                             "lawn_delete_mode",
                                             "edit_edge_mode"};
  std::vector<std::string> stopped;
  // Each entry is cut at its colon, leaving the flag name without ":stop".
  for (const std::string& entry : log) stopped.push_back(entry.substr(0, entry.find(':')));
  EXPECT_EQ(stopped, expected);
  EXPECT_FALSE(canvas->any_mode_active());
}

// Because lawn_delete_mode's stop throws, starting drawing_line_mode passes the error on. The
// edit_edge and cliff starts go ahead, so their rows ignore a failing stop.
TEST_F(InputTest, AFailingResetStopsOnlyTheStartsThatDoNotIgnoreIt) {
  set(ToolMode::lawn_delete_mode);
  stand_in(ToolMode::lawn_delete_mode).stop = [] { throw std::runtime_error("stop failed"); };
  EXPECT_THROW(canvas->prepare_mode_start(ToolMode::drawing_line_mode), std::runtime_error);
  EXPECT_NO_THROW(canvas->prepare_mode_start(ToolMode::edit_edge_mode));
  EXPECT_NO_THROW(canvas->prepare_mode_start(ToolMode::cliff_mode));
}

TEST_F(InputTest, EnterAsksOnlyTheFirstActiveModeOfItsList) {
  int created = 0;
  for (ToolMode m : {ToolMode::cogo_perpendicular_mode, ToolMode::drawing_polygon_mode,
                     ToolMode::drawing_circle_3points_mode, ToolMode::annotation_slope_height_mode})
    stand_in(m).enter_action = [&created] { ++created; };
  // The drawing tools keep their picks themselves: stand-ins with their Enter rules.
  std::size_t polygon_picks = 0, circle_picks = 0;
  canvas->mode_handlers(ToolMode::drawing_polygon_mode).enter_ready = [&] { return polygon_picks >= 3; };
  canvas->mode_handlers(ToolMode::drawing_circle_3points_mode).enter_ready = [&] { return circle_picks == 3; };
  // The perpendicular confirms once it waits for its side.
  bool perpendicular_waits = false;
  canvas->mode_handlers(ToolMode::cogo_perpendicular_mode).enter_ready = [&] { return perpendicular_waits; };

  // The perpendicular still picks its base points: Enter does nothing, even
  // with a polygon of three picks behind it.
  set(ToolMode::cogo_perpendicular_mode);
  set(ToolMode::drawing_polygon_mode);
  // The perpendicular comes first in Enter order and is not ready. Enter stops there even though
  // the polygon behind it is ready, because the key goes only to the first active mode of the
  // list.
  polygon_picks = 3;
  key(Qt::Key_Return);
  EXPECT_EQ(created, 0);
  perpendicular_waits = true;
  // Key_Enter, the keypad key, is handled like Return.
  key(Qt::Key_Enter);
  EXPECT_EQ(created, 1);
  set(ToolMode::cogo_perpendicular_mode, false);

  // With the perpendicular off, the polygon needs at least three picks: two create nothing, three
  // create once.
  polygon_picks = 2;
  key(Qt::Key_Return);
  EXPECT_EQ(created, 1);
  polygon_picks = 3;
  key(Qt::Key_Return);
  EXPECT_EQ(created, 2);
  set(ToolMode::drawing_polygon_mode, false);

  set(ToolMode::drawing_circle_3points_mode);
  // The circle's rule asks for exactly three picks.
  circle_picks = 3;
  key(Qt::Key_Return);
  EXPECT_EQ(created, 3);
  set(ToolMode::drawing_circle_3points_mode, false);

  // Modes without an Enter rule ignore the key.
  set(ToolMode::annotation_slope_height_mode);
  key(Qt::Key_Return);
  EXPECT_EQ(created, 3);
}

// Among these cases, Escape stops contour selection, the zoom window and the forest and windfall
// outlines, while sparse forest and line drawing ignore it. With contour selection and the zoom
// window both active, only contour selection is stopped.
TEST_F(InputTest, EscapeStopsTheFirstOfItsFewModes) {
  const struct {
    std::vector<ToolMode> active;
    std::vector<std::string> stopped;
  } cases[] = {
      {{ToolMode::contour_selection_mode, ToolMode::zoom_window_mode}, {"contour_selection_mode:stop"}},
      {{ToolMode::zoom_window_mode}, {"zoom_window_mode:stop"}},
      {{ToolMode::forest_contour_mode}, {"forest_contour_mode:stop"}},
      {{ToolMode::windfall_contour_mode}, {"windfall_contour_mode:stop"}},
      {{ToolMode::sparse_forest_contour_mode}, {}},
      {{ToolMode::drawing_line_mode}, {}},
  };
  for (const auto& c : cases) {
    log.clear();
    for (ToolMode m : c.active) set(m);
    key(Qt::Key_Escape);
    EXPECT_EQ(log, c.stopped);
    for (ToolMode m : c.active) set(m, false);
  }
}

TEST_F(InputTest, IdleRightPressOpensTheCanvasMenuAndLeftDoesNothing) {
  // On an idle canvas a left press shows nothing, and a right press shows the two-entry canvas
  // menu.
  press(Qt::LeftButton, QPoint(200, 200));
  EXPECT_TRUE(prompts.menus_shown.empty());
  press(Qt::RightButton, QPoint(200, 200));
  ASSERT_EQ(prompts.menus_shown.size(), 1u);
  EXPECT_EQ(prompts.menus_shown[0].size(), 2u);
}

TEST_F(InputTest, DeleteRectangleCornerFollowsAndStaysOnThePlanDuringAPan) {
  auto rect_tool = std::make_unique<DeleteRectTool>(*canvas);
  DeleteRectTool& rect = *rect_tool;
  canvas->take_tool(ToolMode::delete_rect_mode);
  canvas->set_tool(std::move(rect_tool));
  rect.start();
  // Before the first corner a middle drag does not pan.
  press(Qt::MiddleButton, QPoint(300, 300));
  move(QPoint(340, 300), Qt::MiddleButton);
  release(Qt::MiddleButton, QPoint(340, 300));
  EXPECT_DOUBLE_EQ(canvas->offset_x, 0.0);

  press(Qt::LeftButton, QPoint(100, 100));  // the first corner
  // The label is set to a marker so the check below can show that the move did not update the
  // north label while the corner is being dragged.
  window->nord_label->setText(QStringLiteral("unchanged"));
  move(QPoint(200, 150));
  EXPECT_EQ(rect.screen_end(), QPoint(200, 150));
  EXPECT_EQ(window->nord_label->text(), QStringLiteral("unchanged"));
  // A middle drag after the first corner pans the view by 60 px, and the moving corner follows the
  // cursor on screen.
  press(Qt::MiddleButton, QPoint(200, 150));
  move(QPoint(260, 150), Qt::MiddleButton);
  EXPECT_DOUBLE_EQ(canvas->offset_x, 60.0);
  EXPECT_EQ(rect.screen_end(), QPoint(260, 150));
  // The first corner stays on the plan: it is now 60 px further right on screen.
  EXPECT_EQ(*canvas->world_to_screen_coordinates(rect.world_start()), QPoint(160, 100));
}

TEST_F(InputTest, ListedModesTakeTheMoveBeforeTheZoomWindow) {
  canvas->start_zoom_window();
  press(Qt::LeftButton, QPoint(100, 100));  // the zoom window has no recording press here
  // The band is set by hand because the recording press does not start it. Its end then shows
  // which mode took each move.
  canvas->zoom_window().band_active = true;
  canvas->zoom_window().band_start = canvas->zoom_window().band_end = QPoint(100, 100);
  set(ToolMode::drawing_line_mode);
  // drawing_line_mode is a listed mode, so it takes the move and the band end stays put. Once the
  // line mode is off, the zoom window takes the move.
  move(QPoint(300, 250));
  EXPECT_EQ(canvas->zoom_window().band_end, QPoint(100, 100));
  set(ToolMode::drawing_line_mode, false);
  move(QPoint(300, 250));
  EXPECT_EQ(canvas->zoom_window().band_end, QPoint(300, 250));
}

TEST_F(InputTest, ProfileHoverTakesTheLineUnderTheCursor) {
  // The tool is created with new and handed to the canvas, which then owns it; `profile` stays a
  // borrowed pointer for the checks.
  auto* profile = new ProfileLineTool(*canvas);
  canvas->take_tool(ToolMode::profile_mode_active);
  canvas->set_tool(std::unique_ptr<CanvasTool>(profile));
  set(ToolMode::profile_mode_active);
  profile->stage = kProfileStageSelectLine;
  DrawElement line(QStringLiteral("line"), Json{{"start", {1.0, 2.0}}, {"end", {3.0, 4.0}}});
  DrawElement polyline(QStringLiteral("polyline"),
                       Json{{"points", {{0.0, 0.0}, {5.0, 0.0}, {5.0, 5.0}}}, {"original_flags", {false, true}}});
  const DrawElement* under = &line;
  // In the select-line stage each move asks this hook for the nearest element and copies that
  // element's vertices as the candidate line.
  canvas->hooks.find_nearest_draw_element = [&under](const QPoint&) { return under; };
  move(QPoint(300, 300));
  // A line gives its start and end, and both are marked original.
  EXPECT_EQ(profile->polyline_points, (std::vector<Vec2>{{1.0, 2.0}, {3.0, 4.0}}));
  EXPECT_EQ(profile->original_flags, (std::vector<bool>{true, true}));
  under = &polyline;
  move(QPoint(310, 300));
  EXPECT_EQ(profile->polyline_points.size(), 3u);
  EXPECT_EQ(profile->original_flags, (std::vector<bool>{true, true, true}));  // flags of another length
  under = nullptr;
  move(QPoint(320, 300));
  EXPECT_EQ(profile->polyline_points.size(), 3u);  // the last candidate stays
  // Once the line is chosen, moves no longer change it.
  profile->stage = kProfileStageSelectStart;
  under = &line;
  move(QPoint(330, 300));
  EXPECT_EQ(profile->polyline_points.size(), 3u);
}

TEST_F(InputTest, CursorShowsTheArrowFormWhileAModeIsActive) {
  // Cursors are compared by their pixmaps' cache keys, since both custom cross cursors report the
  // same bitmap shape.
  auto shows = [this](const QCursor& c) { return canvas->cursor().pixmap().cacheKey() == c.pixmap().cacheKey(); };
  move(QPoint(200, 200));
  EXPECT_TRUE(shows(canvas->_cursor_cross));
  set(ToolMode::drawing_line_mode);
  move(QPoint(210, 200));
  EXPECT_TRUE(shows(canvas->_cursor_cross_arrow));
  set(ToolMode::drawing_line_mode, false);
  canvas->start_zoom_window();
  EXPECT_TRUE(shows(canvas->_cursor_cross_arrow));
  canvas->cancel_zoom_window();
  EXPECT_TRUE(shows(canvas->_cursor_cross));
  // Leaving the canvas restores the plain arrow; entering again brings back the cross on an idle
  // canvas.
  QEvent leave(QEvent::Leave);
  QApplication::sendEvent(canvas, &leave);
  EXPECT_EQ(canvas->cursor().shape(), Qt::ArrowCursor);
  QEvent enter(QEvent::Enter);
  QApplication::sendEvent(canvas, &enter);
  EXPECT_TRUE(shows(canvas->_cursor_cross));
}

TEST_F(InputTest, MovesReportTheWorldPositionUnderTheCursor) {
  move(QPoint(50, 550));  // the lower-left margin: the points' minimum corner
  EXPECT_EQ(window->nord_label->text().right(5), QStringLiteral("0.000"));
  // The expected east value comes from the canvas's own screen-to-world mapping and is compared to
  // three decimals, as the label shows it.
  const auto world = *canvas->screen_to_world_coordinates(QPoint(400, 300));
  move(QPoint(400, 300));
  EXPECT_TRUE(window->east_label->text().endsWith(QString::number(world.east, 'f', 3)));
}

// Starts the row's tool by its own start: false for a tool that has none.
template <class... Tools>
bool start_as(CanvasTool* t) {
  // The fold over || stops at the first dynamic_cast that succeeds, so a tool that matches several
  // listed types is started once.
  auto start = [t](auto* as) {
    if (as) as->start();
    return as != nullptr;
  };
  return (start(dynamic_cast<Tools*>(t)) || ...);
}
// Returns false when no listed type matches, and also for a row without a tool, since dynamic_cast
// of null gives null.
bool start_tool(DrawingWidget& canvas, ToolMode mode) {
  return start_as<CogoTool, CreatePointTool, EditHeightTool, DeletePointTool, DeleteRectTool, AnnotationTool, TextTool,
                  DrawingTool, ElementDeleteTool, ManualBoundaryTool, BoundaryDeleteTool, TinDeleteTool,
                  StructuralLineTool, StructuralLineDeleteTool, EdgeFlipTool, ContourSmoothingTool, ZoomWindowTool,
                  AreaOutlineTool, ReliefTool, DeleteSymbolTool>(canvas.tool(mode));
}

// Every tool starts through the table: a start whose row stops the others
// stops an active tool, any other start leaves it on. The rows that keep the
// others are the starts that never stopped them.
TEST_F(CanvasTest, EveryToolStartStopsAnActiveToolAsItsRowSays) {
  const std::set<ToolMode> keep_others = {ToolMode::delete_rect_mode,
                                          ToolMode::delete_contour_mode,
                                          ToolMode::cogo_4th_mode,
                                          ToolMode::cogo_perpendicular_mode,
                                          ToolMode::cogo_polar_mode,
                                          ToolMode::cogo_line_mode,
                                          ToolMode::cogo_linear_intersection_mode,
                                          ToolMode::cogo_line_intersection_mode,
                                          ToolMode::zoom_window_mode,
                                          ToolMode::delete_point_mode,
                                          ToolMode::edit_height_mode,
                                          ToolMode::create_point_mode,
                                          ToolMode::delete_tin_mode};
  std::vector<std::string> without_start;
  for (const ModeSpec& row : mode_table()) {
    if (!canvas->tool(row.mode)) continue;
    // The other tool is delete_point_mode, whose start keeps the others. When delete_point_mode is
    // itself the row under test, create_point_mode is used instead.
    const ToolMode other =
        row.mode == ToolMode::delete_point_mode ? ToolMode::create_point_mode : ToolMode::delete_point_mode;
    ASSERT_TRUE(start_tool(*canvas, other));
    if (start_tool(*canvas, row.mode)) {
      EXPECT_TRUE(canvas->is_active(row.mode)) << row.flag_name;
      // The other tool survives exactly when the row does not stop others.
      EXPECT_EQ(canvas->is_active(other), !row.stops_others) << row.flag_name;
      EXPECT_EQ(row.stops_others, !keep_others.count(row.mode)) << row.flag_name;
    } else {
      without_start.push_back(row.flag_name);
    }
    // The reset after each row leaves nothing active for the next one.
    canvas->_deactivate_all_modes();
  }
  EXPECT_EQ(without_start, std::vector<std::string>{});  // every tool has a start
}

// With lawn_delete_mode's stop throwing, starts of rows that do not ignore the failure throw and
// leave their mode off. edit_edge_mode starts and ends up active.
TEST_F(CanvasTest, AFailedStopOfAnotherToolEndsTheStartsWhoseRowDoesNotIgnoreIt) {
  canvas->take_tool(ToolMode::lawn_delete_mode);
  canvas->mode_handlers(ToolMode::lawn_delete_mode).stop = [] { throw std::runtime_error("stop failed"); };
  const struct {
    ToolMode mode;
    bool starts;
  } cases[] = {{ToolMode::edit_edge_mode, true},
               {ToolMode::struct_line_active, false},
               {ToolMode::drawing_text_mode, false},
               {ToolMode::smooth_contour_segment_mode, false}};
  for (const auto& c : cases) {
    canvas->set_active(ToolMode::lawn_delete_mode, true);
    if (c.starts)
      EXPECT_NO_THROW(start_tool(*canvas, c.mode)) << mode_spec(c.mode).flag_name;
    else
      EXPECT_THROW(start_tool(*canvas, c.mode), std::runtime_error) << mode_spec(c.mode).flag_name;
    EXPECT_EQ(canvas->is_active(c.mode), c.starts) << mode_spec(c.mode).flag_name;
    canvas->set_active(c.mode, false);
  }
}

// A second tool for a row would silently drop the first one's rules.
TEST_F(CanvasTest, ARowKeepsItsFirstTool) {
  // Counts the canvas error lines in the file named by kEdgeFlipLog, where the canvas writes its
  // refusals.
  auto refusals = [] { return QString::fromUtf8(read_file(kEdgeFlipLog)).count(QStringLiteral("[CANVAS][ERR]")); };
  EXPECT_EQ(refusals(), 0);  // the window's installers give each row one tool
  CanvasTool* installed = canvas->tool(ToolMode::contour_selection_mode);
  ASSERT_NE(installed, nullptr);
  // A debug build dies on the assertion with a message containing "one tool". A release build
  // refuses the second tool and keeps the first.
  EXPECT_DEBUG_DEATH(canvas->set_tool(std::make_unique<ManualBoundaryTool>(*canvas, nullptr)), "one tool");
  EXPECT_EQ(canvas->tool(ToolMode::contour_selection_mode), installed);
#ifdef NDEBUG  // a debug build stops at the assertion
  EXPECT_EQ(refusals(), 1);
  EXPECT_TRUE(QString::fromUtf8(read_file(kEdgeFlipLog))
                  .contains(QStringLiteral("[CANVAS][ERR] contour_selection_mode has a tool already")));
  // After a refusal, asking for the row's handler functions throws std::logic_error.
  EXPECT_THROW(canvas->mode_handlers(ToolMode::contour_selection_mode), std::logic_error);
  EXPECT_EQ(canvas->tool(ToolMode::contour_selection_mode), installed);
#endif
  // Once taken out, the row takes another.
  EXPECT_EQ(canvas->take_tool(ToolMode::contour_selection_mode).get(), installed);
  // This time set_tool reports success because the row is empty.
  EXPECT_TRUE(canvas->set_tool(std::make_unique<ManualBoundaryTool>(*canvas, nullptr)));
}

TEST_F(CanvasTest, ConstructionGivesTheRestingView) {
  EXPECT_DOUBLE_EQ(canvas->zoom_factor, 1.0);
  EXPECT_DOUBLE_EQ(canvas->offset_x, 0.0);
  EXPECT_DOUBLE_EQ(canvas->offset_y, 0.0);
  EXPECT_FALSE(canvas->any_mode_active());
  EXPECT_DOUBLE_EQ(canvas->snap_distance, 15.0);
  EXPECT_EQ(canvas->minimumSize(), QSize(800, 600));
  EXPECT_EQ(canvas->focusPolicy(), Qt::ClickFocus);
  EXPECT_EQ(canvas->cross_cursor_size, window->cross_cursor_size);
  // The 96 x 96 cross cursor has its hot spot at (48, 48), its centre.
  EXPECT_EQ(canvas->_cursor_cross.hotSpot(), QPoint(48, 48));
  EXPECT_EQ(canvas->_cursor_cross.pixmap().size(), QSize(96, 96));
  // A fresh polar tool waits in its point-selecting stage.
  EXPECT_EQ(canvas->tool_as<CogoTool>(ToolMode::cogo_polar_mode)->stage(), CogoStage::selecting_points);
}

}  // namespace
