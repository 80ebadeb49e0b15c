// Surface > Build TIN and Surface > Create boundary automatically.
#include <exception>

#include "canvas/drawing_widget.h"
#include "core/command_history.h"
#include "core/diagnostic_log.h"
#include "core/errors.h"
#include "core/plan_model.h"
#include "core/prompts.h"
#include "gui/app_context.h"
#include "gui/ui_text.h"
#include "surface/convex_hull.h"
#include "surface/create_contour_command.h"
#include "surface/overlap_repair.h"
#include "surface/tin_build.h"
#include "surface/ui/build_tin_command_factory.h"
#include "surface/ui/surface_module.h"

namespace karvel {

namespace {

// Without the constrained triangulation the build can only keep Delaunay
// triangles by their centroids; the user decides whether that will do.
bool accept_centroid_way(AppContext& ctx) {
  // The same rebuild hint is spliced into each language's text, between the explanation and the
  // closing question.
  const QString install = QStringLiteral("Rebuild Karvel with the constrained triangulation enabled.");
  const QString text = ctx.tr(
      QStringLiteral("Библиотека 'triangle' не установлена в текущем окружении.\n\nДля корректной работы constrained "
                     "Delaunay триангуляции (без пересечений рёбер) необходимо установить:\n\n") +
          install +
          QStringLiteral("\n\nПродолжить с обычной Delaunay триангуляцией? (может привести к пересечениям рёбер)"),
      QStringLiteral(
          "Library 'triangle' is not installed in the current environment.\n\nFor correct constrained Delaunay "
          "triangulation (without edge intersections) you need to install:\n\n") +
          install +
          QStringLiteral("\n\nContinue with regular Delaunay triangulation? (may lead to edge intersections)"),
      QStringLiteral(
          "庫 'triangle' 未安裝在當前環境中。\n\n要正確進行約束 Delaunay 三角剖分（無邊相交），您需要安裝：\n\n") +
          install + QStringLiteral("\n\n繼續使用常規 Delaunay 三角剖分嗎？（可能導致邊相交）"));
  // No is the default answer, so the centroid build goes ahead only on an explicit Yes.
  const Answer answer =
      ctx.prompts().warning_question(ctx.window_widget(),
                                     ctx.tr(QStringLiteral("Библиотеки не установлены"),
                                            QStringLiteral("Libraries not installed"), QStringLiteral("未安裝庫")),
                                     text, {Answer::yes, Answer::no}, Answer::no);
  return answer == Answer::yes;
}

// Two checks run before any triangulation: at least 3 points (2 points stop here) and at least one
// completed contour. Each failure shows its own warning and returns false.
bool build_preconditions_hold(AppContext& ctx) {
  if (ctx.model().points.size() < 3) {
    ctx.prompts().message(ctx.window_widget(), MessageKind::warning,
                          ctx.tr(QStringLiteral("Нет данных"), QStringLiteral("No data"), QStringLiteral("沒有數據")),
                          ctx.tr(QStringLiteral("Недостаточно точек для построения TIN (минимум 3)"),
                                 QStringLiteral("Not enough points to build TIN (min 3)"),
                                 QStringLiteral("點數不足以構建 TIN（最少 3 個）")));
    return false;
  }
  if (ctx.model().completed_contours.empty()) {
    ctx.prompts().message(
        ctx.window_widget(), MessageKind::warning,
        ctx.tr(QStringLiteral("Нет контура"), QStringLiteral("No boundary"), QStringLiteral("沒有邊界")),
        ctx.tr(QStringLiteral("Сначала создайте контур поверхности"), QStringLiteral("Create a boundary first"),
               QStringLiteral("請先創建邊界")));
    return false;
  }
  return true;
}

// The repair makes no undo entry of its own (the build's entry keeps what it
// leaves); a failure is only logged and the build's TIN stays.
void run_overlap_step(AppContext& ctx, const std::vector<RegionPolygon>& polygons) {
  try {
    // The view is refreshed only when the repair reports a change and a canvas exists.
    if (repair_boundary_overlaps(ctx.model(), polygons)) {
      if (DrawingWidget* canvas = ctx.canvas()) canvas->refresh_view(true);
    }
  } catch (const std::exception& e) {
    // Only the log records the failure, with both the short message and the described error.
    append_log(kTinOverlapLog, QStringLiteral("  ERROR processing overlaps after TIN build: %1\n    %2\n")
                                   .arg(error_message(e), QString::fromStdString(describe_error(e))));
  }
}

// Steps after the guard and the question; a failure here reaches the caller.
void build_tin(AppContext& ctx, TinWay way, BuildContours contours) {
  if (!build_preconditions_hold(ctx)) return;
  // The triangles are computed from the model's points, completed contours and locked edges. The
  // model is not changed until the command below executes.
  TinBuildResult result =
      build_tin_triangles(ctx.model().points, ctx.model().completed_contours, ctx.model().locked_edges, way);
  // A rejection is written to the edge flip log and reported. No command runs, so the TIN and the
  // history stay as they were.
  if (result.outcome == TinBuildResult::Outcome::qhull_rejected) {
    append_log(kEdgeFlipLog, qhull_failure_log_text(result.rejections));
    ctx.prompts().message(ctx.window_widget(), MessageKind::critical,
                          ctx.tr(QStringLiteral("Ошибка"), QStringLiteral("Error"), QStringLiteral("錯誤")),
                          ctx.tr(QStringLiteral("Не удалось построить TIN: qhull отказался от входных данных."),
                                 QStringLiteral("Failed to build TIN: qhull rejected the input."),
                                 QStringLiteral("無法構建 TIN：qhull 拒絕輸入。")));
    return;
  }
  if (result.outcome == TinBuildResult::Outcome::nothing_inside) {
    // This warning is not passed through tr, so it reads the same in every language.
    ctx.prompts().message(ctx.window_widget(), MessageKind::warning, QStringLiteral("Нет данных"),
                          QStringLiteral("Не найдено треугольников внутри контуров"));
    return;
  }
  append_log(kTinOverlapLog, tin_build_record_text(result, way, local_time_with_microseconds(false)));

  // The raw pointer is taken before ownership moves into the history, so that afterwards the code
  // can check whether this build is still the top undo entry.
  std::unique_ptr<BuildTINCommand> command = make_build_tin_command(ctx, std::move(result.new_triangles), contours);
  BuildTINCommand* build = command.get();
  const bool built = ctx.execute_command(std::move(command));
  // Repeat is the user's own build.
  ctx.set_last_command(QStringLiteral("surface.build_tin"), [&ctx] { build_tin_surface(ctx); });
  ctx.model().project_dirty = true;

  // The overlap repair runs only for the constrained way and only when there is more than one
  // contour polygon, since overlaps need at least two regions.
  if (way == TinWay::constrained && result.contour_polygons.size() > 1) run_overlap_step(ctx, result.contour_polygons);
  // Undo goes back past the repair, Redo gives what it left.
  if (built && ctx.history().top_undo() == build) build->keep_result();

  // The triangle count is read from the model after any repair, while the region count comes from
  // the build result.
  ctx.show_status(
      russian_only(QStringLiteral("TIN-поверхность построена. Треугольников: %1. Построено %2 независимых областей."))
          .arg(ctx.model().tin_triangles.size())
          .arg(result.region_count));
}

// The order is fixed: project check, choice of way, the question (asked only for the centroid
// way), the status text, then the build. Exceptions from the build become a critical message here.
void run_tin_build(AppContext& ctx, BuildContours contours) {
  if (!ctx.check_project_exists()) return;
  const TinWay way = constrained_triangulation_available() ? TinWay::constrained : TinWay::centroid;
  if (way == TinWay::centroid && !accept_centroid_way(ctx)) return;
  ctx.show_status(ctx.tr(QStringLiteral("Построение TIN-поверхности..."), QStringLiteral("Building TIN surface..."),
                         QStringLiteral("正在構建 TIN 表面...")));
  try {
    build_tin(ctx, way, contours);
  } catch (const std::exception& e) {
    // Title and text stay Russian in every language.
    ctx.prompts().message(ctx.window_widget(), MessageKind::critical, QStringLiteral("Ошибка"),
                          QStringLiteral("Не удалось построить TIN: %1").arg(error_message(e)));
  }
}

}  // namespace

void build_tin_surface(AppContext& ctx) {
  // regenerate and where_changed are passed on to make_build_tin_command, which uses them to
  // decide how contours are handled in the build command.
  run_tin_build(ctx, BuildContours::regenerate);
}

void build_tin_surface_keeping_contours(AppContext& ctx) {
  run_tin_build(ctx, BuildContours::where_changed);
}

void create_boundary_automatically(AppContext& ctx) {
  if (!ctx.check_project_exists()) return;
  const QString title_failed = ctx.tr(QStringLiteral("Не удалось"), QStringLiteral("Failed"), QStringLiteral("失敗"));
  // The same 3-point minimum as the TIN build is checked here before the hull is computed.
  if (ctx.model().points.size() < 3) {
    ctx.prompts().message(ctx.window_widget(), MessageKind::warning,
                          ctx.tr(QStringLiteral("Нет данных"), QStringLiteral("No data"), QStringLiteral("沒有數據")),
                          ctx.tr(QStringLiteral("Недостаточно точек для построения контура (минимум 3)"),
                                 QStringLiteral("Not enough points to build boundary (min 3)"),
                                 QStringLiteral("點數不足以構建邊界（最少 3 個）")));
    return;
  }
  try {
    std::vector<Point*> hull = compute_convex_hull_points(ctx.model().points);
    // A hull of fewer than 3 points cannot form a boundary, so no command is created.
    if (hull.size() < 3) {
      ctx.prompts().message(ctx.window_widget(), MessageKind::warning, title_failed,
                            ctx.tr(QStringLiteral("Не удалось определить внешний контур по точкам"),
                                   QStringLiteral("Failed to determine outer boundary from points"),
                                   QStringLiteral("無法根據點確定外邊界")));
      return;
    }
    // The count is taken before the hull vector is moved into the command.
    const int n = static_cast<int>(hull.size());
    // A failed execute becomes a PlanError carrying the history's last error, so it reaches the
    // catch below and is shown like any other failure.
    if (!ctx.execute_command(std::make_unique<CreateContourCommand>(ctx.model(), std::move(hull))))
      throw PlanError(ctx.history().last_error);
    // Repeat reruns the whole function, including the project and point checks, on the points as
    // they are then.
    ctx.set_last_command(QStringLiteral("surface.boundary_auto"), [&ctx] { create_boundary_automatically(ctx); });
    ctx.prompts().message(ctx.window_widget(), MessageKind::information,
                          ctx.tr(QStringLiteral("Готово"), QStringLiteral("Done"), QStringLiteral("完成")),
                          ctx.tr(QStringLiteral("Построен контур по %1 крайним точкам").arg(n),
                                 QStringLiteral("Boundary built using %1 extreme points").arg(n),
                                 QStringLiteral("已使用 %1 個極值點構建邊界").arg(n)));
  } catch (const std::exception& e) {
    ctx.prompts().message(ctx.window_widget(), MessageKind::critical,
                          ctx.tr(QStringLiteral("Ошибка"), QStringLiteral("Error"), QStringLiteral("錯誤")),
                          ctx.tr(QStringLiteral("Ошибка построения контура: %1"),
                                 QStringLiteral("Boundary build error: %1"), QStringLiteral("構建邊界錯誤：%1"))
                              .arg(error_message(e)));
  }
}

}  // namespace karvel
