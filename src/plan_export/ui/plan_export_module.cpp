#include "plan_export/ui/plan_export_module.h"

#include "core/prompts.h"
#include "gui/app_context.h"
#include "gui/command_registry.h"

namespace karvel {

void register_plan_export(AppContext& context, CommandRegistry& commands) {
  // Save DXF has no handler yet: the registry answers "not available yet".
  commands.set_handler(QStringLiteral("file.export_kml"), [&context] {
    context.prompts().message(
        context.window_widget(), MessageKind::information,
        context.tr(QStringLiteral("Экспорт KML"), QStringLiteral("Export KML"), QStringLiteral("導出 KML")),
        context.tr(QStringLiteral("Функция экспорта KML будет реализована в будущем."),
                   QStringLiteral("KML export functionality will be implemented in the future."),
                   QStringLiteral("KML 導出功能將在未來實現。")));
  });
}

}  // namespace karvel
