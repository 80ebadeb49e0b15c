#include "project_io/ui/merge_projects_handler.h"

#include <exception>
#include <optional>
#include <vector>

#include "canvas/drawing_widget.h"
#include "core/command_history.h"
#include "core/errors.h"
#include "core/large_buffer.h"
#include "core/plan_model.h"
#include "core/prompts.h"
#include "gui/app_context.h"
#include "project_io/project_merge.h"
#include "project_io/project_reader.h"
#include "project_io/ui/project_ui_support.h"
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

// Why the file cannot be merged, as the user reads it.
QString failure_text(AppContext& ctx, const std::exception& e) {
  if (dynamic_cast<const NotAProjectError*>(&e)) return not_a_project_text(ctx.language());
  return error_message(e);
}

void log_quietly(const QString& tag, const QString& message) noexcept {
  try {
    log_tin_debug(tag, message);
  } catch (...) {
    // The log is a trace only; the merge's outcome does not hang on it.
  }
}

// The overlap repair after the records are in, and the contours redrawn
// where the ground changed. Gives back why the merge cannot stand, when
// either failed: the repair left the model as it was, the redraw the
// contours.
std::optional<QString> repair_overlaps(AppContext& ctx, std::size_t previous_boundaries,
                                       const std::vector<TinTriangle>& reheighted, std::vector<TinTriangle> repeated,
                                       const MergeMark& mark) {
  MergeRepair repair;
  try {
    // The merged file's own lines, which the repair cuts on the overlaps.
    MergedContourLines merged;
    merged.records = mark.contour_polylines;
    merged.first_fresh_record = mark.contour_records;
    merged.first_merged_triangle = mark.triangles;
    merged.first_merged_point = mark.points;
    merged.repeated = std::move(repeated);
    repair = resolve_overlap_regions_after_merge(ctx.model(), previous_boundaries, reheighted, merged);
  } catch (const std::exception& e) {
    const QString reason = error_message(e);
    log_quietly(QStringLiteral("MERGE_OVERLAP_ERROR"), reason);
    return ctx
        .tr(QStringLiteral("Не удалось устранить наложение поверхностей: %1"),
            QStringLiteral("The overlap of the surfaces could not be repaired: %1"),
            QStringLiteral("無法修復表面的重疊：%1"))
        .arg(reason);
  }
  log_quietly(QStringLiteral("MERGE_OVERLAP_RESOLVE"),
              repair.rebuilt ? QStringLiteral("rebuilt=True") : QStringLiteral("rebuilt=False"));
  if (!repair.contour_failure) return std::nullopt;
  return ctx
      .tr(QStringLiteral("Горизонтали на изменённой поверхности не удалось перестроить: %1"),
          QStringLiteral("The contours on the changed ground could not be redrawn: %1"),
          QStringLiteral("無法重繪變更地面上的等高線：%1"))
      .arg(*repair.contour_failure);
}

void repaint(AppContext& ctx) {
  if (DrawingWidget* canvas = ctx.canvas()) {
    canvas->_invalidate_layer_caches();
    canvas->refresh_view(true);
  }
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
  const bool was_dirty = model.project_dirty;
  std::size_t points_added = 0;
  std::vector<TinTriangle> reheighted, repeated;
  // The overlap repair replaces the TIN whole: a merge taken back after it
  // gets this copy back.
  std::vector<TinTriangle> tin_before;
  MergeMark mark;
  try {
    // Read whole before anything is added: a file that fails leaves the
    // project exactly as it was.
    const FileText file(path);
    StagedMerge staged = stage_project_merge(file.text(), model);
    points_added = staged.points_added;
    reheighted = std::move(staged.reheighted);
    repeated = std::move(staged.repeated);
    tin_before = model.tin_triangles;
    mark = apply_staged_merge(model, std::move(staged));
  } catch (const std::exception& e) {
    report_merge_failure(ctx, failure_text(ctx, e));
    return;
  }

  // The merge stands whole or not at all: a failed repair or redraw takes
  // it back, and the model is as it was before.
  std::optional<QString> failure;
  try {
    failure = repair_overlaps(ctx, previous_boundaries, reheighted, std::move(repeated), mark);
  } catch (const std::exception& e) {
    failure.emplace();
    try {
      *failure = error_message(e);
    } catch (...) {
      // Told without its reason.
    }
  }
  if (failure) {
    withdraw_merge(model, mark);
    model.tin_triangles = std::move(tin_before);
    model.touch(ModelList::tin_triangles);
    model.project_dirty = was_dirty;
    repaint(ctx);
    report_merge_failure(ctx,
                         *failure + ctx.tr(QStringLiteral("\n\nОбъединение отменено: проект остался как был."),
                                           QStringLiteral("\n\nThe merge was withdrawn: the project is as it was."),
                                           QStringLiteral("\n\n合併已撤回：項目保持原樣。")));
    return;
  }

  // No Undo or Redo recorded before the merge may replay onto the merged
  // TIN and contours: the merge starts the history afresh, as Open does.
  ctx.history().clear();
  model.project_dirty = true;
  repaint(ctx);
  model.request_refresh();
  ctx.update_menu_state();
  ctx.prompts().message(ctx.window_widget(), MessageKind::information, merge_title(ctx),
                        ctx.tr(QStringLiteral("Проект успешно объединен.\nДобавлено точек: %1\n\n"
                                              "Шаги до объединения больше нельзя отменить."),
                               QStringLiteral("Project merged successfully.\nPoints added: %1\n\n"
                                              "The steps before the merge can no longer be undone."),
                               QStringLiteral("項目已成功合併。\n添加的點：%1\n\n合併之前的步驟無法再撤銷。"))
                            .arg(points_added));
}

}  // namespace karvel
