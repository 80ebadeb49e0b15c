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

template <class Tool>
Tool* tool_of(AppContext& ctx, ToolMode mode) {
  DrawingWidget* canvas = ctx.canvas();
  return canvas ? canvas->tool_as<Tool>(mode) : nullptr;
}

template <class Tool>
void start_point_tool(AppContext& ctx, ToolMode mode, const QString& repeat_name, void (*handler)(AppContext&)) {
  if (!ctx.check_project_exists()) return;
  Tool* tool = tool_of<Tool>(ctx, mode);
  if (!tool) return;
  tool->start();
  ctx.set_last_command(repeat_name, [&ctx, handler] { handler(ctx); });
}

void start_cogo_tool(AppContext& ctx, CogoKind kind, const QString& repeat_name, void (*handler)(AppContext&)) {
  if (!ctx.check_project_exists() || !ctx.check_points_exist()) return;
  CogoTool* tool = tool_of<CogoTool>(ctx, CogoTool::mode_of(kind));
  if (!tool) return;
  tool->start();
  ctx.set_last_command(
      repeat_name, [&ctx, handler] { handler(ctx); }, true);
}

}  // namespace

void create_new_point(AppContext& ctx) {
  start_point_tool<CreatePointTool>(
      ctx, ToolMode::create_point_mode,
      ctx.tr(QStringLiteral("Создать новую точку"), QStringLiteral("Create new point"), QStringLiteral("創建新點")),
      create_new_point);
}

void delete_points(AppContext& ctx) {
  start_point_tool<DeletePointTool>(
      ctx, ToolMode::delete_point_mode,
      ctx.tr(QStringLiteral("Удалить точку"), QStringLiteral("Delete point"), QStringLiteral("刪除點")), delete_points);
}

void edit_point_height(AppContext& ctx) {
  start_point_tool<EditHeightTool>(
      ctx, ToolMode::edit_height_mode,
      ctx.tr(QStringLiteral("Изменить высоту"), QStringLiteral("Edit height"), QStringLiteral("修改高程")),
      edit_point_height);
}

void delete_points_in_contour(AppContext& ctx) {
  // The Repeat name is Russian in every language.
  start_point_tool<DeleteRectTool>(ctx, ToolMode::delete_rect_mode, QStringLiteral("Удалить точки в контуре"),
                                   delete_points_in_contour);
}

void cogo_fourth_from_three(AppContext& ctx) {
  start_cogo_tool(ctx, CogoKind::fourth_point,
                  ctx.tr(QStringLiteral("Создать 4-ю по 3-м"), QStringLiteral("Create 4th from 3"),
                         QStringLiteral("從3個點創建第4個")),
                  cogo_fourth_from_three);
}

void cogo_perpendicular(AppContext& ctx) {
  start_cogo_tool(ctx, CogoKind::perpendicular,
                  ctx.tr(QStringLiteral("Создать перпендикуляр"), QStringLiteral("Create perpendicular"),
                         QStringLiteral("創建垂直線")),
                  cogo_perpendicular);
}

void cogo_linear_intersection(AppContext& ctx) {
  start_cogo_tool(ctx, CogoKind::linear_intersection,
                  ctx.tr(QStringLiteral("Создать по однократной линейной засечке"),
                         QStringLiteral("Create by linear intersection"), QStringLiteral("通過線性交點創建")),
                  cogo_linear_intersection);
}

void cogo_polar(AppContext& ctx) {
  start_cogo_tool(
      ctx, CogoKind::polar,
      ctx.tr(QStringLiteral("Создать по углу и расстоянию (полярная)"),
             QStringLiteral("Create by angle and distance (polar)"), QStringLiteral("通過角度和距離創建（極坐標）")),
      cogo_polar);
}

void cogo_line(AppContext& ctx) {
  // The English Repeat name says "bearing" where the menu says "alignment".
  start_cogo_tool(ctx, CogoKind::prolongation,
                  ctx.tr(QStringLiteral("Создать по линии (створ)"), QStringLiteral("Create by line (bearing)"),
                         QStringLiteral("通過線創建（方位）")),
                  cogo_line);
}

void cogo_line_intersection(AppContext& ctx) {
  start_cogo_tool(ctx, CogoKind::line_intersection,
                  ctx.tr(QStringLiteral("Создать на пересечении линий"), QStringLiteral("Create at line intersection"),
                         QStringLiteral("在線交點處創建")),
                  cogo_line_intersection);
}

}  // namespace karvel
