// Settings file and start folders. (Filled in with the settings file.)
#include <QDir>

#include "app/main_window.h"
#include "core/app_paths.h"

namespace karvel {

void MainWindow::load_settings() {}

void MainWindow::save_settings() {}

QString MainWindow::get_initial_directory() {
  if (!model.project_folder.isEmpty() && QDir(model.project_folder).exists()) return model.project_folder;
  const QString project_dir = QDir(AppPaths::program_dir()).filePath(QStringLiteral("Project"));
  if (QDir().mkpath(project_dir)) return project_dir;
  return QDir(AppPaths::home_dir()).filePath(QStringLiteral("Documents"));
}

}  // namespace karvel
