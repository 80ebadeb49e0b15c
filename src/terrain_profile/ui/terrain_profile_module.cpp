#include "terrain_profile/ui/terrain_profile_module.h"

#include <memory>

#include "canvas/drawing_widget.h"
#include "gui/app_context.h"
#include "terrain_profile/ui/profile_line_tool.h"

namespace karvel {

void register_terrain_profile(AppContext& context, CommandRegistry&) {
  // The profile commands have no handler yet: the registry answers "not
  // available yet" for them.
  context.on_canvas_ready([](DrawingWidget& canvas) { canvas.set_tool(std::make_unique<ProfileLineTool>(canvas)); });
}

}  // namespace karvel
