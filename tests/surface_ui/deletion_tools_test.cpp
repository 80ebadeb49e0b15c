/*
 * Tests of the boundary-delete and TIN-delete tools on the surface plan, driven through the
 * ToolTest fixture's press, status and prompt helpers. SetUp builds a grid TIN with two
 * overlapping boundaries. Each test starts a tool through the window context or its action, clicks
 * plan positions mapped by screen_of, and answers the tool's right-button menu with choices queued
 * in prompts. The checks cover the selection, status text, menu entries, the undo stack and the
 * model lists. Cases that empty a model list swap it out and back so the next case starts from the
 * full model.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QImage>

#include "cad_tools_ui/tool_fixture.h"
#include "core/command_history.h"
#include "core/errors.h"
#include "surface/boundary_deletion.h"
#include "surface/surface_fixtures.h"
#include "surface/ui/boundary_tools.h"
#include "surface/ui/surface_module.h"

using namespace karvel;
using namespace karvel::testing;

namespace {

// A 100 m grid TIN (10 m cells, 200 triangles) at 5 px per metre, with two
// boundaries: A over east 0..50 and B over east 40..100, sharing the column
// of cells between 40 and 50.
class DeletionToolsTest : public ToolTest {
 protected:
  // grid's first index steps east and its second north, 10 m apart, so A runs from grid[0] to
  // grid[5] (east 0..50) and B from grid[4] to grid[10] (east 40..100). The boundary list is
  // touched before the elevation contours are regenerated from the model.
  void SetUp() override {
    ToolTest::SetUp();
    grid = add_grid_tin(model(), 10, 10.0);
    a = {grid[0][0], grid[5][0], grid[5][10], grid[0][10]};
    b = {grid[4][0], grid[10][0], grid[10][10], grid[4][10]};
    model().completed_contours = {a, b};
    model().touch(ModelList::completed_contours);
    model().elevation_contours = regenerate_elevation_contours(model());
  }

  BoundaryDeleteTool& tool() { return *canvas().tool_as<BoundaryDeleteTool>(ToolMode::delete_contour_mode); }
  void start_boundary_delete() { delete_boundary(window->context()); }
  void start_tin_delete() { delete_tin_in_boundary(window->context()); }
  // The answer is queued before the right press because the menu that press opens takes the front
  // choice; an empty optional answers with no entry.
  void menu(std::optional<int> choice) {
    prompts.menu_choices.push_back(choice);
    press(screen_of(70, 70), Qt::RightButton);
  }
  QString top_undo_name() { return window->history.undo_stack.back()->name(); }
  // Whether the plan shows the boundary-delete highlight (red, 3 px, under
  // the TIN edges' half-transparent blue) at a screen position or beside it;
  // the plain boundary there is magenta.
  bool red_at(const QPoint& at) {
    // The pixel and its two horizontal neighbours are tested so a 3 px line still counts if
    // rounding moves it one pixel. The bounds allow red dimmed under the blue edges but reject
    // magenta, whose blue is high.
    const QImage image = canvas().grab().toImage();
    for (int dx = -1; dx <= 1; ++dx) {
      const QColor c = image.pixelColor(at + QPoint(dx, 0));
      if (c.red() >= 0xb0 && c.green() < 0x90 && c.blue() < 0x90) return true;
    }
    return false;
  }

  std::vector<std::vector<Point*>> grid;
  SurfaceBoundary a, b;
};

}  // namespace

// Worked numbers: 15 px is 3 m, inside the 4.5 m reach; 25 px is 5 m, outside it. At east 46.5 A's
// east side is 3.5 m away and B's west side 6.5 m, so A (index 0) wins. At 42.5 the distances are
// 7.5 m and 2.5 m, so B wins. The point at north -5 is 5 m from the end of the side, so distance
// is measured to the segment, not the whole line.
TEST_F(DeletionToolsTest, BoundaryPickTable) {
  // 22.5 px is 4.5 m here.
  struct Case {
    const char* what;
    double east, north;
    std::vector<std::size_t> picked;
  };
  const std::vector<Case> cases{
      {"on A's west side", 0, 50, {0}},
      {"15 px off A's west side", -3, 50, {0}},
      {"25 px off A's west side", -5, 50, {}},
      {"25 px beyond the south end of A's west side, on its prolongation", 0, -5, {}},
      {"nearer A's east side than B's west side", 46.5, 50, {0}},
      {"nearer B's west side than A's east side", 42.5, 50, {1}},
      {"on both north sides: the earlier boundary", 45, 100, {0}},
      {"on B's closing side", 40, 70, {1}},
  };
  for (const Case& k : cases) {
    // Restarting the tool before each case gives every case an empty selection to start from.
    start_boundary_delete();
    press(screen_of(k.east, k.north));
    EXPECT_EQ(tool().selected(), k.picked) << k.what;
  }

  // Without survey points nothing is picked.
  start_boundary_delete();
  // The points are cleared after the tool starts, so only the click itself meets the empty point
  // list.
  model().points.clear();
  press(screen_of(0, 50));
  EXPECT_TRUE(tool().selected().empty());
}

TEST_F(DeletionToolsTest, BoundaryPicksMenuAndHighlight) {
  window->action(QStringLiteral("surface.delete_boundary"))->trigger();
  ASSERT_TRUE(canvas().is_active(ToolMode::delete_contour_mode));
  EXPECT_EQ(status(), QStringLiteral("Выберите контуры для удаления (ЛКМ), ПКМ — меню"));
  EXPECT_EQ(window->last_command_id, QStringLiteral("surface.delete_boundary"));

  const QPoint west_side = screen_of(0, 55);  // between two survey points
  EXPECT_FALSE(red_at(west_side));
  press(west_side);
  press(west_side);  // picked already: no second pick
  EXPECT_EQ(tool().selected(), (std::vector<std::size_t>{0}));
  EXPECT_EQ(status(), QStringLiteral("Выбрано контуров для удаления: 1"));
  EXPECT_TRUE(red_at(west_side));

  // The five entries are Undo last selection, Continue, a separator, Delete and Exit, which is why
  // Continue is 1 and Exit is 4.
  menu(0);  // Undo last selection
  ASSERT_EQ(prompts.menus_shown.size(), 1u);
  const std::vector<MenuEntry>& entries = prompts.menus_shown[0];
  ASSERT_EQ(entries.size(), 5u);
  EXPECT_EQ(entries[0].text, QStringLiteral("Отменить последний выбор"));
  EXPECT_TRUE(entries[2].separator);
  EXPECT_EQ(entries[3].text, QStringLiteral("Удалить выбранные контуры"));
  EXPECT_TRUE(entries[0].enabled && entries[3].enabled);
  EXPECT_TRUE(tool().selected().empty());
  EXPECT_FALSE(red_at(west_side));

  menu(1);  // Continue: the Undo and Delete entries are off without picks
  EXPECT_FALSE(prompts.menus_shown[1][0].enabled);
  EXPECT_FALSE(prompts.menus_shown[1][3].enabled);
  EXPECT_TRUE(canvas().is_active(ToolMode::delete_contour_mode));
  menu(4);  // Exit
  EXPECT_FALSE(canvas().is_active(ToolMode::delete_contour_mode));
  EXPECT_EQ(model().completed_contours.size(), 2u);
}

// The two boundaries together cover the whole grid, so all 200 triangles go, and with no TIN left
// the regenerated elevation contours are empty.
TEST_F(DeletionToolsTest, DeleteFromTheMenuReportsWhatWentAndUndoes) {
  const std::vector<TinTriangle> tin_before = model().tin_triangles;
  start_boundary_delete();
  press(screen_of(100, 50));  // B
  press(screen_of(0, 50));    // A
  menu(3);
  EXPECT_FALSE(canvas().is_active(ToolMode::delete_contour_mode));
  EXPECT_TRUE(model().completed_contours.empty());
  EXPECT_TRUE(model().tin_triangles.empty());
  EXPECT_TRUE(model().elevation_contours.empty());
  EXPECT_EQ(status(), QStringLiteral("Удалено контуров: 2 и 200 треугольников в них"));
  EXPECT_EQ(top_undo_name(), QStringLiteral("Удалить 2 контур(ов)"));
  EXPECT_EQ(window->last_command_id, QStringLiteral("surface.delete_boundary"));

  window->undo_last_action();
  EXPECT_EQ(model().completed_contours, (std::vector<SurfaceBoundary>{a, b}));
  EXPECT_EQ(model().tin_triangles.size(), tin_before.size());

  // Without TIN inside, the message counts boundaries only.
  model().tin_triangles.clear();
  start_boundary_delete();
  press(screen_of(0, 50));
  menu(3);
  EXPECT_EQ(status(), QStringLiteral("Удалено контуров: 1"));
  EXPECT_EQ(model().completed_contours, (std::vector<SurfaceBoundary>{b}));
}

// The selection holds list indices. Once the undo puts A back at index 0, the stored index no
// longer names the boundary that was picked, so the Delete entry is off and both lists stay whole.
TEST_F(DeletionToolsTest, AnUndoBetweenPickAndDeleteDeletesNoOtherBoundary) {
  ASSERT_TRUE(window->execute_command(
      std::make_unique<DeleteSelectedContoursCommand>(model(), std::vector<SurfaceBoundary>{a})));
  ASSERT_EQ(model().completed_contours, (std::vector<SurfaceBoundary>{b}));
  start_boundary_delete();
  press(screen_of(100, 50));  // B, first in the list now
  ASSERT_EQ(tool().selected(), (std::vector<std::size_t>{0}));

  window->undo_last_action();  // A is back in front of B
  ASSERT_EQ(model().completed_contours, (std::vector<SurfaceBoundary>{a, b}));
  EXPECT_FALSE(red_at(screen_of(0, 55)));  // the stale pick names A now: not drawn
  menu(3);
  EXPECT_FALSE(prompts.menus_shown.back()[3].enabled);
  EXPECT_EQ(model().completed_contours, (std::vector<SurfaceBoundary>{a, b}));
  EXPECT_EQ(model().tin_triangles.size(), 200u);
  EXPECT_TRUE(canvas().is_active(ToolMode::delete_contour_mode));
}

// The refresh hook throws during the deletion. The error text must reach the prompts, no success
// status may be shown, and both lists must keep their full sizes.
TEST_F(DeletionToolsTest, AFailedDeletionIsToldAndNotReportedAsDone) {
  start_boundary_delete();
  press(screen_of(0, 50));
  model().on_refresh_requested = [] { throw PlanError("the view is gone"); };
  menu(3);
  model().on_refresh_requested = nullptr;
  EXPECT_TRUE(prompts.saw_text(QStringLiteral("the view is gone")));
  EXPECT_FALSE(status().startsWith(QStringLiteral("Удалено контуров")));
  EXPECT_EQ(model().completed_contours.size(), 2u);
  EXPECT_EQ(model().tin_triangles.size(), 200u);
}

TEST_F(DeletionToolsTest, DeleteTinMenuRefusesWithoutTinOrBoundary) {
  struct Case {
    const char* what;
    bool clear_tin, clear_boundaries;
    const char* message;
  };
  const std::vector<Case> cases{
      {"no TIN", true, false, "TIN-поверхность не найдена для удаления."},
      {"no boundary", false, true, "Контуры поверхности не найдены для удаления TIN."},
  };
  // Swapping the list into a local and back restores it for the next case.
  for (const Case& k : cases) {
    std::vector<TinTriangle> tin;
    std::vector<SurfaceBoundary> rings;
    if (k.clear_tin) std::swap(tin, model().tin_triangles);
    if (k.clear_boundaries) std::swap(rings, model().completed_contours);
    start_tin_delete();
    EXPECT_EQ(status(), QString::fromUtf8(k.message)) << k.what;
    EXPECT_FALSE(canvas().is_active(ToolMode::delete_tin_mode)) << k.what;
    if (k.clear_tin) std::swap(tin, model().tin_triangles);
    if (k.clear_boundaries) std::swap(rings, model().completed_contours);
  }
}

TEST_F(DeletionToolsTest, DeleteTinTakesTheFirstBoundaryHoldingTheClick) {
  window->action(QStringLiteral("surface.delete_tin"))->trigger();
  ASSERT_TRUE(canvas().is_active(ToolMode::delete_tin_mode));
  EXPECT_EQ(status(), QStringLiteral("Укажите любое место внутри контура удаляемой поверхности (ЛКМ)"));
  // The click lies in both boundaries; A is first, so A's five columns (5 x 10 cells x 2 = 100
  // triangles) go, shared column included, and only triangles east of 50 remain.
  press(screen_of(45, 50));  // inside A and B: A, with the shared column
  EXPECT_FALSE(canvas().is_active(ToolMode::delete_tin_mode));
  EXPECT_EQ(model().tin_triangles.size(), 100u);
  for (const TinTriangle& t : model().tin_triangles) EXPECT_GT(triangle_centroid(t)->x, 50.0);
  EXPECT_EQ(model().completed_contours.size(), 2u);
  EXPECT_EQ(top_undo_name(), QStringLiteral("Удалить TIN в контуре"));
  EXPECT_EQ(window->last_command_id, QStringLiteral("surface.delete_tin"));

  // A click in a boundary that holds no triangle any more still records a deletion.
  const std::size_t entries = window->history.undo_stack.size();
  start_tin_delete();
  press(screen_of(10, 50));
  EXPECT_EQ(window->history.undo_stack.size(), entries + 1);
  EXPECT_EQ(top_undo_name(), QStringLiteral("Удалить TIN в контуре"));
  EXPECT_EQ(model().tin_triangles.size(), 100u);

  window->undo_last_action();
  window->undo_last_action();
  EXPECT_EQ(model().tin_triangles.size(), 200u);
}

TEST_F(DeletionToolsTest, DeleteTinClicksThatDeleteNothing) {
  struct Case {
    const char* what;
    double east, north;
    Qt::MouseButton button;
    bool empty_tin_after_start;
    QString status;
  };
  const std::vector<Case> cases{
      {"outside every boundary", 105, 50, Qt::LeftButton, false,
       QStringLiteral("Точка не находится внутри контура поверхности")},
      {"the TIN went after the start", 20, 50, Qt::LeftButton, true, QStringLiteral("TIN-поверхность не найдена")},
      {"right press", 20, 50, Qt::RightButton, false, QString()},
  };
  // In each case the tool must end with the undo stack unchanged. In the empty-TIN case the
  // triangles are taken only after the start, so the start's own check passes and the click meets
  // the empty list.
  for (const Case& k : cases) {
    const std::size_t entries = window->history.undo_stack.size();
    start_tin_delete();
    std::vector<TinTriangle> kept;
    if (k.empty_tin_after_start) std::swap(kept, model().tin_triangles);
    press(screen_of(k.east, k.north), k.button);
    if (k.empty_tin_after_start) std::swap(kept, model().tin_triangles);
    EXPECT_FALSE(canvas().is_active(ToolMode::delete_tin_mode)) << k.what;
    EXPECT_EQ(status(), k.status) << k.what;
    EXPECT_EQ(window->history.undo_stack.size(), entries) << k.what;
    EXPECT_EQ(model().tin_triangles.size(), 200u) << k.what;
  }
}
