#pragma once
// The application-wide filter that keeps dialogs light while the main window
// is dark, and takes the context-help button off every dialog's title bar.
#include <QObject>
#include <QPalette>
#include <QPointer>
#include <optional>

#include "utils/light_theme.h"

namespace karvel {

class MainWindow;

// The light palette, or nothing when it cannot be made.
std::optional<QPalette> get_light_app_palette();

// apply_light_theme with every failure ignored.
void apply_light_to_dialog(QWidget* widget, const QString& style = kDialogStyle);

// clear_help_button_hint with every failure ignored.
void _remove_help_button(QWidget* widget);

class _DialogThemeEventFilter : public QObject {
 public:
  explicit _DialogThemeEventFilter(MainWindow* main_window);
  bool eventFilter(QObject* object, QEvent* event) override;

  QPointer<MainWindow> _main_window;
};

// Installs the filter on the application and keeps it on the main window as
// `_dialog_theme_filter`. False when there is no application object.
bool install_dialog_theme_filter(MainWindow* main_window);

}  // namespace karvel
