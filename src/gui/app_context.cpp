/*
 * Helpers every context shares, built only on its virtual members: one runs a command and reports
 * the outcome, the other checks for survey points before a job that needs them. Both speak through
 * prompts() with window_widget() as the parent.
 */
#include "gui/app_context.h"

#include "core/command_history.h"
#include "core/plan_model.h"
#include "core/prompts.h"

namespace karvel {

bool AppContext::execute_and_report(CommandPtr command, const QString& success_title, const QString& success_text) {
  if (execute_command(std::move(command))) {
    if (!success_text.isEmpty())
      prompts().message(window_widget(), MessageKind::information, success_title, success_text);
    return true;
  }
  // Reached when execute_command returned false; the box shows whatever text that run left in
  // history().last_error.
  prompts().message(window_widget(), MessageKind::warning,
                    tr(QStringLiteral("Ошибка"), QStringLiteral("Error"), QStringLiteral("錯誤")),
                    history().last_error);
  return false;
}

bool AppContext::check_points_exist() {
  if (!model().points.empty()) return true;
  prompts().message(window_widget(), MessageKind::warning,
                    tr(QStringLiteral("Нет точек"), QStringLiteral("No points"), QStringLiteral("沒有點")),
                    tr(QStringLiteral("Сначала загрузите точки."), QStringLiteral("Load points first."),
                       QStringLiteral("請先加載點。")));
  return false;
}

}  // namespace karvel
