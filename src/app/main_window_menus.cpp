// The menu bar. (A first File menu; the full bar comes with the menus.)
#include <QAction>
#include <QMenu>
#include <QMenuBar>

#include "app/main_window.h"

namespace karvel {

void MainWindow::build_menus() {
  QMenu* file_menu = menu_bar->addMenu(_tr(QStringLiteral("Файл"), QStringLiteral("File"), QStringLiteral("文件")));
  save_action = file_menu->addAction(_tr(QStringLiteral("Сохранить"), QStringLiteral("Save"), QStringLiteral("保存")));
  connect(save_action, &QAction::triggered, this, [this] { save_project(); });
  save_as_action = file_menu->addAction(
      _tr(QStringLiteral("Сохранить как"), QStringLiteral("Save as"), QStringLiteral("另存為")));
  connect(save_as_action, &QAction::triggered, this, [this] { save_project_as(); });
  close_action = file_menu->addAction(
      _tr(QStringLiteral("Закрыть проект"), QStringLiteral("Close project"), QStringLiteral("關閉項目")));
  file_menu->addSeparator();
  exit_action = file_menu->addAction(_tr(QStringLiteral("Выход"), QStringLiteral("Exit"), QStringLiteral("退出")));
  connect(exit_action, &QAction::triggered, this, &MainWindow::exit_application);
}

void MainWindow::_refresh_menu_translations() {}

}  // namespace karvel
