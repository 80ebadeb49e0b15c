/*
 * Registers the three Profile menu commands and, once the canvas exists, installs the profile line
 * tool together with a paint hook for its line preview. The tool's hand-over opens the settings
 * dialog with the chosen selection. Every lambda captures the context or the canvas by reference,
 * so both must outlive the registry and the canvas hooks.
 */
#include "terrain_profile/ui/terrain_profile_module.h"

#include <memory>

#include "canvas/drawing_widget.h"
#include "gui/app_context.h"
#include "gui/command_registry.h"
#include "terrain_profile/ui/profile_line_handlers.h"
#include "terrain_profile/ui/profile_line_tool.h"
#include "terrain_profile/ui/profile_settings_dialog.h"

namespace karvel {

void register_terrain_profile(AppContext& context, CommandRegistry& commands) {
  commands.set_handler(QStringLiteral("profile.select_line"), [&context] { select_profile_line_in_model(context); });
  commands.set_handler(QStringLiteral("profile.load_dxf_line"), [&context] { load_profile_line_from_dxf(context); });
  commands.set_handler(QStringLiteral("profile.load_txt_line"), [&context] { load_profile_line_from_txt(context); });
  context.on_canvas_ready([&context](DrawingWidget& canvas) {
    auto tool = std::make_unique<ProfileLineTool>(canvas);
    // The PK0 click's selection goes to the settings dialog, and any failure there becomes a
    // message box.
    tool->hand_over = [&context](const ProfileSelection& s) { open_profile_settings_from_canvas(context, s); };
    canvas.set_tool(std::move(tool));
    canvas.hooks.layer(PaintStep::profile_preview) = [&canvas](const PaintContext& ctx) {
      draw_profile_preview(canvas, ctx);
    };
  });
}

}  // namespace karvel
