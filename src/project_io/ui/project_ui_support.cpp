#include "project_io/ui/project_ui_support.h"

namespace karvel {

bool is_default_project_name(const QString& name) {
  return name == QStringLiteral("Новый проект") || name == QStringLiteral("New project") ||
         name == QStringLiteral("新項目");
}

QString default_project_name(Language lang) {
  return pick_text(lang, QStringLiteral("Новый проект"), QStringLiteral("New project"), QStringLiteral("新項目"));
}

}  // namespace karvel
