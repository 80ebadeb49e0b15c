/*
 * Drives the surface tools the way a user would, sending synthesized mouse presses and key events
 * to an 800 × 600 canvas. The tools covered are the manual boundary, drawing and deleting
 * structural lines, the boundary layer and its view toggle, which tool takes a press when two are
 * active, and closing the project. The fixture lays out six named points at height 10: the corners
 * of a 100 m square, its centre and the middle of the south side. screen_of maps survey
 * coordinates through the canvas transform so that a click lands on a point. Each tool is reached
 * through tool_as with its mode, and its picks and selection are read back after each event.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QStatusBar>

#include "app/main_window.h"
#include "canvas/drawing_widget.h"
#include "canvas/zoom_window_tool.h"
#include "core/errors.h"
#include "surface/structural_lines.h"
#include "surface/surface_fixtures.h"
#include "surface/ui/boundary_tools.h"
#include "surface/ui/structural_line_tools.h"
#include "surface/ui/surface_canvas.h"
#include "surface/ui/surface_module.h"
#include "test_support.h"

using namespace karvel;
using namespace karvel::testing;

namespace {

class SurfaceToolsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    window = std::make_unique<MainWindow>(&prompts);
    window->model.project_name = QStringLiteral("Site");
    window->model.project_folder = QDir::currentPath();
    // The size is set before any event so that fit and transform give stable screen positions for
    // the points.
    canvas().resize(800, 600);
    // Corners of a 100 m square, its centre and a point on the south side.
    for (const auto& [name, e, n] : std::vector<std::tuple<QString, double, double>>{
             {"sw", 0, 0}, {"se", 100, 0}, {"ne", 100, 100}, {"nw", 0, 100}, {"c", 50, 50}, {"s", 50, 0}}) {
      pts[name] = add_point(window->model, name, e, n, 10.0);
    }
    // Marks the points list changed so the canvas sees the points added directly to the model.
    window->model.touch(ModelList::points);
  }

  DrawingWidget& canvas() { return *window->drawing_widget; }
  ManualBoundaryTool& boundary() { return *canvas().tool_as<ManualBoundaryTool>(ToolMode::contour_selection_mode); }
  StructuralLineTool& line() { return *canvas().tool_as<StructuralLineTool>(ToolMode::struct_line_active); }
  StructuralLineDeleteTool& line_delete() {
    return *canvas().tool_as<StructuralLineDeleteTool>(ToolMode::struct_line_delete_active);
  }
  PlanModel& model() { return window->model; }
  QString status() const { return window->statusBar_->currentMessage(); }

  // Maps a survey position through the canvas's current transform, then rounds to whole pixels for
  // the mouse event.
  QPoint screen_of(double east, double north) { return canvas().point_transform()->to_screen(east, north).toPoint(); }
  QPoint screen_of(const QString& name) { return screen_of(pts[name]->east, pts[name]->north); }
  // Sends a press followed by its release, as a real click does. The release reports no buttons
  // held, so a tool acting on either event sees a complete click.
  void press(const QPoint& at, Qt::MouseButton button = Qt::LeftButton) {
    QMouseEvent event(QEvent::MouseButtonPress, at, canvas().mapToGlobal(at), button, button, Qt::NoModifier);
    QCoreApplication::sendEvent(&canvas(), &event);
    QMouseEvent release(QEvent::MouseButtonRelease, at, canvas().mapToGlobal(at), button, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&canvas(), &release);
  }
  void click(const QString& name) { press(screen_of(name)); }
  void key(int k) {
    QKeyEvent event(QEvent::KeyPress, k, Qt::NoModifier);
    QCoreApplication::sendEvent(&canvas(), &event);
  }

  ScriptedPrompts prompts;
  std::unique_ptr<MainWindow> window;
  std::map<QString, Point*> pts;
};

}  // namespace

TEST_F(SurfaceToolsTest, ManualBoundaryClosesOnTheFirstPickAfterThree) {
  create_boundary_manually(window->context());
  ASSERT_TRUE(canvas().is_active(ToolMode::contour_selection_mode));
  EXPECT_EQ(
      status(),
      QStringLiteral("Режим выбора контура: щелкните левой кнопкой мыши для выбора точек, правой - для завершения"));
  EXPECT_EQ(window->last_command_id, QStringLiteral("surface.boundary_manual"));

  click("sw");
  click("se");
  // With only two picks, picking the first point again neither closes the ring nor adds it a
  // second time.
  click("sw");  // two picks: the first point again closes nothing and is not added twice
  EXPECT_EQ(boundary().picks(), (std::vector<Point*>{pts["sw"], pts["se"]}));
  EXPECT_EQ(status(), QStringLiteral("Выбрано точек контура: 2"));
  // The spot at east 30, north 70 lies more than 25 m from every fixture point, so no point is
  // picked. The tests below reuse it as an empty place to press.
  press(screen_of(30, 70));  // far from every point: ignored
  click("ne");
  // A point already in the ring is skipped, so the count stays at three after ne.
  click("se");  // already picked
  EXPECT_EQ(boundary().picks().size(), 3u);
  // The first point picked after three or more closes the ring. The stored boundary lists each
  // point once, without repeating sw at the end.
  click("sw");
  ASSERT_EQ(model().completed_contours.size(), 1u);
  EXPECT_EQ(model().completed_contours[0], (SurfaceBoundary{pts["sw"], pts["se"], pts["ne"]}));
  EXPECT_FALSE(canvas().is_active(ToolMode::contour_selection_mode));
  EXPECT_TRUE(boundary().picks().empty());
  EXPECT_EQ(status(), QStringLiteral("Контур завершен"));
  EXPECT_EQ(window->last_command_id, QStringLiteral("surface.boundary_manual"));

  window->undo_last_action();
  EXPECT_TRUE(model().completed_contours.empty());
  // After undo the surface boundary list stays engaged but empty, rather than unset.
  EXPECT_TRUE(model().surface_contours->empty());
}

TEST_F(SurfaceToolsTest, ABoundaryWhoseRunFailsIsNotReportedAsBuilt) {
  // Every model refresh now throws, so the boundary run fails after its work and before any
  // success report.
  model().on_refresh_requested = [] { throw PlanError("the view is gone"); };
  create_boundary_automatically(window->context());
  EXPECT_FALSE(prompts.saw_text(QStringLiteral("Построен контур по 5 крайним точкам")));
  ASSERT_EQ(prompts.of_kind(QStringLiteral("critical")).size(), 1u);
  EXPECT_EQ(prompts.of_kind(QStringLiteral("critical"))[0].text,
            QStringLiteral("Ошибка построения контура: the view is gone"));

  // The manual ring: the failure is told, and the picks stay for another try.
  create_boundary_manually(window->context());
  // The fourth click on sw is the closing pick; the refresh it triggers throws.
  for (const char* name : {"sw", "se", "ne", "sw"}) click(QString::fromUtf8(name));
  model().on_refresh_requested = nullptr;
  ASSERT_EQ(prompts.of_kind(QStringLiteral("warning")).size(), 1u);
  EXPECT_EQ(prompts.of_kind(QStringLiteral("warning"))[0].text, QStringLiteral("the view is gone"));
  EXPECT_NE(status(), QStringLiteral("Контур завершен"));
  EXPECT_TRUE(canvas().is_active(ToolMode::contour_selection_mode));
  // A failed close keeps the tool active with its three picks, so the user can close again.
  EXPECT_EQ(boundary().picks().size(), 3u);
}

TEST_F(SurfaceToolsTest, ManualBoundaryStartStopsTheActiveTool) {
  // The manual boundary mode is marked as stopping other tools, which is why starting it ends the
  // zoom window.
  EXPECT_TRUE(mode_spec(ToolMode::contour_selection_mode).stops_others);
  canvas().set_active(ToolMode::zoom_window_mode, true);
  create_boundary_manually(window->context());
  EXPECT_FALSE(canvas().is_active(ToolMode::zoom_window_mode));
  EXPECT_TRUE(canvas().is_active(ToolMode::contour_selection_mode));
}

TEST_F(SurfaceToolsTest, ManualBoundaryMenuUndoAndExit) {
  create_boundary_manually(window->context());
  // A null choice stands for the menu closed without picking an entry.
  prompts.menu_choices.push_back(std::nullopt);  // closed without a choice
  press(screen_of(30, 70), Qt::RightButton);
  ASSERT_EQ(prompts.menus_shown.size(), 1u);
  const std::vector<MenuEntry>& menu = prompts.menus_shown[0];
  // The menu has four entries: Undo at 0, a separator at 2 and Exit at 3. Undo is enabled only
  // once there are picks.
  ASSERT_EQ(menu.size(), 4u);
  EXPECT_EQ(menu[0].text, QStringLiteral("Отменить"));
  EXPECT_FALSE(menu[0].enabled);  // nothing picked yet
  EXPECT_TRUE(menu[2].separator);
  EXPECT_TRUE(canvas().is_active(ToolMode::contour_selection_mode));

  for (const char* name : {"sw", "s", "se", "ne", "nw"}) click(name);
  // Choosing Undo drops the last pick, nw, and leaves four picks.
  prompts.menu_choices.push_back(0);  // Undo
  press(screen_of(30, 70), Qt::RightButton);
  EXPECT_TRUE(prompts.menus_shown[1][0].enabled);
  EXPECT_EQ(boundary().picks().size(), 4u);
  EXPECT_EQ(status(), QStringLiteral("Точка nw удалена. Выбрано точек: 4"));

  prompts.menu_choices.push_back(3);  // Exit
  press(screen_of(30, 70), Qt::RightButton);
  EXPECT_FALSE(canvas().is_active(ToolMode::contour_selection_mode));
  EXPECT_TRUE(boundary().picks().empty());
  EXPECT_EQ(status(), QStringLiteral("Режим выбора контура завершен"));
  EXPECT_TRUE(model().completed_contours.empty());

  create_boundary_manually(window->context());
  click("sw");
  // Escape ends the tool even with a pick held, and no ring is stored.
  key(Qt::Key_Escape);
  EXPECT_FALSE(canvas().is_active(ToolMode::contour_selection_mode));

  model().points.clear();
  create_boundary_manually(window->context());
  // With no points the tool refuses to start and says so instead.
  EXPECT_TRUE(prompts.saw_text(QStringLiteral("Сначала загрузите точки для создания контура поверхности.")));
  EXPECT_FALSE(canvas().is_active(ToolMode::contour_selection_mode));
}

TEST_F(SurfaceToolsTest, BoundaryLayerDrawsRingsAndFollowsItsViewToggle) {
  model().completed_contours.push_back({pts["sw"], pts["se"], pts["ne"], pts["nw"]});
  // The spot at east 100, north 25 lies on the square's east side, a quarter of the way up, away
  // from every point marker. Only the ring's line should colour it.
  const QPoint on_side = screen_of(100, 25);  // on the east side, away from points
  auto magenta_at = [&](const QPoint& at) {
    const QImage image = canvas().grab().toImage();
    // The side is vertical on screen, so a one-pixel search left and right tolerates rounding of
    // the line's position.
    for (int dx = -1; dx <= 1; ++dx) {
      if (image.pixelColor(at + QPoint(dx, 0)) == QColor(255, 0, 255)) return true;
    }
    return false;
  };
  EXPECT_TRUE(magenta_at(on_side));
  window->action(QStringLiteral("action_surface_contours"))->setChecked(false);
  // Unticking the view action alone is not enough here; the test repaints with refresh_view(true)
  // before it checks again.
  canvas().refresh_view(true);
  EXPECT_FALSE(magenta_at(on_side));
}

TEST_F(SurfaceToolsTest, StructuralLinePicksRepeatsAndFinishes) {
  create_structural_line(window->context());
  ASSERT_TRUE(canvas().is_active(ToolMode::struct_line_active));
  EXPECT_EQ(status(), QStringLiteral("Структурная линия: выбирайте точки (ЛКМ), ПКМ — меню"));
  click("sw");
  // Unlike the boundary tool, the structural line keeps a repeated pick: sw appears twice.
  click("sw");
  click("s");
  EXPECT_EQ(line().picks(), (std::vector<Point*>{pts["sw"], pts["sw"], pts["s"]}));
  EXPECT_EQ(status(), QStringLiteral("Выбрано точек: 3"));

  prompts.menu_choices.push_back(2);  // Finish
  press(screen_of(30, 70), Qt::RightButton);
  // The line's menu has three entries, with Finish at index 2.
  ASSERT_EQ(prompts.menus_shown.back().size(), 3u);
  EXPECT_FALSE(canvas().is_active(ToolMode::struct_line_active));
  ASSERT_EQ(model().structural_lines.size(), 1u);
  const StructuralLine& line = model().structural_lines[0];
  EXPECT_EQ(line.base, (std::vector<Point*>{pts["sw"], pts["sw"], pts["s"]}));
  // sw to s is 50 m. Points every 2 m from 2 to 48 give 24, and none falls on the end point
  // itself.
  EXPECT_EQ(line.generated.size(), 24u);  // 50 m at 2 m spacing, never on the end
  EXPECT_EQ(line.generated[0]->name, QStringLiteral("SL_1_1_1"));
  // The generated points join the model's list: 6 + 24 = 30.
  EXPECT_EQ(model().points.size(), 6u + 24u);
  EXPECT_EQ(window->last_command_id, QStringLiteral("surface.structural_line"));

  // One pick only: the tool ends without a record.
  create_structural_line(window->context());
  click("nw");
  prompts.menu_choices.push_back(2);
  press(screen_of(30, 70), Qt::RightButton);
  EXPECT_FALSE(canvas().is_active(ToolMode::struct_line_active));
  EXPECT_EQ(model().structural_lines.size(), 1u);
}

TEST_F(SurfaceToolsTest, StructuralLineDeleteSelectsConfirmsAndUndoes) {
  delete_structural_line(window->context());
  EXPECT_EQ(status(), QStringLiteral("Структурные линии отсутствуют."));
  EXPECT_FALSE(canvas().is_active(ToolMode::struct_line_delete_active));

  for (const auto& picks : {std::vector<Point*>{pts["sw"], pts["se"]}, std::vector<Point*>{pts["nw"], pts["ne"]}}) {
    ASSERT_TRUE(window->execute_command(
        std::make_unique<CreateStructuralLineCommand>(model(), *make_structural_line(model(), picks))));
  }
  const std::vector<Point*> before = model().points;
  delete_structural_line(window->context());
  ASSERT_TRUE(canvas().is_active(ToolMode::struct_line_delete_active));
  press(screen_of(30, 70));  // near no line: no selection
  EXPECT_FALSE(line_delete().selected);
  // The lines run sw–se along north 0 and nw–ne along north 100. A press 3 pixels below the north
  // line at east 25 falls within reach of that line, so index 1 is selected.
  press(screen_of(25, 100) + QPoint(0, 3));
  ASSERT_EQ(line_delete().selected, std::optional<std::size_t>(1));
  EXPECT_EQ(status(), QStringLiteral("Выбрана структурная линия. ПКМ — подтвердить удаление"));
  press(screen_of(30, 70));  // a miss keeps the selection
  EXPECT_EQ(line_delete().selected, std::optional<std::size_t>(1));
  // With a line selected, a right press confirms the deletion and ends the tool.
  press(screen_of(30, 70), Qt::RightButton);
  EXPECT_FALSE(canvas().is_active(ToolMode::struct_line_delete_active));
  EXPECT_EQ(status(), QStringLiteral("Структурная линия удалена"));
  ASSERT_EQ(model().structural_lines.size(), 1u);
  EXPECT_EQ(model().structural_lines[0].base[0], pts["sw"]);
  EXPECT_EQ(window->last_command_id, QStringLiteral("surface.delete_structural_line"));

  window->undo_last_action();
  EXPECT_EQ(model().structural_lines.size(), 2u);
  // Undo brings back the deleted line together with its generated points, and the list matches its
  // earlier order exactly.
  EXPECT_EQ(model().points, before);
  window->redo_last_action();
  EXPECT_EQ(model().structural_lines.size(), 1u);

  // A right press without a selection only ends the tool.
  delete_structural_line(window->context());
  // With nothing selected, the right press deletes nothing.
  press(screen_of(30, 70), Qt::RightButton);
  EXPECT_FALSE(canvas().is_active(ToolMode::struct_line_delete_active));
  EXPECT_EQ(model().structural_lines.size(), 1u);
}

TEST_F(SurfaceToolsTest, WithTwoToolsActiveTheEarlierRowTakesThePressAndEscape) {
  // The zoom window starts without stopping the structural line, and comes
  // before it in the press order.
  start_struct_line_mode(canvas());
  // Starting the zoom window leaves the structural line active, so both tools are live at once.
  canvas().start_zoom_window();
  ASSERT_TRUE(canvas().is_active(ToolMode::struct_line_active));
  click("sw");
  // The zoom window comes first in press order, so the click starts its band and the line gets no
  // pick.
  EXPECT_TRUE(canvas().zoom_window().band_active);
  EXPECT_TRUE(line().picks().empty());
  // The right press ends the zoom window without reaching the line tool, so no menu is shown.
  press(screen_of("c"), Qt::RightButton);  // the zoom window's right press ends it
  EXPECT_FALSE(canvas().is_active(ToolMode::zoom_window_mode));
  EXPECT_TRUE(prompts.menus_shown.empty());
  click("sw");
  EXPECT_EQ(line().picks(), (std::vector<Point*>{pts["sw"]}));

  // The manual boundary comes before the structural line: it takes the press,
  // and Escape ends it alone.
  canvas().set_active(ToolMode::contour_selection_mode, true);
  click("se");
  EXPECT_EQ(boundary().picks(), (std::vector<Point*>{pts["se"]}));
  EXPECT_EQ(line().picks().size(), 1u);
  // Escape ends only the tool that comes first, the boundary; the structural line stays active and
  // takes the next click.
  key(Qt::Key_Escape);
  EXPECT_FALSE(canvas().is_active(ToolMode::contour_selection_mode));
  EXPECT_TRUE(canvas().is_active(ToolMode::struct_line_active));
  click("s");
  EXPECT_EQ(line().picks(), (std::vector<Point*>{pts["sw"], pts["s"]}));
}

TEST_F(SurfaceToolsTest, ClosingTheProjectEndsToolsHoldingItsPoints) {
  // The close releases every point of the project: a tool that kept its picks
  // would point at freed memory on the next click.
  create_boundary_manually(window->context());
  click("sw");
  click("se");
  ASSERT_EQ(boundary().picks().size(), 2u);
  // Closing the project releases every point, so each tool still holding picks must be ended and
  // its picks cleared.
  window->close_project();
  EXPECT_FALSE(window->project_is_open());
  EXPECT_FALSE(canvas().is_active(ToolMode::contour_selection_mode));
  EXPECT_TRUE(boundary().picks().empty());
}
