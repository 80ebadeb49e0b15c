// Settings dialog, About boxes and the toolbar parameter inputs.
// They stand in for the dialogs' own handlers until those land; delete this
// file then.
#include "app/not_available.h"

namespace karvel {

KARVEL_HANDLER_NOT_AVAILABLE(open_settings)
KARVEL_HANDLER_NOT_AVAILABLE(show_about_description)
KARVEL_HANDLER_NOT_AVAILABLE(show_about_help)

// The toolbar inputs keep the project parameters as typed; a blank input keeps
// the stored value, and whoever needs a number converts the text.
void MainWindow::on_scale_changed(const QString& text) {
  if (!text.trimmed().isEmpty()) model.survey_scale = text.trimmed();
}
void MainWindow::on_height_changed(const QString& text) {
  if (!text.trimmed().isEmpty()) model.contour_height = text.trimmed();
}
void MainWindow::on_step_changed(const QString& text) {
  if (!text.trimmed().isEmpty()) model.thick_contour_step = text.trimmed();
}

}  // namespace karvel
