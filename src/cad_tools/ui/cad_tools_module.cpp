#include "cad_tools/ui/cad_tools_module.h"

#include "cad_tools/ui/cad_tools_canvas.h"
#include "gui/app_context.h"
#include "gui/command_registry.h"

namespace karvel {

void register_cad_tools(AppContext& context, CommandRegistry& commands) {
  const auto on = [&](const char* id, void (*handler)(AppContext&)) {
    commands.set_handler(QString::fromUtf8(id), [&context, handler] { handler(context); });
  };
  on("points.create", create_new_point);
  on("points.delete", delete_points);
  on("points.edit_height", edit_point_height);
  on("points.delete_in_contour", delete_points_in_contour);
  on("cogo.fourth_from_three", cogo_fourth_from_three);
  on("cogo.perpendicular", cogo_perpendicular);
  on("cogo.linear_intersection", cogo_linear_intersection);
  on("cogo.polar", cogo_polar);
  on("cogo.line", cogo_line);
  on("cogo.line_intersection", cogo_line_intersection);
  context.on_canvas_ready([](DrawingWidget& canvas) { install_cad_tools_canvas(canvas); });
}

}  // namespace karvel
