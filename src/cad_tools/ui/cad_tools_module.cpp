/*
 * Binds the CAD command ids to their start handlers and defers building the canvas tools until the
 * canvas is ready. Each registry entry is a closure over the context reference and a plain
 * function pointer, so running a command is just handler(context).
 */
#include "cad_tools/ui/cad_tools_module.h"

#include "cad_tools/ui/annotation_tools.h"
#include "cad_tools/ui/cad_tools_canvas.h"
#include "cad_tools/ui/drawing_tools.h"
#include "cad_tools/ui/element_delete_tool.h"
#include "gui/app_context.h"
#include "gui/command_registry.h"

namespace karvel {

void register_cad_tools(AppContext& context, CommandRegistry& commands) {
  // Binds an id to a free handler. The point and COGO ids match those their handlers pass to
  // set_last_command, so a menu run and a Repeat reach the same function.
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
  on("note.coord_cross", start_coord_cross);
  on("note.coord_leader", start_coord_leader);
  on("note.stationing", start_stationing);
  on("note.floor_height", start_floor_height);
  on("note.slope_wall_height", start_slope_height);
  on("note.water_edge", start_water_edge);
  // Installation waits for on_canvas_ready because every tool is built against the DrawingWidget
  // that this callback supplies.
  context.on_canvas_ready([](DrawingWidget& canvas) { install_cad_tools_canvas(canvas); });
}

}  // namespace karvel
