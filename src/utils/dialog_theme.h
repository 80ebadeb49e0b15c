#pragma once
// The application-wide filter that keeps dialogs light while the main window
// is dark, and takes the context-help button off every dialog's title bar.
#include <QObject>
#include <QPalette>
#include <functional>
#include <optional>

#include "utils/light_theme.h"

namespace karvel {

// The light palette, or nothing when it cannot be made.
std::optional<QPalette> get_light_app_palette();

// apply_light_theme with every failure ignored.
void apply_light_to_dialog(QWidget* widget, const QString& style = kDialogStyle);

// clear_help_button_hint with every failure ignored.
void _remove_help_button(QWidget* widget);

// The dialog theme event filter: a dialog shown while `is_dark` answers true
// gets the light look.
class DialogThemeEventFilter : public QObject {
 public:
  DialogThemeEventFilter(QObject* owner, std::function<bool()> is_dark);
  bool eventFilter(QObject* object, QEvent* event) override;

 private:
  std::function<bool()> is_dark_;
};

// Installs the filter, owned by `owner`, on the application; the filter, or
// null when there is no application object or no owner.
QObject* install_dialog_theme_filter(QObject* owner, std::function<bool()> is_dark);

}  // namespace karvel
