#pragma once
// Small drawing helpers shared by the canvas's layers and overlays.
#include <QFont>
#include <QPainter>
#include <QPolygonF>
#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>
#include <vector>

#include "canvas/canvas_hooks.h"
#include "canvas/drawing_widget.h"
#include "core/json_text.h"
#include "core/numbers.h"

namespace karvel {

constexpr double kMinFontPx = 4.0;
constexpr double kMaxFontPx = 64.0;

// "Arial Narrow" at a pixel size limited to 4..64 and taken to the nearest
// whole number (a tie to the even one).
inline QFont mark_font(double raw_pixel_size, bool italic) {
  QFont font(QStringLiteral("Arial Narrow"));
  font.setItalic(italic);
  font.setPixelSize(static_cast<int>(round_half_even(std::min(kMaxFontPx, std::max(kMinFontPx, raw_pixel_size)))));
  return font;
}

// A survey point's label: the parts the label toggles ask for, joined by " | ".
inline QString point_label_text(const Point& p, bool name, bool height, bool description) {
  QString label;
  bool first = true;
  auto add = [&label, &first](const QString& part) {
    if (!first) label += QLatin1String(" | ");
    label += part;
    first = false;
  };
  if (name) add(p.name);
  if (height) add(QString::fromStdString(format_fixed(p.height, 2)));
  if (description && !p.annotation.isEmpty()) add(p.annotation);
  return label;
}

// Label size and offsets at a survey scale and pixels per metre: 1.6 m at
// 1:1000, at least 4 px right and 2 px up of the point.
struct PointLabelLayout {
  double font_px = 0.0;  // before the 4..64 limit and rounding
  double dx = 0.0;
  double dy = 0.0;
};
inline PointLabelLayout point_label_layout(double survey_scale, double ppm) {
  const double h_px = 1.6 * survey_scale / 1000.0 * std::max(ppm, 0.000001);
  return {h_px, std::max(4.0, 0.6 * h_px), std::max(2.0, 0.3 * h_px)};
}

// Screen positions of picked points under the point-bounds transform.
inline QPolygonF screen_polyline(const std::vector<Point*>& points, const PointTransform& t) {
  QPolygonF out;
  out.reserve(static_cast<int>(points.size()));
  for (const Point* p : points)
    if (p) out << t.to_screen(p->east, p->north);
  return out;
}

// An (east, north) value of element data: a two-number array, or a map with
// east and north.
inline std::optional<Vec2> json_pair(const Json& v) {
  if (v.is_array() && v.size() >= 2 && v[0].is_number() && v[1].is_number())
    return Vec2{v[0].get<double>(), v[1].get<double>()};
  if (v.is_object() && v.contains("east") && v.contains("north") && v["east"].is_number() && v["north"].is_number())
    return Vec2{v["east"].get<double>(), v["north"].get<double>()};
  return std::nullopt;
}
inline std::optional<Vec2> json_position(const Json& data, const char* key) {
  if (!data.is_object() || !data.contains(key)) return std::nullopt;
  return json_pair(data[key]);
}
inline QString json_text(const Json& data, const char* key) {
  if (!data.is_object() || !data.contains(key) || !data[key].is_string()) return {};
  return QString::fromStdString(data[key].get<std::string>());
}
inline double json_number(const Json& data, const char* key, double fallback) {
  if (!data.is_object() || !data.contains(key) || !data[key].is_number()) return fallback;
  return data[key].get<double>();
}

// The image a painter draws on when a layer may draw into its pixels
// directly: a premultiplied image under no transform or clip.
inline QImage* direct_target_of(QPainter& painter) {
  auto* image = dynamic_cast<QImage*>(painter.device());
  if (!image || image->format() != QImage::Format_ARGB32_Premultiplied) return nullptr;
  if (!painter.transform().isIdentity() || painter.hasClipping()) return nullptr;
  return image;
}

// Device pixels a changed place may reach past its world box on a raster:
// the widest line (2 px) with its antialiased rim, at any pixel ratio.
inline int change_margin_px(qreal dpr) {
  return static_cast<int>(std::ceil(3.0 * std::max<qreal>(1.0, dpr))) + 1;
}

// The world box (x east, y north) that a device rectangle of a raster
// shows, grown by the change margin: what may put pixels into it.
inline QRectF world_box_of(const SceneState& state, const QRect& device, qreal dpr) {
  const double m = change_margin_px(dpr);
  const Vec2 a = state.to_world(QPointF((device.left() - m) / dpr, (device.top() - m) / dpr));
  const Vec2 b = state.to_world(QPointF((device.right() + 1 + m) / dpr, (device.bottom() + 1 + m) / dpr));
  return QRectF(QPointF(std::min(a.x, b.x), std::min(a.y, b.y)), QPointF(std::max(a.x, b.x), std::max(a.y, b.y)));
}

// The device rectangle of a raster that a world box may put pixels into:
// the box grown by the change margin, within the raster; an empty one when
// the box misses the raster, none when it does not map to finite pixels.
inline std::optional<QRect> device_rect_of(const PaintContext& ctx, const QRectF& b, const QSize& pixels, qreal dpr) {
  const QPointF p = ctx.state.to_screen_coords(b.left(), b.top());
  const QPointF q = ctx.state.to_screen_coords(b.right(), b.bottom());
  if (!std::isfinite(p.x()) || !std::isfinite(p.y()) || !std::isfinite(q.x()) || !std::isfinite(q.y()))
    return std::nullopt;
  const int margin = change_margin_px(dpr);
  const double x0 = std::min(p.x(), q.x()) * dpr - margin, x1 = std::max(p.x(), q.x()) * dpr + margin;
  const double y0 = std::min(p.y(), q.y()) * dpr - margin, y1 = std::max(p.y(), q.y()) * dpr + margin;
  if (x1 < 0.0 || y1 < 0.0 || x0 > pixels.width() || y0 > pixels.height()) return QRect();
  return QRect(
             QPoint(static_cast<int>(std::floor(std::max(x0, -1.0))), static_cast<int>(std::floor(std::max(y0, -1.0)))),
             QPoint(static_cast<int>(std::ceil(std::min(x1, double(pixels.width())))),
                    static_cast<int>(std::ceil(std::min(y1, double(pixels.height()))))))
      .intersected(QRect(QPoint(0, 0), pixels));
}

// Joins overlapping rectangles into the rectangle around them where that
// covers no more than the two did, until no such pair is left, so that a
// cluster of changes is cleared and walked once, not once per change.
constexpr std::size_t kMaxPatchRects = 2048;
inline void join_overlapping(std::vector<QRect>& rects) {
  auto area = [](const QRect& r) { return double(r.width()) * double(r.height()); };
  for (bool joined = true; joined;) {
    joined = false;
    for (std::size_t i = 0; i < rects.size(); ++i)
      for (std::size_t j = i + 1; j < rects.size();) {
        if (!rects[i].intersects(rects[j]) || area(rects[i] | rects[j]) > area(rects[i]) + area(rects[j])) {
          ++j;
          continue;
        }
        rects[i] |= rects[j];
        rects[j] = rects.back();
        rects.pop_back();
        joined = true;
      }
  }
}

// Brings a raster drawn at rest at this view from older data to the data of
// `key` by drawing again only where the data changed: each world box, and
// the pixels both boxes of a reordered pair may reach, is cleared on the
// raster (grown by the change margin) and handed to
// `render_box(image, device_rect)`, which draws there what the whole layer
// draws there (overlapping rectangles joined first). False when the raster
// is not of this view at rest, the boxes are very many or cover much of it
// or a box cannot be drawn alone: the caller then draws the layer whole.
template <typename RenderBox>
bool patch_layer_raster(LayerRaster& raster, std::vector<double> key, const PaintContext& ctx, qreal dpr,
                        const std::vector<QRectF>& world_boxes, const std::vector<std::pair<QRectF, QRectF>>& reordered,
                        RenderBox&& render_box) {
  if (ctx.interacting || raster.image.isNull() || !raster.drawn_at(ctx.state)) return false;
  key.push_back(1.0);  // antialiased: drawn at rest
  if (raster.key.size() != key.size() || raster.key.back() != 1.0) return false;
  const QSize pixels = QSize(ctx.state.width, ctx.state.height) * dpr;
  if (raster.image.size() != pixels || raster.image.format() != QImage::Format_ARGB32_Premultiplied) return false;
  std::vector<QRect> rects;
  auto add = [&rects](const QRect& r) {
    if (!r.isEmpty()) rects.push_back(r);
  };
  for (const QRectF& b : world_boxes) {
    const std::optional<QRect> r = device_rect_of(ctx, b, pixels, dpr);
    if (!r) return false;
    add(*r);
  }
  for (const auto& [a, b] : reordered) {
    const std::optional<QRect> ra = device_rect_of(ctx, a, pixels, dpr), rb = device_rect_of(ctx, b, pixels, dpr);
    if (!ra || !rb) return false;
    add(ra->intersected(*rb));
  }
  if (rects.size() > kMaxPatchRects) return false;
  join_overlapping(rects);
  double area = 0.0;
  for (const QRect& r : rects) area += double(r.width()) * double(r.height());
  if (area > 0.25 * double(pixels.width()) * double(pixels.height())) return false;
  for (const QRect& r : rects) {
    for (int y = r.top(); y <= r.bottom(); ++y) {
      auto* row = reinterpret_cast<QRgb*>(raster.image.scanLine(y));
      std::fill(row + r.left(), row + r.right() + 1, QRgb(0));
    }
    if (!render_box(raster.image, r)) return false;
  }
  raster.key = std::move(key);
  ++raster.patches;
  ctx.painter.drawImage(QPointF(0.0, 0.0), raster.image);
  return true;
}
template <typename RenderBox>
bool patch_layer_raster(LayerRaster& raster, std::vector<double> key, const PaintContext& ctx, qreal dpr,
                        const std::vector<QRectF>& world_boxes, RenderBox&& render_box) {
  return patch_layer_raster(raster, std::move(key), ctx, dpr, world_boxes, {}, std::forward<RenderBox>(render_box));
}

// Draws a layer from its raster when the raster shows this data at this view;
// while the view moves, the raster of the last view is shifted and scaled
// into place instead of drawing the layer again; otherwise the layer is drawn
// into a new raster, which is kept.
template <typename Render>
void draw_layer_raster(LayerRaster& raster, std::vector<double> key, const PaintContext& ctx, qreal dpr,
                       Render&& render) {
  const std::size_t data_len = key.size();
  key.push_back(ctx.interacting ? 0.0 : 1.0);  // antialiased or not
  const QSize pixels = QSize(ctx.state.width, ctx.state.height) * dpr;
  const bool same_data = !raster.image.isNull() && raster.key.size() == key.size() &&
                         std::equal(key.begin(), key.begin() + data_len, raster.key.begin());
  if (same_data && raster.key == key && raster.drawn_at(ctx.state) && raster.image.size() == pixels) {
    ctx.painter.drawImage(QPointF(0.0, 0.0), raster.image);
    return;
  }
  if (same_data && ctx.interacting && raster.view.valid) {
    bool invertible = false;
    const QTransform back = raster.view.transform().inverted(&invertible);
    if (invertible) {
      ctx.painter.save();
      ctx.painter.setTransform(back * ctx.state.transform(), true);
      ctx.painter.drawImage(QPointF(0.0, 0.0), raster.image);
      ctx.painter.restore();
      return;
    }
  }
  // Reuse the old buffer when it has the size: a fresh 8 MB image costs more than clearing one.
  QImage image;
  if (raster.image.size() == pixels && raster.image.format() == QImage::Format_ARGB32_Premultiplied)
    image = std::move(raster.image);
  else
    image = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
  raster.clear();
  image.setDevicePixelRatio(dpr);
  image.fill(Qt::transparent);
  {
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing, !ctx.interacting);
    render(p, ctx.state);
  }
  raster.image = std::move(image);
  raster.key = std::move(key);
  raster.view = ctx.state;
  ++raster.draws;
  ctx.painter.drawImage(QPointF(0.0, 0.0), raster.image);
}

}  // namespace karvel
