// Project file handlers of the main window. (Filled in with the project files.)
#include "app/main_window.h"

namespace karvel {

bool MainWindow::save_project() {
  prompts().message(this, MessageKind::warning, _tr(QStringLiteral("Сохранение"), QStringLiteral("Save"), QStringLiteral("保存")),
                    _tr(QStringLiteral("Сохранение проекта пока недоступно."), QStringLiteral("Saving projects is not available yet."),
                        QStringLiteral("暫時無法保存項目。")));
  return false;
}

bool MainWindow::save_project_as() { return save_project(); }

void MainWindow::setup_autosave_timer(int interval_minutes) {
  if (!autosave_timer) return;
  autosave_timer->stop();
  autosave_timer->start(interval_minutes * 60 * 1000);
}

void MainWindow::perform_autosave() {}

}  // namespace karvel
