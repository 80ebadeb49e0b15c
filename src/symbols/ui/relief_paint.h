#pragma once
// The relief symbols on the canvas, mapped through the point-bounds
// transform at every full paint (nothing is cached): masks over the area
// between the two edges (`PaintStep::relief_fills`), then the edges,
// hachures and dots (`PaintStep::relief_lines`), and the early rock pass
// before the contours, which keeps rocks on the canvas while the view moves
// (`PaintStep::rock_symbols`).
#include <QColor>
#include <QPainter>
#include <QPolygonF>

namespace karvel {

class DrawingWidget;

// An upper edge as a solid 2 px line and a lower edge with 12 px dashes and
// 8 px gaps, each edge one polyline (so the dashes run on across its
// points); an edge of fewer than two points is not drawn.
void draw_relief_edges(QPainter& painter, const QPolygonF& upper, const QPolygonF& lower, const QColor& color);

// Fills the three relief steps of `canvas.hooks`.
void install_relief_drawing(DrawingWidget& canvas);

}  // namespace karvel
