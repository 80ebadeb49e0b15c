// Surface > Settings: the contour display settings. Not a command: no undo
// entry, and the project does not count as changed.
#include "app/main_window.h"
#include "canvas/drawing_widget.h"
#include "contouring/ui/surface_settings_dialog.h"

namespace karvel {

void MainWindow::menu_surface_settings() {
  SurfaceSettingsDialog dialog(this, &contour_display_settings, prompts());
  _apply_light_theme_to_window(&dialog);
  if (dialog.exec() != QDialog::Accepted) return;
  contour_display_settings = dialog.get_settings();
  if (drawing_widget) {
    // The contour rasters are not keyed by the smoothing: drop every cache.
    drawing_widget->_invalidate_layer_caches();
    drawing_widget->refresh_view();
  }
}

}  // namespace karvel
