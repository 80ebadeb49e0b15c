/*
 * Holds fixed three-language texts: the default project names and the message shown when a JSON
 * file holds no project.
 */
#include "project_io/ui/project_ui_support.h"

namespace karvel {

// The names are compared exactly. A default name in any of the three languages counts, whatever
// the current language is, so a project named "New project" stays default after switching to
// Russian.
bool is_default_project_name(const QString& name) {
  return name == QStringLiteral("Новый проект") || name == QStringLiteral("New project") ||
         name == QStringLiteral("新項目");
}

QString default_project_name(Language lang) {
  // Each result is one of the names that is_default_project_name accepts.
  return pick_text(lang, QStringLiteral("Новый проект"), QStringLiteral("New project"), QStringLiteral("新項目"));
}

QString not_a_project_text(Language lang) {
  // The message names the four sections, and a file counts as a project only if it holds at least
  // one of them.
  return pick_text(
      lang,
      QStringLiteral("Файл не является проектом: в нём нет ни одного из разделов проекта "
                     "(project_info, graphics, view_settings, settings)"),
      QStringLiteral("The file is not a project: it holds none of the project's sections "
                     "(project_info, graphics, view_settings, settings)"),
      QStringLiteral("該文件不是項目：不含任何項目部分（project_info、graphics、view_settings、settings）"));
}

}  // namespace karvel
