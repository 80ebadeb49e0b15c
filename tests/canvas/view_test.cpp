// Pan and zoom: the commands they record, the zoom window and fitting.
#include <QWheelEvent>
#include <cmath>
#include <limits>
#include <memory>
#include <optional>

#include "cad_tools/point_commands.h"
#include "canvas/view_commands.h"
#include "canvas/zoom_window_tool.h"
#include "canvas_fixture.h"

using namespace karvel;
using karvel::testing::CanvasTest;

namespace {

// Drives the canvas view through sent Qt events and direct calls: middle-button panning, wheel and
// step zoom, fit to content, middle double-click, and the zoom window tool. Each test starts with
// two survey points 400 m north and 700 m east apart on an 800 by 600 widget. The tests check
// offsets and zoom_factor along with the window's undo history and the project's dirty flag. wheel
// sends a QWheelEvent at a widget position with a vertical and an optional horizontal angle delta,
// and undo_size reads the depth of the undo stack.
class ViewTest : public CanvasTest {
 protected:
  void SetUp() override {
    CanvasTest::SetUp();
    add_point(5400000.0, 300000.0);
    add_point(5400400.0, 300700.0);
  }
  void wheel(int delta_y, const QPoint& at, int delta_x = 0) {
    QWheelEvent e(QPointF(at), QPointF(canvas->mapToGlobal(at)), QPoint(), QPoint(delta_x, delta_y), Qt::NoButton,
                  Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(canvas, &e);
  }
  std::size_t undo_size() const { return window->history.undo_stack.size(); }
};

TEST_F(ViewTest, AMiddleDragIsOnePanCommandAndUndoRestoresThePressOffsets) {
  press(Qt::MiddleButton, QPoint(100, 100));
  // The moves in between record nothing themselves, and _interacting stays set while the button is
  // held.
  for (int i = 1; i <= 5; ++i) move(QPoint(100 + 10 * i, 100 + 4 * i), Qt::MiddleButton);
  EXPECT_TRUE(canvas->_interacting);
  release(Qt::MiddleButton, QPoint(150, 120));
  EXPECT_DOUBLE_EQ(canvas->offset_x, 50.0);
  EXPECT_DOUBLE_EQ(canvas->offset_y, -20.0);  // the picture follows the cursor down
  // The whole drag is one command. Undo returns to the offsets at the press, and redo to those at
  // the release.
  ASSERT_EQ(undo_size(), 1u);
  EXPECT_EQ(window->history.top_undo()->name(), QStringLiteral("Панорамирование"));
  EXPECT_TRUE(window->model.project_dirty);
  window->undo_last_action();
  EXPECT_DOUBLE_EQ(canvas->offset_x, 0.0);
  EXPECT_DOUBLE_EQ(canvas->offset_y, 0.0);
  window->redo_last_action();
  EXPECT_DOUBLE_EQ(canvas->offset_x, 50.0);
}

TEST_F(ViewTest, ADragThatEndsWhereItBeganRecordsNothing) {
  press(Qt::MiddleButton, QPoint(100, 100));
  move(QPoint(130, 100), Qt::MiddleButton);
  move(QPoint(100, 100), Qt::MiddleButton);
  // A release at the press position clears the drag state and the pan cursor, and it neither
  // records a command nor dirties the project.
  release(Qt::MiddleButton, QPoint(100, 100));
  EXPECT_EQ(undo_size(), 0u);
  EXPECT_FALSE(window->model.project_dirty);
  EXPECT_FALSE(canvas->dragging);
  EXPECT_FALSE(canvas->_panning_cursor);
}

TEST_F(ViewTest, WheelZoomsAboutTheCursorAndRecordsEachNotch) {
  const QPoint at(321, 234);
  const auto world_before = *canvas->screen_to_world_coordinates(at);
  // One notch of 120 multiplies the zoom by 1.5 and keeps the world point under the cursor fixed.
  wheel(120, at);
  EXPECT_DOUBLE_EQ(canvas->zoom_factor, 1.5);
  const auto world_after = *canvas->screen_to_world_coordinates(at);
  EXPECT_NEAR(world_after.north, world_before.north, 1e-6);
  EXPECT_NEAR(world_after.east, world_before.east, 1e-6);
  // A notch the other way multiplies by 0.67, so 1.5 × 0.67 gives 1.005, not 1.
  wheel(-120, at);
  EXPECT_NEAR(canvas->zoom_factor, 1.005, 1e-12);
  wheel(0, at, 120);  // a horizontal wheel zooms out
  EXPECT_NEAR(canvas->zoom_factor, 1.005 * 0.67, 1e-12);
  // Each notch is its own command, and _interacting is still set after the wheel.
  EXPECT_EQ(undo_size(), 3u);
  EXPECT_EQ(window->history.top_undo()->name(), QStringLiteral("Масштабирование"));
  EXPECT_TRUE(window->model.project_dirty);
  EXPECT_TRUE(canvas->_interacting);
}

TEST_F(ViewTest, WheelAtItsBoundsStillRecordsAnUnchangedStep) {
  // A zoom-in notch at 10000 leaves the factor unchanged, yet a ZoomCommand with equal old and new
  // factors is still pushed.
  canvas->zoom_factor = 10000.0;
  wheel(120, QPoint(400, 300));
  EXPECT_DOUBLE_EQ(canvas->zoom_factor, 10000.0);
  const auto* zoom = dynamic_cast<const ZoomCommand*>(window->history.top_undo());
  ASSERT_NE(zoom, nullptr);
  EXPECT_EQ(zoom->old_zoom_factor, zoom->new_zoom_factor);
}

TEST_F(ViewTest, WheelWithoutPointsChangesNothing) {
  // With no points there is no screen-to-world mapping, so the wheel does nothing.
  window->model.points.clear();
  window->model.touch(ModelList::points);
  wheel(120, QPoint(400, 300));
  EXPECT_DOUBLE_EQ(canvas->zoom_factor, 1.0);
  EXPECT_EQ(undo_size(), 0u);
}

TEST_F(ViewTest, StepZoomKeepsTheCentreAndIsRecordedWithoutDirtyingTheProject) {
  const QPoint centre(400, 300);
  const auto world = *canvas->screen_to_world_coordinates(centre);
  // Each step multiplies or divides by 1.2 about the widget centre. Unlike panning and the wheel,
  // steps are recorded but leave project_dirty false.
  for (int i = 0; i < 5; ++i) canvas->zoom_in_view();
  EXPECT_NEAR(canvas->zoom_factor, std::pow(1.2, 5), 1e-12);
  const auto still = *canvas->screen_to_world_coordinates(centre);
  EXPECT_NEAR(still.north, world.north, 1e-6);
  EXPECT_NEAR(still.east, world.east, 1e-6);
  for (int i = 0; i < 5; ++i) canvas->zoom_out_view();
  EXPECT_NEAR(canvas->zoom_factor, 1.0, 1e-12);
  EXPECT_EQ(undo_size(), 10u);
  EXPECT_FALSE(window->model.project_dirty);
}

TEST_F(ViewTest, ZoomFactorStaysFiniteAndPositive) {
  // Unbounded, 1.2^200 would be about 7e15, so the factor must be capped at 1e6 or below, and 400
  // steps out must stop at 1e-6 or above.
  for (int i = 0; i < 200; ++i) canvas->zoom_in_view();
  EXPECT_TRUE(std::isfinite(canvas->zoom_factor));
  EXPECT_LE(canvas->zoom_factor, 1e6);
  for (int i = 0; i < 400; ++i) canvas->zoom_out_view();
  EXPECT_GT(canvas->zoom_factor, 0.0);
  EXPECT_GE(canvas->zoom_factor, 1e-6);
  EXPECT_TRUE(std::isfinite(canvas->offset_x));
  EXPECT_TRUE(canvas->screen_to_world_coordinates(QPoint(10, 10)));
}

TEST_F(ViewTest, FitCentresTheBoxAndRecordsNothing) {
  canvas->zoom_factor = 3.0;
  canvas->offset_x = 999.0;
  // Fit resets the zoom to 1 and puts the middle of the point box (5400200, 300350) at the widget
  // centre without a command.
  canvas->fit_to_content();
  EXPECT_DOUBLE_EQ(canvas->zoom_factor, 1.0);
  const auto centre = *canvas->screen_to_world_coordinates(QPointF(400, 300));
  EXPECT_NEAR(centre.north, 5400200.0, 1e-6);
  EXPECT_NEAR(centre.east, 300350.0, 1e-6);
  EXPECT_EQ(undo_size(), 0u);

  // resize(1) keeps the first point, which fit then places exactly at the centre.
  window->model.points.resize(1);
  window->model.touch(ModelList::points);
  canvas->fit_to_content();
  const QPointF at = canvas->point_transform()->to_screen(300000.0, 5400000.0);
  EXPECT_DOUBLE_EQ(at.x(), 400.0);
  EXPECT_DOUBLE_EQ(at.y(), 300.0);
}

// A point at no finite position (an opened file may hold one) takes no
// part in the view: Fit shows the other points exactly as without it,
// whether it was there when the box was measured or came by a command.
TEST_F(ViewTest, FitLeavesOutAPointAtNoFinitePosition) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  canvas->fit_to_content();
  const QPointF first = canvas->point_transform()->to_screen(300000.0, 5400000.0);
  const QPointF second = canvas->point_transform()->to_screen(300700.0, 5400400.0);
  const struct {
    const char* what;
    double north, east;
    bool by_command;
  } cases[] = {
      {"east Infinity", 5400100.0, inf, false},
      {"north -Infinity", -inf, 300100.0, false},
      {"east NaN", 5400100.0, nan, false},
      {"both NaN", nan, nan, false},
      {"east Infinity, by a command", 5400100.0, inf, true},
      {"north -Infinity, by a command", -inf, 300100.0, true},
  };
  // Each case first trims back to the two survey points and fits. It then adds the non-finite
  // point either directly or through execute_command, spoils the zoom, and fits again; both points
  // must land exactly where they did at the first fit.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    PlanModel& m = window->model;
    m.points.resize(2);
    m.touch(ModelList::points);
    canvas->fit_to_content();
    if (c.by_command) {
      ASSERT_TRUE(window->execute_command(
          std::make_unique<CreatePointCommand>(m, m.new_point(QStringLiteral("X"), c.north, c.east, 0.0))));
    } else {
      add_point(c.north, c.east);
    }
    canvas->zoom_factor = 3.0;
    canvas->fit_to_content();
    const std::optional<PointTransform> t = canvas->point_transform();
    // An empty transform fails this case but lets the remaining cases run.
    if (!t) {
      ADD_FAILURE() << "no transform";
      continue;
    }
    EXPECT_EQ(t->to_screen(300000.0, 5400000.0), first);
    EXPECT_EQ(t->to_screen(300700.0, 5400400.0), second);
    const std::optional<NorthEast> centre = canvas->screen_to_world_coordinates(QPointF(400, 300));
    ASSERT_TRUE(centre);
    EXPECT_NEAR(centre->north, 5400200.0, 1e-6);
    EXPECT_NEAR(centre->east, 300350.0, 1e-6);
  }
  // The two survey points span most of the widget's width.
  EXPECT_GT(second.x() - first.x(), 600.0);
}

