/*
 * Checks the menus and toolbar the window builds: the View menu's layer toggles and how that menu
 * reopens after a toggle, the Ctrl+E shortcut, and that every listed command has a handler. It
 * also checks the nine toolbar blocks with their order, areas and button counts, the parameter
 * inputs, and icon lookup between the light and dark icon folders. Blocks are found by object
 * name, 'toolbar_block_' plus a key. Icons are written as one-colour SVG files, so a sampled pixel
 * tells which folder an icon came from.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QKeyEvent>
#include <QLineEdit>

#include "app/main_window.h"
#include "test_support.h"

using namespace karvel;

namespace {

class MenusToolbarTest : public ::testing::Test {
 protected:
  void SetUp() override { window = std::make_unique<MainWindow>(&prompts); }
  // Returns nullptr when no block has that name; callers assert against that.
  QToolBar* block(const char* name) const {
    return window->findChild<QToolBar*>(QStringLiteral("toolbar_block_") + QString::fromUtf8(name));
  }
  ScriptedPrompts prompts;
  std::unique_ptr<MainWindow> window;
};

// A one-colour square icon file.
void write_icon(const QString& folder, const QString& key, const char* colour) {
  QDir().mkpath(folder);
  QFile f(QDir(folder).filePath(key + QStringLiteral(".svg")));
  // An ASSERT in a void helper returns from the helper only, not from the test.
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(
      QByteArray("<svg xmlns='http://www.w3.org/2000/svg' width='16' height='16'><rect width='16' height='16' fill='") +
      colour + "'/></svg>");
}

// The centre pixel of the 16×16 rendering is enough, since each icon is one colour.
QColor icon_colour(const QAction* action) {
  return action->icon().pixmap(16, 16).toImage().pixelColor(8, 8);
}

}  // namespace

// The eleven toggles must appear in this order, be found by object name, be checkable and start
// checked, except the point height and point description layers. The reopen flag starts false.
TEST_F(MenusToolbarTest, ViewTogglesStartAsTheLayersShowAndAreFoundByName) {
  const struct {
    const char* name;
    bool checked;
  } toggles[] = {{"action_points", true},
                 {"action_point_name", true},
                 {"action_point_height", false},
                 {"action_point_desc", false},
                 {"action_structure_lines", true},
                 {"action_surface_contours", true},
                 {"action_tin_surface", true},
                 {"action_contours", true},
                 {"action_symbols", true},
                 {"action_grid", true},
                 {"action_draw", true}};
  ASSERT_EQ(window->menu(QStringLiteral("view"))->actions().size(), 11);
  int i = 0;
  for (const auto& t : toggles) {
    auto* action = window->findChild<QAction*>(QString::fromUtf8(t.name));
    ASSERT_NE(action, nullptr) << t.name;
    EXPECT_EQ(window->menu(QStringLiteral("view"))->actions()[i++], action) << t.name;
    EXPECT_TRUE(action->isCheckable()) << t.name;
    EXPECT_EQ(action->isChecked(), t.checked) << t.name;
  }
  EXPECT_FALSE(window->_reopen_view_menu_flag);
}

// A click flips only its own layer and schedules the View menu to reopen. Right after the trigger
// the menu is still hidden and the flag false, and after processEvents the menu is visible again.
// A second click checks the layer again.
TEST_F(MenusToolbarTest, ClickingAToggleSwitchesItsLayerAndBringsTheViewMenuBack) {
  window->show();
  window->action(QStringLiteral("action_point_name"))->trigger();
  EXPECT_FALSE(window->findChild<QAction*>(QStringLiteral("action_point_name"))->isChecked());
  EXPECT_TRUE(window->action(QStringLiteral("action_points"))->isChecked());
  EXPECT_FALSE(window->_reopen_view_menu_flag);
  EXPECT_FALSE(window->menu(QStringLiteral("view"))->isVisible());
  QCoreApplication::processEvents();
  EXPECT_TRUE(window->menu(QStringLiteral("view"))->isVisible());  // reopened for the next toggle

  window->menu(QStringLiteral("view"))->hide();
  window->action(QStringLiteral("action_point_name"))->trigger();
  QCoreApplication::processEvents();
  EXPECT_TRUE(window->action(QStringLiteral("action_point_name"))->isChecked());
  window->menu(QStringLiteral("view"))->hide();
}

// A toggle changed by code rather than by a click only sets _reopen_view_menu_flag.
// _reopen_view_menu shows the menu. The first Escape closes it, the flag brings it back at once
// and is cleared, and the second Escape closes it for good.
TEST_F(MenusToolbarTest, AToggleSetByTheProgramOpensNoMenuUntilTheViewMenuHides) {
  window->show();
  window->action(QStringLiteral("action_grid"))->setChecked(false);  // as opening a project does
  QCoreApplication::processEvents();
  EXPECT_TRUE(window->_reopen_view_menu_flag);
  EXPECT_FALSE(window->menu(QStringLiteral("view"))->isVisible());

  // The next time the View menu closes it comes back at once, once.
  window->_reopen_view_menu();
  QCoreApplication::processEvents();
  ASSERT_TRUE(window->menu(QStringLiteral("view"))->isVisible());
  QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  QCoreApplication::sendEvent(window->menu(QStringLiteral("view")), &escape);
  QCoreApplication::processEvents();
  EXPECT_TRUE(window->menu(QStringLiteral("view"))->isVisible());
  EXPECT_FALSE(window->_reopen_view_menu_flag);
  QCoreApplication::sendEvent(window->menu(QStringLiteral("view")), &escape);
  QCoreApplication::processEvents();
  EXPECT_FALSE(window->menu(QStringLiteral("view"))->isVisible());
}

// Adding the action to the window itself is what lets its shortcut fire while the menu is closed;
// smooth_contour is added the same way.
TEST_F(MenusToolbarTest, EditEdgeShortcutWorksWithTheMenuClosed) {
  EXPECT_EQ(window->action(QStringLiteral("surface.edit_edge"))->shortcut(), QKeySequence(QStringLiteral("Ctrl+E")));
  EXPECT_TRUE(window->actions().contains(window->action(QStringLiteral("surface.edit_edge"))));
  EXPECT_TRUE(window->actions().contains(window->action(QStringLiteral("surface.smooth_contour"))));
}

// Every menu entry and toolbar button reaches its tool: none answers "not
// available yet". (Rows that only name history steps have no handler.)
TEST_F(MenusToolbarTest, EveryEntryHasItsHandler) {
  // A row counts as shown when it has Russian menu or toolbar text; the Russian field is used as
  // the marker of presence.
  for (const CommandRow& row : window->context().commands().rows()) {
    if (row.menu.ru.isEmpty() && row.toolbar.ru.isEmpty()) continue;
    EXPECT_TRUE(window->context().commands().has_handler(row.id)) << row.id.toStdString();
  }
}

// Each block's place in _all_toolbars, its area, its button count and its trailing separator are
// fixed. Every block is movable but cannot float or dock at the bottom, and the inputs block is
// also kept off both sides. The counts 4+0+5+5+6+8+7+5+8 sum to 48, the size of toolbar_buttons.
TEST_F(MenusToolbarTest, NineBlocksInTheirDefaultArrangement) {
  const struct {
    const char* name;
    Qt::ToolBarArea area;
    int buttons;
  } blocks[] = {{"file", Qt::TopToolBarArea, 4},
                {"inputs", Qt::TopToolBarArea, 0},
                {"import_points", Qt::TopToolBarArea, 5},
                {"surface_tools", Qt::TopToolBarArea, 5},
                {"cogo_tools", Qt::LeftToolBarArea, 6},
                {"drawing_tools", Qt::LeftToolBarArea, 8},
                {"annotation_tools", Qt::LeftToolBarArea, 7},
                {"symbols", Qt::TopToolBarArea, 5},
                {"utility", Qt::TopToolBarArea, 8}};
  const auto all = window->_all_toolbars();
  ASSERT_EQ(all.size(), 9u);
  int i = 0;
  for (const auto& b : blocks) {
    QToolBar* tb = block(b.name);
    ASSERT_NE(tb, nullptr) << b.name;
    EXPECT_EQ(all[i++], tb) << b.name;
    EXPECT_EQ(window->toolBarArea(tb), b.area) << b.name;
    EXPECT_FALSE(tb->isFloatable()) << b.name;
    EXPECT_TRUE(tb->isMovable()) << b.name;
    EXPECT_FALSE(tb->isAreaAllowed(Qt::BottomToolBarArea)) << b.name;
    int buttons = 0;
    // Only actions registered in toolbar_buttons count, so separators and input widgets are not
    // buttons.
    for (QAction* a : tb->actions()) buttons += window->toolbar_buttons.count(a);
    EXPECT_EQ(buttons, b.buttons) << b.name;
    EXPECT_TRUE(tb->actions().last()->isSeparator()) << b.name;
  }
  EXPECT_FALSE(block("inputs")->isAreaAllowed(Qt::LeftToolBarArea));
  EXPECT_FALSE(block("inputs")->isAreaAllowed(Qt::RightToolBarArea));
  EXPECT_EQ(window->toolbar_buttons.size(), 48u);
  // The left edge holds the three tool blocks one below the other.
  window->show();
  EXPECT_LT(block("cogo_tools")->y(), block("drawing_tools")->y());
  EXPECT_LT(block("drawing_tools")->y(), block("annotation_tools")->y());
}

// The inputs start from the model's default scale. Text is stored as typed even when not numeric,
// and blank text keeps the previous value, '5'.
TEST_F(MenusToolbarTest, InputsKeepTheProjectParametersAsTyped) {
  EXPECT_EQ(window->scale_input->text(), QStringLiteral("1000"));
  window->scale_input->setText(QStringLiteral("500"));
  window->height_input->setText(QStringLiteral("abc"));
  window->step_input->setText(QStringLiteral("   "));
  EXPECT_EQ(window->model.survey_scale, QStringLiteral("500"));
  EXPECT_EQ(window->model.contour_height, QStringLiteral("abc"));
  EXPECT_EQ(window->model.thick_contour_step, QStringLiteral("5"));
}

// Red marks the light folder and blue the dark one; an icon comes from the current theme's folder,
// else from the other. In light, undo is red and zoom_in, found only in the dark folder, is blue.
// In dark, undo is blue and redo, found only in the light folder, is red. The theme button shows
// theme_dark while light and theme while dark.
TEST_F(MenusToolbarTest, IconsComeFromTheThemesFolderElseTheOtherOne) {
  const QString light = QDir::current().filePath(QStringLiteral("icons"));
  const QString dark = QDir::current().filePath(QStringLiteral("icons_dark"));
  write_icon(light, QStringLiteral("undo"), "#ff0000");
  write_icon(dark, QStringLiteral("undo"), "#0000ff");
  write_icon(light, QStringLiteral("redo"), "#ff0000");    // none in the dark folder
  write_icon(dark, QStringLiteral("zoom_in"), "#0000ff");  // none in the light folder
  write_icon(light, QStringLiteral("theme_dark"), "#00ff00");
  write_icon(light, QStringLiteral("theme"), "#ffff00");

  // Finds the toolbar action through its command row's icon key; nullptr when none matches.
  auto action = [this](const char* key) {
    for (const auto& [a, id] : window->toolbar_buttons)
      if (window->commands().row(id)->icon == QString::fromUtf8(key)) return a;
    return static_cast<QAction*>(nullptr);
  };
  window->is_dark_theme = false;
  // Reloads the icons for the current is_dark_theme.
  window->_refresh_toolbar_actions();
  EXPECT_EQ(icon_colour(action("undo")), QColor(Qt::red));
  EXPECT_EQ(icon_colour(action("zoom_in")), QColor(Qt::blue));
  EXPECT_EQ(icon_colour(window->theme_action), QColor(Qt::green));  // the moon while light

  window->is_dark_theme = true;
  window->_refresh_toolbar_actions();
  EXPECT_EQ(icon_colour(action("undo")), QColor(Qt::blue));
  EXPECT_EQ(icon_colour(action("redo")), QColor(Qt::red));
  EXPECT_EQ(icon_colour(window->theme_action), QColor(Qt::yellow));  // the sun while dark

  // Removes both folders so other tests see the working folder without icons.
  QDir(light).removeRecursively();
  QDir(dark).removeRecursively();
}
