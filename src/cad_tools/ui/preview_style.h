#pragma once
// The marks every tool preview draws beneath the plan: rings on the picks,
// base lines between picks, the dashed orange prediction and its point, and
// the rubber bands. Plain pixel widths on an untransformed painter; none of
// the colours follows the theme, so the previews read the same on both
// backgrounds.
#include <QColor>
#include <QPainter>
#include <QPen>

namespace karvel::preview {

inline const QColor kGreen(0, 255, 0);
inline const QColor kOrange(255, 165, 0);

inline QPen pen(const QColor& c, double width, Qt::PenStyle style = Qt::SolidLine) {
  QPen p(c, width, style);
  p.setCosmetic(true);
  return p;
}

inline QColor with_alpha(QColor c, int alpha) {
  c.setAlpha(alpha);
  return c;
}

// A circle of `radius` px outlined in `c`, filled with `c` half-transparent.
inline void filled_circle(QPainter& painter, const QPointF& at, const QColor& c, double pen_width, double radius) {
  painter.setPen(pen(c, pen_width));
  painter.setBrush(with_alpha(c, 100));
  painter.drawEllipse(at, radius, radius);
  painter.setBrush(Qt::NoBrush);
}

// A picked point.
inline void pick_ring(QPainter& painter, const QPointF& at) {
  filled_circle(painter, at, kGreen, 3, 6.0);
}

// The segment between two picks the construction stands on.
inline void base_line(QPainter& painter, const QPointF& a, const QPointF& b) {
  painter.setPen(pen(kGreen, 2));
  painter.drawLine(a, b);
}

// A piece of what the next click builds.
inline void prediction_line(QPainter& painter, const QPointF& a, const QPointF& b) {
  painter.setPen(pen(kOrange, 2, Qt::DashLine));
  painter.drawLine(a, b);
}

// The point the next click creates.
inline void predicted_point(QPainter& painter, const QPointF& at) {
  filled_circle(painter, at, kOrange, 2, 5.0);
}

// Black in both themes.
inline void band(QPainter& painter, const QPointF& a, const QPointF& b) {
  painter.setPen(pen(QColor(0, 0, 0), 1));
  painter.drawLine(a, b);
}

}  // namespace karvel::preview