TEST_F(ViewTest, MiddleDoubleClickFitsAndPansNowhere) {
  canvas->zoom_factor = 2.0;
  press(Qt::MiddleButton, QPoint(200, 200));
  release(Qt::MiddleButton, QPoint(200, 200));
  // Fit handles the double-click, and the release that follows must not pan or leave a command.
  QMouseEvent dbl(QEvent::MouseButtonDblClick, QPointF(200, 200), Qt::MiddleButton, Qt::MiddleButton, Qt::NoModifier);
  QApplication::sendEvent(canvas, &dbl);
  release(Qt::MiddleButton, QPoint(200, 200));
  EXPECT_DOUBLE_EQ(canvas->zoom_factor, 1.0);
  EXPECT_EQ(undo_size(), 0u);
}

TEST_F(ViewTest, ZoomWindowNeedsTenPixelsOnBothAxes) {
  const struct {
    QPoint second;
    bool zooms;
  } cases[] = {{QPoint(108, 150), false}, {QPoint(150, 108), false}, {QPoint(109, 109), true}};
  for (const auto& c : cases) {
    canvas->zoom_factor = 1.0;
    canvas->offset_x = canvas->offset_y = 0.0;
    window->history.clear();
    canvas->start_zoom_window();
    EXPECT_TRUE(canvas->is_active(ToolMode::zoom_window_mode));
    press(Qt::LeftButton, QPoint(100, 100));
    EXPECT_TRUE(canvas->zoom_window().band_active);
    // The second press ends the tool whether or not it zooms, and only a zoom records a command.
    press(Qt::LeftButton, c.second);
    EXPECT_FALSE(canvas->is_active(ToolMode::zoom_window_mode));
    EXPECT_FALSE(canvas->zoom_window().band_active);
    EXPECT_EQ(canvas->zoom_factor != 1.0, c.zooms) << c.second.x() << "," << c.second.y();
    EXPECT_EQ(undo_size(), c.zooms ? 1u : 0u);
  }
  // The tool sets last_command_id, and the zoom window never dirties the project.
  EXPECT_EQ(window->last_command_id, QStringLiteral("map.zoom_window"));
  EXPECT_FALSE(window->model.project_dirty);
}

