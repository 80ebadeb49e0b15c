#pragma once
// Pixel probes for what the plan draws: ink on a white image, and where a
// floor-height triangle lies around its anchor.
#include <QImage>
#include <QRect>
#include <QTransform>
#include <algorithm>
#include <cmath>

namespace karvel::testing {

// Pixels darker than the white background inside `box`.
inline int ink(const QImage& image, const QRect& box) {
  int n = 0;
  for (int y = std::max(0, box.top()); y <= std::min(image.height() - 1, box.bottom()); ++y)
    for (int x = std::max(0, box.left()); x <= std::min(image.width() - 1, box.right()); ++x)
      if (qGray(image.pixel(x, y)) < 160) ++n;
  return n;
}

// The largest difference of a colour channel between two images inside `box`.
inline int largest_difference(const QImage& a, const QImage& b, const QRect& box) {
  int worst = 0;
  for (int y = box.top(); y <= box.bottom(); ++y)
    for (int x = box.left(); x <= box.right(); ++x) {
      const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
      worst = std::max({worst, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                        std::abs(qBlue(p) - qBlue(q)), std::abs(qAlpha(p) - qAlpha(q))});
    }
  return worst;
}

inline bool inked(const QImage& image, const QPointF& at) {
  return ink(image, QRect(at.toPoint(), QSize(1, 1))) > 0;
}

// The floor-height triangle of side `side_px` at `anchor`, turned clockwise
// by `rotation` degrees: its wide side 2h/3 above the anchor, its apex h/3
// below, in the mark's own frame. True when a point inside the wide end is
// inked and the same point mirrored beyond the apex is not.
inline bool triangle_points_down(const QImage& image, const QPointF& anchor, double side_px, double rotation) {
  const double h = side_px * std::sqrt(3.0) / 2.0;
  QTransform frame;
  frame.translate(anchor.x(), anchor.y());
  frame.rotate(rotation);
  for (const double x : {-0.3 * side_px, 0.3 * side_px}) {
    if (!inked(image, frame.map(QPointF(x, -0.55 * h)))) return false;
    if (inked(image, frame.map(QPointF(x, 0.55 * h)))) return false;
  }
  return inked(image, frame.map(QPointF(0.0, 0.2 * h)));  // towards the apex
}

}  // namespace karvel::testing
