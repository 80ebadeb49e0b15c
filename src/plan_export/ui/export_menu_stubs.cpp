// DXF export and KML menu handlers.
// They stand in for the handlers until the subsystem lands; delete this file then.
#include "app/not_available.h"

namespace karvel {

KARVEL_HANDLER_NOT_AVAILABLE(menu_file_save_dxf)

void MainWindow::menu_file_export_kml() {
  prompts().message(this, MessageKind::information,
                    _tr(QStringLiteral("Экспорт KML"), QStringLiteral("Export KML"), QStringLiteral("導出 KML")),
                    _tr(QStringLiteral("Функция экспорта KML будет реализована в будущем."),
                        QStringLiteral("KML export functionality will be implemented in the future."),
                        QStringLiteral("KML 導出功能將在未來實現。")));
}

}  // namespace karvel