TEST_F(ViewTest, ZoomWindowCountsAtLeastOneMetreAndFillsTheWidget) {
  canvas->zoom_factor = 1.0;
  // A 10 px square is about 9 m here; zoom in until it is under a metre.
  canvas->zoom_factor = 100.0;
  canvas->start_zoom_window();
  press(Qt::LeftButton, QPoint(300, 300));
  press(Qt::LeftButton, QPoint(320, 320));
  // 21 px at 100 x 0.714 px/m: 0.29 m counts as 1 m, so the base fits 500 px per metre.
  const double base = PointTransform::base_scale(*canvas->_get_points_bounds(), 800, 600);
  // zoom_factor times the base scale is the drawn pixels per metre.
  EXPECT_NEAR(canvas->zoom_factor * base, 500.0, 1e-9);
}

TEST_F(ViewTest, RightPressOrEscapeEndsTheZoomWindow) {
  canvas->start_zoom_window();
  press(Qt::LeftButton, QPoint(100, 100));
  // A right press cancels and drops the stored world corner without zooming.
  press(Qt::RightButton, QPoint(200, 200));
  EXPECT_FALSE(canvas->is_active(ToolMode::zoom_window_mode));
  EXPECT_FALSE(canvas->zoom_window().world_start);
  canvas->start_zoom_window();
  press(Qt::LeftButton, QPoint(100, 100));
  // Escape cancels the same way, and neither way records a command.
  QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  QApplication::sendEvent(canvas, &esc);
  EXPECT_FALSE(canvas->is_active(ToolMode::zoom_window_mode));
  EXPECT_EQ(undo_size(), 0u);
}

