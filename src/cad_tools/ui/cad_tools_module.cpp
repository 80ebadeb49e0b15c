#include "cad_tools/ui/cad_tools_module.h"

#include "cad_tools/ui/cad_tools_canvas.h"
#include "gui/app_context.h"
#include "gui/command_registry.h"

namespace karvel {

void register_cad_tools(AppContext& context, CommandRegistry& commands) {
  const auto on = [&](const char* id, void (*handler)(AppContext&)) {
    commands.set_handler(QString::fromUtf8(id), [&context, handler] { handler(context); });
  };
  (void)on;
  context.on_canvas_ready([](DrawingWidget& canvas) { install_cad_tools_canvas(canvas); });
}

}  // namespace karvel
