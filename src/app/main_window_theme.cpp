// The main window's light and dark themes. The window, its menu bar, toolbar
// blocks, status bar and loose labels and line edits follow the theme; drop-
// down menus and every dialog stay light (the dialog filter of
// utils/dialog_theme.h restyles dialogs as they are shown).
#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QLineEdit>
#include <QMenuBar>
#include <QSvgRenderer>

#include "app/main_window.h"
#include "app/theme_styles.h"
#include "canvas/drawing_widget.h"
#include "utils/dialog_theme.h"

namespace karvel {

namespace {

QString icon_path(const QString& folder, const QString& name) {
  return folder + QLatin1Char('/') + name + QStringLiteral(".svg");
}

}  // namespace

void _apply_light_theme_to_window(QWidget* widget, const QString& style) {
  try {
    apply_light_to_dialog(widget, style);
  } catch (...) {
    // A widget that cannot take the light look keeps its own; the dialog still works.
  }
}

bool MainWindow::_is_toolbar_child(QWidget* widget) const {
  for (QToolBar* block : _all_toolbars()) {
    try {
      if (block && block->isAncestorOf(widget)) return true;
    } catch (...) {
      // A toolbar being torn down is not an ancestor of anything worth styling.
    }
  }
  return false;
}

bool MainWindow::_is_dialog_child(QWidget* widget) const {
  // QMessageBox, QInputDialog and QProgressDialog are dialogs too.
  for (QWidget* w = widget; w; w = w->parentWidget())
    if (qobject_cast<QDialog*>(w)) return true;
  return false;
}

void MainWindow::_apply_theme(bool dark) {
  setStyleSheet(window_style_sheet(dark));
  if (dark) {
    setPalette(window_palette(true));
    // Dialogs, menus and tooltips take the application's palette: keep it light.
    if (const auto light = get_light_app_palette()) QApplication::setPalette(*light);
  } else {
    const QPalette light = window_palette(false);
    QApplication::setPalette(light);
    setPalette(light);
  }
  if (menu_bar) menu_bar->setStyleSheet(menu_bar_style_sheet(dark));

  _current_toolbar_stylesheet = toolbar_style_sheet(dark);
  for (QToolBar* block : _all_toolbars()) block->setStyleSheet(_current_toolbar_stylesheet);

  // Loose labels and line edits of the window; dialogs keep their light look
  // under the dark theme.
  auto restyle = [&](QWidget* w) { return !_is_toolbar_child(w) && !(dark && _is_dialog_child(w)); };
  for (QLabel* label : findChildren<QLabel*>())
    if (restyle(label)) label->setStyleSheet(label_style(dark));
  for (QLineEdit* edit : findChildren<QLineEdit*>())
    if (restyle(edit)) edit->setStyleSheet(line_edit_style(dark));
  // The coordinate read-out keeps its monospace face in both themes.
  for (QLabel* coord : {nord_label, east_label})
    if (coord) coord->setStyleSheet(coord_label_style(dark));
  _style_input_labels(dark);
}

void MainWindow::_style_input_labels(bool dark) {
  try {
    for (QLabel* label : {scale_label, height_label, step_label})
      if (label) label->setStyleSheet(label_style(dark));
  } catch (...) {
    // Labels keep their earlier colour; the inputs still work.
  }
}

void MainWindow::set_light_theme() {
  _apply_theme(false);
}

void MainWindow::set_dark_theme() {
  _apply_theme(true);
}

void MainWindow::toggle_theme() {
  is_dark_theme = !is_dark_theme;
  if (is_dark_theme)
    set_dark_theme();
  else
    set_light_theme();
  update_theme_icon();
  save_settings();
  if (drawing_widget) drawing_widget->refresh_view();
  _refresh_menu_translations();
  _refresh_toolbar_actions();
  _refresh_toolbar_inputs_block();
  _style_input_labels(is_dark_theme);
}

void MainWindow::update_theme_icon() {
  if (!theme_action) return;
  // The button shows the theme it switches to: a moon in the light theme.
  const QString name = is_dark_theme ? QStringLiteral("theme") : QStringLiteral("theme_dark");
  QString path = icon_path(is_dark_theme ? QStringLiteral("icons_dark") : QStringLiteral("icons"), name);
  if (!QFile::exists(path)) path = icon_path(QStringLiteral("icons"), name);
  if (QFile::exists(path) && QSvgRenderer(path).isValid()) theme_action->setIcon(QIcon(path));
}

}  // namespace karvel
