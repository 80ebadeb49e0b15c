// Points and COGO Points menu handlers: each checks the project (and, for
// the COGO tools, that there are points to pick), starts its canvas tool and
// records itself for Repeat.
#include "cad_tools/ui/cad_tools_module.h"
#include "cad_tools/ui/cogo_tools.h"
#include "cad_tools/ui/point_tools.h"
#include "canvas/drawing_widget.h"
#include "core/plan_model.h"
#include "core/prompts.h"
#include "gui/app_context.h"

namespace karvel {

namespace {

// Returns the canvas tool registered for a mode, as the given type. It returns null when there is
// no canvas or tool_as gives nothing, and the callers then do nothing.
template <class Tool>
Tool* tool_of(AppContext& ctx, ToolMode mode) {
  DrawingWidget* canvas = ctx.canvas();
  return canvas ? canvas->tool_as<Tool>(mode) : nullptr;
}

// The project check comes first, so a missing project stops before any tool starts. The handler
// passes itself as the Repeat action, so a Repeat runs the same checks again.
template <class Tool>
void start_point_tool(AppContext& ctx, ToolMode mode, const char* id, void (*handler)(AppContext&)) {
  if (!ctx.check_project_exists()) return;
  Tool* tool = tool_of<Tool>(ctx, mode);
  if (!tool) return;
  tool->start();
  ctx.set_last_command(QString::fromUtf8(id), [&ctx, handler] { handler(ctx); });
}

// Like start_point_tool, but the COGO tools also require existing points. The mode comes from
// CogoTool::mode_of, the same mapping the installer used to register each kind.
void start_cogo_tool(AppContext& ctx, CogoKind kind, const char* id, void (*handler)(AppContext&)) {
  if (!ctx.check_project_exists() || !ctx.check_points_exist()) return;
  CogoTool* tool = tool_of<CogoTool>(ctx, CogoTool::mode_of(kind));
  if (!tool) return;
  tool->start();
  // Unlike the point handlers, these pass true as a third argument.
  ctx.set_last_command(
      QString::fromUtf8(id), [&ctx, handler] { handler(ctx); }, true);
}

}  // namespace

void create_new_point(AppContext& ctx) {
  start_point_tool<CreatePointTool>(ctx, ToolMode::create_point_mode, "points.create", create_new_point);
}

void delete_points(AppContext& ctx) {
  start_point_tool<DeletePointTool>(ctx, ToolMode::delete_point_mode, "points.delete", delete_points);
}

void edit_point_height(AppContext& ctx) {
  start_point_tool<EditHeightTool>(ctx, ToolMode::edit_height_mode, "points.edit_height", edit_point_height);
}

void delete_points_in_contour(AppContext& ctx) {
  start_point_tool<DeleteRectTool>(ctx, ToolMode::delete_rect_mode, "points.delete_in_contour",
                                   delete_points_in_contour);
}

void cogo_fourth_from_three(AppContext& ctx) {
  start_cogo_tool(ctx, CogoKind::fourth_point, "cogo.fourth_from_three", cogo_fourth_from_three);
}

void cogo_perpendicular(AppContext& ctx) {
  start_cogo_tool(ctx, CogoKind::perpendicular, "cogo.perpendicular", cogo_perpendicular);
}

void cogo_linear_intersection(AppContext& ctx) {
  start_cogo_tool(ctx, CogoKind::linear_intersection, "cogo.linear_intersection", cogo_linear_intersection);
}

void cogo_polar(AppContext& ctx) {
  start_cogo_tool(ctx, CogoKind::polar, "cogo.polar", cogo_polar);
}

void cogo_line(AppContext& ctx) {
  start_cogo_tool(ctx, CogoKind::prolongation, "cogo.line", cogo_line);
}

void cogo_line_intersection(AppContext& ctx) {
  start_cogo_tool(ctx, CogoKind::line_intersection, "cogo.line_intersection", cogo_line_intersection);
}

}  // namespace karvel
