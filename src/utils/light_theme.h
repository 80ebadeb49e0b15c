#pragma once
// The one light look of settings, input and information dialogs and of
// preview windows, whatever the theme of the main window.
#include <QPalette>
#include <QString>

class QWidget;

namespace karvel {

// Style names accepted by apply_light_theme.
inline const QString kDialogStyle = QStringLiteral("dialog");
inline const QString kPreviewStyle = QStringLiteral("preview");

extern const QString STYLESHEET_DIALOG;
extern const QString STYLESHEET_PREVIEW;

QPalette get_light_palette();

// Clears the context-help button hint of a window that is not on screen
// yet. Changing the flags of a visible window hides it (and ends a modal
// dialog's exec), so a visible window is left as it is.
void clear_help_button_hint(QWidget* widget);

// Style sheet and light palette on `widget`, its background filled, and no
// context-help button; "preview" gives the preview-window style sheet, any
// other style the dialog one. Under the dialog sheet the spin boxes inside
// `widget` (those without a sheet of their own) get their buttons placed,
// so that their arrows show. A failure leaves the widget as it was.
void apply_light_theme(QWidget* widget, const QString& style = kDialogStyle);

}  // namespace karvel
