#include "utils/dialog_theme.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QFileDialog>
#include <QInputDialog>
#include <QProgressDialog>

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
    // The dialog keeps the window's look; it still works.
  }
}

void _remove_help_button(QWidget* widget) {
  try {
    clear_help_button_hint(widget);
  } catch (...) {
    // The help button stays; the dialog still works.
  }
}

DialogThemeEventFilter::DialogThemeEventFilter(QObject* owner, std::function<bool()> is_dark)
    : QObject(owner), is_dark_(std::move(is_dark)) {}

bool DialogThemeEventFilter::eventFilter(QObject* object, QEvent* event) {
  // Called for every event of the application: the type test comes first.
  const QEvent::Type type = event->type();
  if (type != QEvent::Show && type != QEvent::Polish) return false;
  QDialog* dialog = themed_dialog(object);
  if (!dialog) return false;
  // The help button goes at polish time, which every first show passes
  // through while the dialog is still hidden.
  _remove_help_button(dialog);
  if (type == QEvent::Show && is_dark_ && is_dark_()) apply_light_to_dialog(dialog);
  return false;
}

QObject* install_dialog_theme_filter(QObject* owner, std::function<bool()> is_dark) {
  try {
    if (!QCoreApplication::instance() || !owner) return nullptr;
    auto* filter = new DialogThemeEventFilter(owner, std::move(is_dark));
    QCoreApplication::instance()->installEventFilter(filter);
    return filter;
  } catch (...) {
    return nullptr;  // no filter: dialogs keep the window's look, as without an application
  }
}

}  // namespace karvel
