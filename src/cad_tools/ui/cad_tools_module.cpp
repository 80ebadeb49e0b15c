#include "cad_tools/ui/cad_tools_module.h"

#include "cad_tools/ui/cad_tools_canvas.h"
#include "cad_tools/ui/drawing_tools.h"
#include "cad_tools/ui/element_delete_tool.h"
#include "gui/app_context.h"
#include "gui/command_registry.h"

namespace karvel {

void register_cad_tools(AppContext& context, CommandRegistry& commands) {
  const auto on = [&](const char* id, void (*handler)(AppContext&)) {
    commands.set_handler(QString::fromUtf8(id), [&context, handler] { handler(context); });
  };
  on("draw.line", start_drawing_line);
  on("draw.polyline", start_drawing_polyline);
  on("draw.circle_center_radius", start_drawing_circle_center);
  on("draw.circle_3points", start_drawing_circle_3points);
  on("draw.arc_3points", start_drawing_arc_3points);
  on("draw.rectangle", start_drawing_rectangle);
  on("draw.stairs", start_drawing_stairs);
  on("draw.polygon", start_drawing_polygon);
  on("draw.delete_element", start_delete_element);
  context.on_canvas_ready([](DrawingWidget& canvas) { install_cad_tools_canvas(canvas); });
}

}  // namespace karvel
