#include "project_io/ui/merge_projects_handler.h"

#include <exception>
#include <optional>
#include <vector>

#include "canvas/drawing_widget.h"
#include "core/errors.h"
#include "core/large_buffer.h"
#include "core/plan_model.h"
#include "core/prompts.h"
#include "gui/app_context.h"
#include "project_io/project_merge.h"
#include "surface/overlap_repair.h"

namespace karvel {

namespace {

QString merge_title(AppContext& ctx) {
  return ctx.tr(QStringLiteral("Объединение проектов"), QStringLiteral("Merge Projects"), QStringLiteral("合併項目"));
}

void report_merge_failure(AppContext& ctx, const QString& failure) {
  ctx.prompts().message(
      ctx.window_widget(), MessageKind::critical,
      ctx.tr(QStringLiteral("Ошибка объединения"), QStringLiteral("Merge Error"), QStringLiteral("合併錯誤")),
      ctx.tr(QStringLiteral("Не удалось объединить проекты:\n%1"), QStringLiteral("Failed to merge projects:\n%1"),
             QStringLiteral("無法合併項目：\n%1"))
          .arg(failure));
}

// The overlap repair after the records are in: a failure is logged and the
// merge goes on. Gives back why the contours on the changed ground were left
// as they were, when they were.
std::optional<QString> repair_overlaps(AppContext& ctx, std::size_t previous_boundaries,
                                       const std::vector<TinTriangle>& reheighted) {
  try {
    const MergeRepair repair = resolve_overlap_regions_after_merge(ctx.model(), previous_boundaries, reheighted);
    log_tin_debug(QStringLiteral("MERGE_OVERLAP_RESOLVE"),
                  QStringLiteral("rebuilt=%1").arg(repair.rebuilt ? QStringLiteral("True") : QStringLiteral("False")));
    if (repair.rebuilt) {
      if (DrawingWidget* canvas = ctx.canvas()) canvas->refresh_view(true);
    }
    return repair.contour_failure;
  } catch (const std::exception& e) {
    log_tin_debug(QStringLiteral("MERGE_OVERLAP_ERROR"), error_message(e));
  }
  return std::nullopt;
}

}  // namespace

void merge_projects(AppContext& ctx) {
  PlanModel& model = ctx.model();
  if (model.points.empty() && !model.project_is_open()) {
    ctx.prompts().message(ctx.window_widget(), MessageKind::information, merge_title(ctx),
                          ctx.tr(QStringLiteral("Сначала откройте или создайте проект для объединения."),
                                 QStringLiteral("Please open or create a project first to merge."),
                                 QStringLiteral("請先打開或創建項目以進行合併。")));
    return;
  }
  const QString path =
      ctx.prompts().open_file(ctx.window_widget(),
                              ctx.tr(QStringLiteral("Выберите проект для объединения"),
                                     QStringLiteral("Select project to merge"), QStringLiteral("選擇要合併的項目")),
                              ctx.initial_directory(),
                              ctx.tr(QStringLiteral("JSON файлы (*.json);;Все файлы (*.*)"),
                                     QStringLiteral("JSON files (*.json);;All files (*.*)"),
                                     QStringLiteral("JSON 文件 (*.json);;所有文件 (*.*)")));
  if (path.isEmpty()) return;

  const std::size_t previous_boundaries = model.completed_contours.size();
  std::size_t points_added = 0;
  std::vector<TinTriangle> reheighted;
  try {
    // Read whole before anything is added: a file that fails leaves the
    // project exactly as it was.
    const FileText file(path);
    StagedMerge staged = stage_project_merge(file.text(), model);
    points_added = staged.points_added;
    reheighted = std::move(staged.reheighted);
    apply_staged_merge(model, std::move(staged));
  } catch (const std::exception& e) {
    report_merge_failure(ctx, error_message(e));
    return;
  }

  // A failed contour redraw leaves the contours as they were; the user is
  // told once the rest is done.
  const std::optional<QString> contour_failure = repair_overlaps(ctx, previous_boundaries, reheighted);
  if (DrawingWidget* canvas = ctx.canvas()) {
    canvas->_invalidate_layer_caches();
    canvas->refresh_view(true);
  }
  model.project_dirty = true;
  model.request_refresh();
  if (contour_failure) {
    report_merge_failure(
        ctx, ctx.tr(QStringLiteral("Горизонтали на изменённой поверхности не перестроены и оставлены как были: %1"),
                    QStringLiteral("The contours on the changed ground were not redrawn and are left as they were: %1"),
                    QStringLiteral("變更地面上的等高線未重繪，保持原樣：%1"))
                 .arg(*contour_failure));
    return;
  }
  ctx.prompts().message(ctx.window_widget(), MessageKind::information, merge_title(ctx),
                        ctx.tr(QStringLiteral("Проект успешно объединен.\nДобавлено точек: %1"),
                               QStringLiteral("Project merged successfully.\nPoints added: %1"),
                               QStringLiteral("項目已成功合併。\n添加的點：%1"))
                            .arg(points_added));
}

}  // namespace karvel
