#include "utils/dialog_theme.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QFileDialog>
#include <QInputDialog>
#include <QProgressDialog>

#include "app/main_window.h"

namespace karvel {

namespace {

// The dialogs the filter handles: every dialog and message box except the
// file, progress and input dialogs, which keep their own look.
QDialog* themed_dialog(QObject* object) {
  auto* dialog = qobject_cast<QDialog*>(object);
  if (!dialog || qobject_cast<QFileDialog*>(dialog) || qobject_cast<QProgressDialog*>(dialog) ||
      qobject_cast<QInputDialog*>(dialog))
    return nullptr;
  return dialog;
}

}  // namespace

std::optional<QPalette> get_light_app_palette() {
  try {
    return get_light_palette();
  } catch (...) {
    return std::nullopt;
  }
}

void apply_light_to_dialog(QWidget* widget, const QString& style) {
  try {
    apply_light_theme(widget, style);
  } catch (...) {
  }
}

void _remove_help_button(QWidget* widget) {
  try {
    clear_help_button_hint(widget);
  } catch (...) {
  }
}

_DialogThemeEventFilter::_DialogThemeEventFilter(MainWindow* main_window)
    : QObject(main_window), _main_window(main_window) {}

bool _DialogThemeEventFilter::eventFilter(QObject* object, QEvent* event) {
  // Called for every event of the application: the type test comes first.
  const QEvent::Type type = event->type();
  if (type != QEvent::Show && type != QEvent::Polish) return false;
  QDialog* dialog = themed_dialog(object);
  if (!dialog) return false;
  // The help button goes at polish time, which every first show passes
  // through while the dialog is still hidden.
  _remove_help_button(dialog);
  if (type == QEvent::Show && _main_window && _main_window->is_dark_theme) apply_light_to_dialog(dialog);
  return false;
}

bool install_dialog_theme_filter(MainWindow* main_window) {
  try {
    if (!QCoreApplication::instance() || !main_window) return false;
    auto* filter = new _DialogThemeEventFilter(main_window);
    QCoreApplication::instance()->installEventFilter(filter);
    main_window->_dialog_theme_filter = filter;
    return true;
  } catch (...) {
    return false;
  }
}

}  // namespace karvel
