#include "gui/app_context.h"

#include "core/plan_model.h"
#include "core/prompts.h"

namespace karvel {

bool AppContext::check_points_exist() {
  if (!model().points.empty()) return true;
  prompts().message(window_widget(), MessageKind::warning,
                    tr(QStringLiteral("Нет точек"), QStringLiteral("No points"), QStringLiteral("沒有點")),
                    tr(QStringLiteral("Сначала загрузите точки."), QStringLiteral("Load points first."),
                       QStringLiteral("請先加載點。")));
  return false;
}

}  // namespace karvel
