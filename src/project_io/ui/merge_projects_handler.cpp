/*
 * Runs File > Merge. It first checks that there is a project to merge into, then asks for a file
 * and hands it to merge_project_file. A failed merge is reported, with a repaint first when the
 * merge was withdrawn. A merge that stands clears the undo history, repaints the view, refreshes
 * the model and menus, and shows a success message. Every text is chosen in three languages,
 * through ctx.tr for the current one or pick_text for a given Language.
 */
#include "project_io/ui/merge_projects_handler.h"

#include "canvas/drawing_widget.h"
#include "core/command_history.h"
#include "core/numbers.h"
#include "core/plan_model.h"
#include "core/prompts.h"
#include "gui/app_context.h"
#include "project_io/merge_project.h"
#include "project_io/ui/project_ui_support.h"

namespace karvel {

namespace {

// The same title heads the "open a project first" notice and the success box.
QString merge_title(AppContext& ctx) {
  return ctx.tr(QStringLiteral("Объединение проектов"), QStringLiteral("Merge Projects"), QStringLiteral("合併項目"));
}

// Why the merge did not stand, as the user reads it.
QString failure_text(AppContext& ctx, const MergeOutcome& outcome) {
  // The not_a_project and non-finite-point cases build their own text. The read and none cases
  // fall through to outcome.reason unchanged.
  switch (outcome.failure) {
    case MergeFailure::not_a_project:
      return not_a_project_text(ctx.language());
    case MergeFailure::non_finite_point: {
      // This case reads the point that the outcome carries, so outcome.point must be set whenever
      // the failure is non_finite_point.
      const NonFinitePoint& p = *outcome.point;
      return ctx
          .tr(QStringLiteral("Точка «%1» не имеет конечных координат (восток %2, север %3)."),
              QStringLiteral("The point “%1” has no finite position (east %2, north %3)."),
              QStringLiteral("點「%1」沒有有限的位置（東 %2，北 %3）。"))
          .arg(p.name, QString::fromStdString(format_shortest(p.east)),
               QString::fromStdString(format_shortest(p.north)));
    }
    case MergeFailure::repair:
      return ctx
          .tr(QStringLiteral("Не удалось устранить наложение поверхностей: %1"),
              QStringLiteral("The overlap of the surfaces could not be repaired: %1"),
              QStringLiteral("無法修復表面的重疊：%1"))
          .arg(outcome.reason);
    case MergeFailure::redraw:
      return ctx
          .tr(QStringLiteral("Горизонтали на изменённой поверхности не удалось перестроить: %1"),
              QStringLiteral("The contours on the changed ground could not be redrawn: %1"),
              QStringLiteral("無法重繪變更地面上的等高線：%1"))
          .arg(outcome.reason);
    case MergeFailure::read:
    case MergeFailure::none:
      break;
  }
  return outcome.reason;
}

void report_merge_failure(AppContext& ctx, const MergeOutcome& outcome) {
  QString failure = failure_text(ctx, outcome);
  // The note about the withdrawal is added only when the project was put back, so the user knows
  // nothing of the merge remains.
  if (outcome.withdrawn())
    failure += ctx.tr(QStringLiteral("\n\nОбъединение отменено: проект остался как был."),
                      QStringLiteral("\n\nThe merge was withdrawn: the project is as it was."),
                      QStringLiteral("\n\n合併已撤回：項目保持原樣。"));
  // The failure text goes inside a fixed "Failed to merge projects" frame, shown as a critical
  // message over the main window.
  ctx.prompts().message(
      ctx.window_widget(), MessageKind::critical,
      ctx.tr(QStringLiteral("Ошибка объединения"), QStringLiteral("Merge Error"), QStringLiteral("合併錯誤")),
      ctx.tr(QStringLiteral("Не удалось объединить проекты:\n%1"), QStringLiteral("Failed to merge projects:\n%1"),
             QStringLiteral("無法合併項目：\n%1"))
          .arg(failure));
}

void repaint(AppContext& ctx) {
  if (DrawingWidget* canvas = ctx.canvas()) {
    // The layer caches are dropped before refresh_view(true), so the redraw comes from the changed
    // model rather than from cached layers. Without a canvas, nothing happens.
    canvas->_invalidate_layer_caches();
    canvas->refresh_view(true);
  }
}

}  // namespace

QString merge_success_text(Language lang, std::size_t points_added, double bare_left_by_bounds) {
  QString text = pick_text(lang, QStringLiteral("Проект успешно объединен.\nДобавлено точек: %1"),
                           QStringLiteral("Project merged successfully.\nPoints added: %1"),
                           QStringLiteral("項目已成功合併。\n添加的點：%1"))
                     .arg(points_added);
  // The uncovered area line appears only when some area was left bare. It is shown with two
  // decimals, so 3.5 reads as 3.50 m².
  if (bare_left_by_bounds > 0.0)
    text += pick_text(lang,
                      QStringLiteral("\nОсталось без покрытия там, где заполнение остановилось на пределе своей "
                                     "работы: %1 м²."),
                      QStringLiteral("\nGround left uncovered where the covering stopped at its work bound: %1 m²."),
                      QStringLiteral("\n填充在其工作上限處停止而未覆蓋的地面：%1 平方米。"))
                .arg(QString::fromStdString(format_fixed(bare_left_by_bounds, 2)));
  return text + pick_text(lang, QStringLiteral("\n\nШаги до объединения больше нельзя отменить."),
                          QStringLiteral("\n\nThe steps before the merge can no longer be undone."),
                          QStringLiteral("\n\n合併之前的步驟無法再撤銷。"));
}

void merge_projects(AppContext& ctx) {
  PlanModel& model = ctx.model();
  // The merge is refused only when there are no points and no open project. Points held without an
  // open project are enough to merge into.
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
  // An empty path means the file dialog was cancelled, and nothing is changed.
  if (path.isEmpty()) return;

  const MergeOutcome outcome = merge_project_file(model, path);
  if (!outcome.stands()) {
    // A withdrawn merge has put the project back, so the canvas is redrawn to match it before the
    // error box appears.
    if (outcome.withdrawn()) repaint(ctx);
    report_merge_failure(ctx, outcome);
    return;
  }
  // No Undo or Redo recorded before the merge may replay onto the merged
  // TIN and contours: the merge starts the history afresh, as Open does.
  ctx.history().clear();
  // The view is redrawn, the model refreshed and the menus updated in that order, after the
  // history is cleared. The menus then show that there is nothing to undo.
  repaint(ctx);
  model.request_refresh();
  ctx.update_menu_state();
  ctx.prompts().message(ctx.window_widget(), MessageKind::information, merge_title(ctx),
                        merge_success_text(ctx.language(), outcome.points_added, outcome.repair.bare_left_by_bounds));
}

}  // namespace karvel
