// Surface > Settings: the contour display settings. Not a command: no undo
// entry, and the project does not count as changed.
#include "canvas/drawing_widget.h"
#include "contouring/ui/contour_canvas.h"
#include "contouring/ui/contouring_module.h"
#include "contouring/ui/surface_settings_dialog.h"
#include "gui/app_context.h"
#include "gui/command_registry.h"
#include "utils/dialog_theme.h"

namespace karvel {

void open_contour_settings(AppContext& ctx) {
  SurfaceSettingsDialog dialog(ctx.window_widget(), &ctx.contour_display_settings(), ctx.prompts());
  apply_light_to_dialog(&dialog);
  if (dialog.exec() != QDialog::Accepted) return;
  ctx.contour_display_settings() = dialog.get_settings();
  if (DrawingWidget* canvas = ctx.canvas()) {
    // The contour rasters are not keyed by the smoothing: drop every cache.
    canvas->_invalidate_layer_caches();
    canvas->refresh_view();
  }
}

void register_contouring(AppContext& context, CommandRegistry& commands) {
  commands.set_handler(QStringLiteral("surface.settings"), [&context] { open_contour_settings(context); });
  commands.set_handler(QStringLiteral("surface.smooth_contour"), [&context] { smooth_contour_segment(context); });
  context.on_canvas_ready([](DrawingWidget& canvas) { install_contour_canvas(canvas); });
}

}  // namespace karvel
