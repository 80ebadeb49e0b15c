#include "gui/app_context.h"

#include "core/command_history.h"
#include "core/prompts.h"

namespace karvel {

bool AppContext::execute_and_report(CommandPtr command, const QString& success_title, const QString& success_text) {
  if (execute_command(std::move(command))) {
    if (!success_text.isEmpty())
      prompts().message(window_widget(), MessageKind::information, success_title, success_text);
    return true;
  }
  prompts().message(window_widget(), MessageKind::warning,
                    tr(QStringLiteral("Ошибка"), QStringLiteral("Error"), QStringLiteral("錯誤")),
                    history().last_error);
  return false;
}

}  // namespace karvel
