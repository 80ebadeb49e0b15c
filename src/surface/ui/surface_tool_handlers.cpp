// Surface menu handlers that start a canvas tool.
#include "canvas/drawing_widget.h"
#include "core/diagnostic_log.h"
#include "core/plan_model.h"
#include "core/prompts.h"
#include "gui/app_context.h"
#include "surface/ui/surface_canvas.h"
#include "surface/ui/surface_module.h"

namespace karvel {

// Needs an open project and at least one point. A missing point set gets a warning dialog rather
// than a status message, and the tool is not started.
void create_boundary_manually(AppContext& ctx) {
  if (!ctx.check_project_exists()) return;
  if (ctx.model().points.empty()) {
    ctx.prompts().message(
        ctx.window_widget(), MessageKind::warning,
        ctx.tr(QStringLiteral("Нет точек"), QStringLiteral("No points"), QStringLiteral("沒有點")),
        ctx.tr(QStringLiteral("Сначала загрузите точки для создания контура поверхности."),
               QStringLiteral("Load points first to create boundary."), QStringLiteral("請先加載點以創建邊界。")));
    return;
  }
  enter_contour_selection_mode(*ctx.canvas());
  // This is recorded only after the mode has started, so Repeat goes back through this function
  // and its checks; this call passes no third argument, unlike the structural-line handlers.
  ctx.set_last_command(QStringLiteral("surface.boundary_manual"), [&ctx] { create_boundary_manually(ctx); });
}

void create_structural_line(AppContext& ctx) {
  // The context performs both checks and reports its own messages; by short-circuit order the
  // point check runs only when a project is open.
  if (!ctx.check_project_exists() || !ctx.check_points_exist()) return;
  start_struct_line_mode(*ctx.canvas());
  ctx.set_last_command(
      QStringLiteral("surface.structural_line"), [&ctx] { create_structural_line(ctx); }, true);
}

void delete_structural_line(AppContext& ctx) {
  if (!ctx.check_project_exists()) return;
  // With no structural lines the tool is never started and Repeat is left as it was.
  if (ctx.model().structural_lines.empty()) {
    ctx.show_status(ctx.tr(QStringLiteral("Структурные линии отсутствуют."),
                           QStringLiteral("No structural lines present."), QStringLiteral("沒有結構線。")));
    return;
  }
  ctx.show_status(ctx.tr(QStringLiteral("Щёлкните по базовой линии для удаления. ПКМ — выход."),
                         QStringLiteral("Click base line to delete. RMB — exit."),
                         QStringLiteral("點擊基線以刪除。右鍵退出。")));
  start_delete_struct_line_mode(*ctx.canvas());
  ctx.set_last_command(
      QStringLiteral("surface.delete_structural_line"), [&ctx] { delete_structural_line(ctx); }, true);
}

// Starts the edge flip tool and writes three progress markers to kEdgeFlipLog around the start;
// set_last_command is not called here.
void edit_tin_edge(AppContext& ctx) {
  if (!ctx.check_project_exists()) return;
  append_log(kEdgeFlipLog, QStringLiteral("[UI] on_edit_edge_action_triggered() BEGIN\n"));
  append_log(kEdgeFlipLog, QStringLiteral("[UI] on_edit_edge_action_triggered() called menu_surface_edit_edge OK\n"));
  // The mode starts with or without a TIN; only an applied flip records Repeat.
  if (DrawingWidget* canvas = ctx.canvas()) {
    // When the context has no canvas, the start and the refresh are both skipped and only the log
    // lines are written.
    start_edit_edge_mode(*canvas);
    canvas->refresh_view();
  }
  append_log(kEdgeFlipLog, QStringLiteral("[UI] on_edit_edge_action_triggered() forced start_edit_edge_mode\n"));
}

// Starts without checking that any boundary exists; the prompt invites picking several boundaries
// in one run.
void delete_boundary(AppContext& ctx) {
  if (!ctx.check_project_exists()) return;
  ctx.show_status(ctx.tr(QStringLiteral("Выберите один или несколько контуров"),
                         QStringLiteral("Select one or more boundaries"), QStringLiteral("選擇一個或多個邊界")));
  start_delete_contour_mode(*ctx.canvas());
  ctx.set_last_command(QStringLiteral("surface.delete_boundary"), [&ctx] { delete_boundary(ctx); });
}

void delete_tin_in_boundary(AppContext& ctx) {
  if (!ctx.check_project_exists()) return;
  // TIN deletion needs both triangles and completed contours. Triangles are checked first, so a
  // model with neither reports the missing surface.
  if (ctx.model().tin_triangles.empty()) {
    ctx.show_status(ctx.tr(QStringLiteral("TIN-поверхность не найдена для удаления."),
                           QStringLiteral("TIN surface not found for deletion."),
                           QStringLiteral("未找到 TIN 表面以刪除。")));
    return;
  }
  if (ctx.model().completed_contours.empty()) {
    ctx.show_status(ctx.tr(QStringLiteral("Контуры поверхности не найдены для удаления TIN."),
                           QStringLiteral("Surface contours not found for TIN deletion."),
                           QStringLiteral("未找到表面邊界以刪除 TIN。")));
    return;
  }
  ctx.show_status(ctx.tr(QStringLiteral("Укажите любое место внутри контура удаляемой поверхности"),
                         QStringLiteral("Click anywhere inside the boundary to delete its surface"),
                         QStringLiteral("在邊界內任意點擊以刪除其表面")));
  start_delete_tin_mode(*ctx.canvas());
  // The prompt, the mode and the Repeat record follow only when both checks have passed.
  ctx.set_last_command(
      QStringLiteral("surface.delete_tin"), [&ctx] { delete_tin_in_boundary(ctx); }, true);
}

}  // namespace karvel
