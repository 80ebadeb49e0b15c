#include "surface/ui/edge_flip_tool.h"

#include <QPainter>

#include "canvas/drawing_widget.h"

namespace karvel {

void EdgeFlipTool::overlay(const PaintContext& ctx) {
  if (!active() || !preview) return;
  const std::optional<PointTransform> pt = canvas().point_transform();
  if (!pt) return;
  QPainter& painter = ctx.painter;
  const EdgePreview& e = *preview;
  if (e.p1 && e.p2) {
    painter.setPen(QPen(QColor(255, 140, 0), 3));
    painter.drawLine(pt->to_screen(e.p1->east, e.p1->north), pt->to_screen(e.p2->east, e.p2->north));
  }
  if (e.opp1 && e.opp2) {
    QPen pen(QColor(255, 0, 255), 2);
    pen.setStyle(Qt::DashLine);
    painter.setPen(pen);
    painter.drawLine(pt->to_screen(e.opp1->east, e.opp1->north), pt->to_screen(e.opp2->east, e.opp2->north));
  }
}

QList<QThread*> EdgeFlipTool::threads() const {
  if (pick_thread) return {pick_thread.data()};
  return {};
}

}  // namespace karvel
