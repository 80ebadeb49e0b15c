// Surface menu handlers that start a canvas tool.
#include "app/main_window.h"
#include "canvas/drawing_widget.h"
#include "surface/ui/surface_canvas.h"

namespace karvel {

void MainWindow::menu_surface_create_contour_manual() {
  if (!check_project_exists()) return;
  if (model.points.empty()) {
    prompts().message(
        this, MessageKind::warning,
        _tr(QStringLiteral("Нет точек"), QStringLiteral("No points"), QStringLiteral("沒有點")),
        _tr(QStringLiteral("Сначала загрузите точки для создания контура поверхности."),
            QStringLiteral("Load points first to create boundary."), QStringLiteral("請先加載點以創建邊界。")));
    return;
  }
  enter_contour_selection_mode(*drawing_widget);
  set_last_command(_tr(QStringLiteral("Создать контур вручную"), QStringLiteral("Create boundary manually"),
                       QStringLiteral("手動創建邊界")),
                   [this] { menu_surface_create_contour_manual(); });
}

void MainWindow::menu_surface_create_structural_line() {
  if (!check_project_exists()) return;
  if (model.points.empty()) {
    prompts().message(this, MessageKind::warning,
                      _tr(QStringLiteral("Нет точек"), QStringLiteral("No points"), QStringLiteral("沒有點")),
                      _tr(QStringLiteral("Сначала загрузите точки."), QStringLiteral("Load points first."),
                          QStringLiteral("請先加載點。")));
    return;
  }
  start_struct_line_mode(*drawing_widget);
  set_last_command(
      _tr(QStringLiteral("Создать структурную линию"), QStringLiteral("Create structural line"),
          QStringLiteral("創建結構線")),
      [this] { menu_surface_create_structural_line(); }, true);
}

void MainWindow::menu_surface_delete_structural_line() {
  if (!check_project_exists()) return;
  if (model.structural_lines.empty()) {
    show_status(_tr(QStringLiteral("Структурные линии отсутствуют."), QStringLiteral("No structural lines present."),
                    QStringLiteral("沒有結構線。")));
    return;
  }
  show_status(_tr(QStringLiteral("Щёлкните по базовой линии для удаления. ПКМ — выход."),
                  QStringLiteral("Click base line to delete. RMB — exit."),
                  QStringLiteral("點擊基線以刪除。右鍵退出。")));
  start_delete_struct_line_mode(*drawing_widget);
  set_last_command(
      QStringLiteral("Удалить структурную линию"), [this] { menu_surface_delete_structural_line(); }, true);
}

}  // namespace karvel
