/*
 * Paints contour paths into a transparent image for one view. Each path's points are mapped to
 * pixels by the given transform, and paths whose pixel bounds miss the enlarged view are skipped.
 * The rest are stroked as polylines with one of two cosmetic pens. Any exception, cancellation
 * included, ends the painter before it is rethrown.
 */
#include "contouring/contour_raster.h"

#include <QPainter>
#include <QPen>
#include <QPolygonF>
#include <algorithm>

namespace karvel {

namespace {

// The largest allowed width or height in pixels; a larger request throws before any image is
// allocated.
constexpr int kMaxSide = 100000;
// How many paths are painted between two looks at the cancel check.
constexpr std::size_t kCancelStride = 64;

QPen contour_pen(bool thick) {
  QPen pen(thick ? QColor(120, 72, 0) : QColor(160, 100, 40), thick ? 2 : 1);
  pen.setCosmetic(true);
  pen.setJoinStyle(Qt::RoundJoin);
  pen.setCapStyle(Qt::RoundCap);
  return pen;
}

}  // namespace

QImage render_contour_raster(int width, int height, const QTransform& transform, const std::vector<ContourPath>& paths,
                             const std::function<bool()>& cancelled) {
  width = std::max(1, width);
  height = std::max(1, height);
  if (width > kMaxSide || height > kMaxSide) throw std::invalid_argument("raster size out of range");
  QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
  if (image.isNull()) throw std::runtime_error("raster image could not be allocated");
  image.fill(Qt::transparent);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing, true);
  painter.setBrush(Qt::NoBrush);
  // Index 0 is the ordinary pen and index 1 the index pen. `current` tracks which one is set, so
  // the painter is told only on a change; -1 means no pen has been set yet.
  const QPen pens[2] = {contour_pen(false), contour_pen(true)};
  int current = -1;
  // The view is grown by 4 px on each side so that lines just outside it still reach the edge; a
  // width of 100 gives x from -4 to 104.
  const QRectF view(-4.0, -4.0, width + 8.0, height + 8.0);
  QPolygonF line;
  try {
    for (std::size_t i = 0; i < paths.size(); ++i) {
      // The callback is asked at i = 0, 64, 128 and so on, so a cancel is seen even before the
      // first path is painted.
      if (cancelled && i % kCancelStride == 0 && cancelled()) throw RasterCancelled();
      const QPainterPath& path = paths[i].path;
      const int n = path.elementCount();
      if (n < 2) continue;
      // The points mapped here (the paths are polylines of moves and
      // lines), so the painter strokes in pixels and lines off the view are
      // skipped without stroking.
      line.resize(n);
      double x0 = 1e300, y0 = 1e300, x1 = -1e300, y1 = -1e300;
      for (int k = 0; k < n; ++k) {
        const QPainterPath::Element el = path.elementAt(k);
        const QPointF s = transform.map(QPointF(el.x, el.y));
        line[k] = s;
        x0 = std::min(x0, s.x());
        x1 = std::max(x1, s.x());
        y0 = std::min(y0, s.y());
        y1 = std::max(y1, s.y());
      }
      if (!view.intersects(QRectF(QPointF(x0, y0), QPointF(x1, y1)).normalized().adjusted(-1, -1, 1, 1))) continue;
      const int want = paths[i].thick ? 1 : 0;
      if (want != current) {
        painter.setPen(pens[want]);
        current = want;
      }
      painter.drawPolyline(line);
    }
  } catch (...) {
    painter.end();
    throw;
  }
  painter.end();
  return image;
}

}  // namespace karvel
