/*
 * Builds a BuildTINCommand on the context's model and gives it a callback that reports an
 * oversized coordinate grid on the status bar, in the context's language.
 */
#include "surface/ui/build_tin_command_factory.h"

#include <QPointer>
#include <QWidget>

#include "gui/app_context.h"
#include "surface/grid_nodes.h"

namespace karvel {

std::unique_ptr<BuildTINCommand> make_build_tin_command(AppContext& context, std::vector<TinTriangle> new_triangles,
                                                        BuildContours contours) {
  auto command = std::make_unique<BuildTINCommand>(context.model(), std::move(new_triangles), contours);
  // The command outlives a menu call; the window may be gone when it runs again.
  QPointer<QWidget> window(context.window_widget());
  AppContext* ctx = &context;
  // The callback copies the guarded window pointer and the raw context pointer. Once the window is
  // destroyed, the QPointer reads null and the report is skipped.
  command->on_grid_too_large = [window, ctx](double node_count) {
    if (!window) return;
    // The count uses three significant digits: 1234567 nodes show as 1.23e+06.
    const QString count = QString::number(node_count, 'g', 3);
    // The cast selects QString::number's unsigned integer overload.
    const QString limit = QString::number(static_cast<qulonglong>(kMaxGridNodes));
    ctx->show_status(
        ctx->tr(QStringLiteral("Сетка координат не построена: %1 узлов, больше предела %2.").arg(count, limit),
                QStringLiteral("Coordinate grid not laid out: %1 nodes exceed the limit of %2.").arg(count, limit),
                QStringLiteral("坐標網格未建立：%1 個節點超過上限 %2。").arg(count, limit)));
  };
  return command;
}

}  // namespace karvel
