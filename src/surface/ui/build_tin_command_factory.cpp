#include "surface/ui/build_tin_command_factory.h"

#include <QLocale>
#include <QPointer>

#include "app/main_window.h"
#include "surface/grid_nodes.h"

namespace karvel {

std::unique_ptr<BuildTINCommand> make_build_tin_command(MainWindow& window, std::vector<TinTriangle> new_triangles) {
  auto command = std::make_unique<BuildTINCommand>(window.model, std::move(new_triangles));
  QPointer<MainWindow> guard(&window);
  command->on_grid_too_large = [guard](double node_count) {
    if (!guard) return;
    const QString count = QString::number(node_count, 'g', 3);
    const QString limit = QString::number(static_cast<qulonglong>(kMaxGridNodes));
    guard->show_status(
        guard->_tr(QStringLiteral("Сетка координат не построена: %1 узлов, больше предела %2.").arg(count, limit),
                   QStringLiteral("Coordinate grid not laid out: %1 nodes exceed the limit of %2.").arg(count, limit),
                   QStringLiteral("坐標網格未建立：%1 個節點超過上限 %2。").arg(count, limit)));
  };
  return command;
}

}  // namespace karvel