TEST_F(ViewTest, PanningKeepsTheZoomWindowOnThePlan) {
  canvas->start_zoom_window();
  // Before the first corner a middle drag does not move the view.
  press(Qt::MiddleButton, QPoint(300, 300));
  move(QPoint(350, 300), Qt::MiddleButton);
  release(Qt::MiddleButton, QPoint(350, 300));
  EXPECT_DOUBLE_EQ(canvas->offset_x, 0.0);
  press(Qt::LeftButton, QPoint(100, 100));
  move(QPoint(200, 180));
  EXPECT_EQ(canvas->zoom_window().band_end, QPoint(200, 180));
  // After the first corner a middle drag pans by 30 and -10. The band start moves with the plan
  // from (100,100) to about (130,90), and the band end follows the cursor.
  press(Qt::MiddleButton, QPoint(200, 180));
  move(QPoint(230, 170), Qt::MiddleButton);
  EXPECT_DOUBLE_EQ(canvas->offset_x, 30.0);
  EXPECT_NEAR(canvas->zoom_window().band_start.x(), 130, 1);
  EXPECT_NEAR(canvas->zoom_window().band_start.y(), 90, 1);
  EXPECT_NEAR(canvas->zoom_window().band_end.x(), 230, 1);
  release(Qt::MiddleButton, QPoint(230, 170));
  // The pan made during the zoom window is recorded as one command.
  EXPECT_EQ(undo_size(), 1u);
}

}  // namespace
