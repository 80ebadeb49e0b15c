/*
 * Checks the dark/light theme switch. Toggling must update the window palette, the stylesheets of
 * the menu bar, toolbar blocks and labels, and the settings file. The application palette, an open
 * dialog, drop-down menus and new message boxes must stay light, and a new window must start in
 * the saved theme. Rendering is judged by grabbing a widget and counting its light pixels.
 * TearDown deletes the settings file so the next test's window starts light.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QTimer>

#include "app/main_window.h"
#include "core/json_text.h"
#include "gui/dialogs/settings_dialog.h"
#include "test_support.h"
#include "utils/light_theme.h"

using namespace karvel;

namespace {

// Window background colours expected in the light and the dark theme.
const QColor kLightWindow(240, 240, 240);
const QColor kDarkWindow(45, 45, 48);

// The share of pixels of a widget's picture whose lightness is above half.
double light_share(QWidget* w) {
  const QImage img = w->grab().toImage();
  int light = 0;
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x) light += QColor(img.pixel(x, y)).lightness() > 128;
  // A null image gives 0 instead of dividing by zero.
  return img.isNull() ? 0.0 : double(light) / (img.width() * img.height());
}

class ThemeTest : public ::testing::Test {
 protected:
  void SetUp() override { make_window(); }
  void TearDown() override {
    const QString settings = window->_settings_file_path;
    window.reset();
    QFile::remove(settings);  // the next window starts light
  }
  // Destroys any existing window first, so the new one reads the settings its predecessor wrote.
  void make_window() {
    window.reset();
    window = std::make_unique<MainWindow>(&prompts);
  }
  // Reads application.dark_theme straight from the file, independent of the window's in-memory
  // flag.
  bool file_says_dark() const {
    const Json root = parse_json_text(karvel::testing::read_file(window->_settings_file_path).toStdString());
    return root.at("application").at("dark_theme").get<bool>();
  }

  ScriptedPrompts prompts;
  std::unique_ptr<MainWindow> window;
};

}  // namespace

// Three toggles go dark, light, dark, and after each the flag, the file, the window palette and
// the stylesheets must agree. #2D2D30 marks the dark stylesheets, every extra toolbar carries
// _current_toolbar_stylesheet, the labels switch between white and black text, and the coordinate
// label keeps monospace. The final make_window shows the last state, dark, is restored.
TEST_F(ThemeTest, ToggleSwitchesAppliesAndKeepsTheThemeInTheSettingsFile) {
  ASSERT_FALSE(window->is_dark_theme);
  ASSERT_FALSE(window->extra_toolbars.empty());
  for (bool dark : {true, false, true}) {
    window->toggle_theme();
    EXPECT_EQ(window->is_dark_theme, dark);
    EXPECT_EQ(file_says_dark(), dark);
    EXPECT_EQ(window->palette().color(QPalette::Window), dark ? kDarkWindow : kLightWindow);
    // The application (and so every window but this one) stays light.
    EXPECT_EQ(QApplication::palette().color(QPalette::Window), kLightWindow);
    EXPECT_EQ(window->menu_bar->styleSheet().contains(QStringLiteral("#2D2D30")), dark);
    for (QToolBar* block : window->extra_toolbars) EXPECT_EQ(block->styleSheet(), window->_current_toolbar_stylesheet);
    EXPECT_EQ(window->_current_toolbar_stylesheet.contains(QStringLiteral("#2D2D30")), dark);
    const QString text_colour = dark ? QStringLiteral("#FFFFFF") : QStringLiteral("#000000");
    for (QLabel* label : {window->project_label, window->scale_label, window->step_label})
      EXPECT_TRUE(label->styleSheet().contains(text_colour)) << label->text().toStdString();
    // The coordinate read-out keeps its monospace face across switches.
    EXPECT_TRUE(window->nord_label->styleSheet().contains(QStringLiteral("monospace")));
  }
  // A new window starts in the theme last kept.
  make_window();
  EXPECT_TRUE(window->is_dark_theme);
  EXPECT_EQ(window->palette().color(QPalette::Window), kDarkWindow);
  EXPECT_TRUE(window->_current_toolbar_stylesheet.contains(QStringLiteral("#2D2D30")));
}

// The leftmost pixel at mid-height is the input's border, which must stay #CCCCCC in both themes.
TEST_F(ThemeTest, ToolbarInputsKeepTheirBordersThroughDarkAndBack) {
  const auto left_edge = [](QLineEdit* input) {
    const QImage img = input->grab().toImage();
    return QColor(img.pixel(0, img.height() / 2));
  };
  for (bool dark : {true, false}) {
    window->toggle_theme();
    ASSERT_EQ(window->is_dark_theme, dark);
    for (QLineEdit* input : {window->scale_input, window->height_input, window->step_input})
      EXPECT_EQ(left_edge(input), QColor(0xCC, 0xCC, 0xCC)) << (dark ? "dark" : "light again");
  }
}

// A dialog already styled light must keep its palette and stylesheets when the window turns dark.
// _is_dialog_child and _is_toolbar_child must sort widgets correctly. A message box parented to
// the dark window must render over 90% light and the open file menu over 80%, while the menu bar
// renders under 20% light.
TEST_F(ThemeTest, DarkThemeLeavesAnOpenDialogTheMenusAndNewMessageBoxesLight) {
  window->show();
  QDialog open_dialog(window.get());
  auto* dialog_label = new QLabel(QStringLiteral("Path:"), &open_dialog);
  auto* dialog_edit = new QLineEdit(&open_dialog);
  _apply_light_theme_to_window(&open_dialog);
  open_dialog.show();

  window->toggle_theme();
  ASSERT_TRUE(window->is_dark_theme);
  EXPECT_EQ(open_dialog.palette().color(QPalette::Window), kLightWindow);
  EXPECT_FALSE(dialog_label->styleSheet().contains(QStringLiteral("#FFFFFF")));
  EXPECT_FALSE(dialog_edit->styleSheet().contains(QStringLiteral("#3E3E42")));
  EXPECT_TRUE(window->_is_dialog_child(dialog_label));
  EXPECT_FALSE(window->_is_dialog_child(window->project_label));
  EXPECT_TRUE(window->_is_toolbar_child(window->scale_input));
  EXPECT_FALSE(window->_is_toolbar_child(window->nord_label));

  // A message box that is a child of the dark window is shown light.
  QMessageBox box(window.get());
  box.setText(QStringLiteral("message"));
  box.show();
  EXPECT_EQ(box.palette().color(QPalette::Window), kLightWindow);
  EXPECT_EQ(box.styleSheet(), STYLESHEET_DIALOG);
  EXPECT_GT(light_share(&box), 0.9);

  // Drop-down menus stay light; the menu bar turns dark.
  ASSERT_NE(window->menu(QStringLiteral("file")), nullptr);
  window->menu(QStringLiteral("file"))->popup(window->mapToGlobal(QPoint(10, 30)));
  EXPECT_GT(light_share(window->menu(QStringLiteral("file"))), 0.8);
  window->menu(QStringLiteral("file"))->hide();
  EXPECT_LT(light_share(window->menu_bar), 0.2);
}

// update_theme_icon looks in the current theme's folder and then the light one. In dark mode it
// finds theme.svg in icons/. In light mode its theme_dark icon exists in neither folder, so the
// icon stays null and nothing fails.
TEST_F(ThemeTest, ThemeIconIsTakenFromTheLightFolderWhenTheDarkOneLacksIt) {
  // The working folder of the tests has no icons; give it one light icon only.
  QDir().mkpath(QStringLiteral("icons"));
  // The source-folder macro is a string literal joined to the path at compile time.
  QFile::copy(QStringLiteral(KARVEL_SOURCE_DIR "/resources/icons/theme.svg"), QStringLiteral("icons/theme.svg"));
  window->is_dark_theme = true;
  window->theme_action->setIcon(QIcon());
  window->update_theme_icon();
  EXPECT_FALSE(window->theme_action->icon().isNull());
  window->is_dark_theme = false;  // its icon, theme_dark, exists nowhere: nothing is set, nothing fails
  window->theme_action->setIcon(QIcon());
  window->update_theme_icon();
  EXPECT_TRUE(window->theme_action->icon().isNull());
  QDir(QStringLiteral("icons")).removeRecursively();
}
