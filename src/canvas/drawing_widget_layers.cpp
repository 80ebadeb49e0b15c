// The base layers: TIN edges, structural lines, survey points with their
// labels, and the coordinate grid.
#include <QFontMetricsF>
#include <QPainter>
#include <cmath>

#include "canvas/drawing_widget.h"
#include "canvas/paint_helpers.h"
#include "canvas/raster_draw.h"
#include "core/plan_model.h"
#include "gui/app_context.h"

namespace karvel {

namespace {
// Margins in logical pixels by which the widget rectangle grows before culling, so that edges,
// dots and labels just outside the view still draw partly into it.
constexpr double kTinCullMarginPx = 100.0;
constexpr double kPointCullMarginPx = 50.0;
constexpr double kGeneratedCullMarginPx = 50.0;
// While the view moves, a point list longer than this is thinned to every step-th entry; for
// example 4000 points give step 4000 / 1500 = 2 and 2000 drawn, while 1600 points give step 1 and
// all are drawn.
constexpr std::size_t kMovingPointLimit = 1500;
constexpr double kGeneratedPointRadiusPx = 1.5;

// A world rectangle in east and north; contains() is inclusive on all four edges, so a point lying
// exactly on the border counts as inside.
struct WorldBox {
  double min_east, max_east, min_north, max_north;
  bool contains(double east, double north) const {
    return east >= min_east && east <= max_east && north >= min_north && north <= max_north;
  }
};

// The widget rectangle grown by `margin` on every side, mapped back to the world.
WorldBox view_window(const SceneState& s, double margin) {
  // The two opposite corners of the grown widget rectangle are mapped back to the world; min and
  // max sort them whichever way the mapping flips an axis.
  const Vec2 a = s.to_world(QPointF(-margin, -margin));
  const Vec2 b = s.to_world(QPointF(s.width + margin, s.height + margin));
  return {std::min(a.x, b.x), std::max(a.x, b.x), std::min(a.y, b.y), std::max(a.y, b.y)};
}

// A cosmetic pen keeps its width in device pixels whatever transform the painter carries, so lines
// stay one or two pixels wide at every zoom.
QPen cosmetic_pen(const QColor& color, double width) {
  QPen pen(color, width);
  pen.setCosmetic(true);
  return pen;
}
}  // namespace

// The name set is rebuilt only when the points list's revision or its length differs from the
// stored key; otherwise the same member set is returned.
const QSet<QString>& DrawingWidget::survey_point_names() {
  const PlanModel& m = app_.model();
  const std::vector<std::uint64_t> key{m.revision(ModelList::points), m.points.size()};
  if (key != point_names_key_) {
    point_names_.clear();
    point_names_.reserve(static_cast<int>(m.points.size()));
    for (const Point* p : m.points) point_names_.insert(p->name);
    point_names_key_ = key;
  }
  return point_names_;
}

namespace {
QColor tin_color(bool dark) {
  return dark ? QColor(173, 216, 230) : QColor(100, 149, 237);
}
}  // namespace

// Draws straight into the image's pixels through RasterCanvas when direct_target_of gives one,
// following the painter's antialiasing hint; otherwise the visible edges are gathered and drawn
// with one drawLines call.
void DrawingWidget::_render_tin_surface(QPainter& painter, const SceneState& state, bool dark) {
  if (!state.valid || !_is_layer_visible(QStringLiteral("action_tin_surface"))) return;
  const TinEdgeSet* set = tin_edge_set();
  // The negated comparison also rejects a NaN scale, not only zero and negative ones.
  if (!set || !(state.scale > 0.0)) return;
  const std::vector<TinTriangle>& triangles = app_.model().tin_triangles;
  const TriangleIndex* index = hooks.triangle_index ? hooks.triangle_index() : nullptr;
  const WorldBox box = view_window(state, kTinCullMarginPx);
  const QColor color = tin_color(dark);
  // An edge is dropped only when its bounding box lies wholly outside the grown view box, so an
  // edge crossing the view with both ends outside is still kept.
  auto visible = [&box](const Vec2& a, const Vec2& b) {
    return !(std::max(a.x, b.x) < box.min_east || std::min(a.x, b.x) > box.max_east ||
             std::max(a.y, b.y) < box.min_north || std::min(a.y, b.y) > box.max_north);
  };
  if (QImage* image = direct_target_of(painter)) {
    RasterCanvas raster(*image);
    const QRgb c = color.rgba();
    const bool aa = painter.testRenderHint(QPainter::Antialiasing);
    set->for_each(triangles, index, [&](const Vec2& a, const Vec2& b) {
      if (!visible(a, b)) return;
      const QPointF sa = state.to_screen_coords(a.x, a.y);
      const QPointF sb = state.to_screen_coords(b.x, b.y);
      raster.line(sa.x(), sa.y(), sb.x(), sb.y(), c, aa);
    });
    return;
  }
  QVector<QLineF> lines;
  set->for_each(triangles, index, [&](const Vec2& a, const Vec2& b) {
    if (visible(a, b)) lines.append(QLineF(state.to_screen_coords(a.x, a.y), state.to_screen_coords(b.x, b.y)));
  });
  if (lines.isEmpty()) return;
  painter.save();
  painter.setPen(cosmetic_pen(color, 1));
  painter.setBrush(Qt::NoBrush);
  painter.drawLines(lines);
  painter.restore();
}

// The edges that reach the device rectangle, drawn into it alone (at rest:
// antialiased), in the order and with the pixels the whole layer gives
// there; false when the edges do not follow the index (or too many cells
// lie near), so the layer is drawn whole.
bool DrawingWidget::draw_tin_edges_in(QImage& image, const SceneState& state, bool dark, const QRect& device) {
  const TinEdgeSet* set = tin_edge_set();
  const TriangleIndex* index = hooks.triangle_index ? hooks.triangle_index() : nullptr;
  // Each condition has to hold for a partial redraw; returning false makes the caller draw the
  // whole layer instead.
  if (!set || !index || !set->usable(app_.model(), index) || !set->by_index()) return false;
  RasterCanvas raster(image);
  raster.limit(device);
  const QRgb c = tin_color(dark).rgba();
  // Only the edges that for_each_near finds near the world box of the device rectangle are drawn,
  // always antialiased, and the raster is limited to that rectangle; its result is returned as is.
  return set->for_each_near(*index, world_box_of(state, device, image.devicePixelRatio()),
                            [&](const Vec2& a, const Vec2& b) {
                              const QPointF sa = state.to_screen_coords(a.x, a.y);
                              const QPointF sb = state.to_screen_coords(b.x, b.y);
                              raster.line(sa.x(), sa.y(), sb.x(), sb.y(), c, true);
                            });
}

void DrawingWidget::_render_structural_lines(QPainter& painter, const SceneState& state, bool dark) {
  if (!state.valid || !_is_layer_visible(QStringLiteral("action_structure_lines"))) return;
  const StructuralPayload& cache = _get_structural_cache();
  // With neither base lines nor generated points, nothing is drawn and the painter state is left
  // untouched.
  if (cache.bases.empty() && cache.generated.empty()) return;
  auto screen_line = [&state](const Polyline& line) {
    QPolygonF out;
    for (const Vec2& v : line) out << state.to_screen_coords(v.x, v.y);
    return out;
  };
  painter.save();
  painter.setBrush(Qt::NoBrush);
  painter.setPen(cosmetic_pen(dark ? QColor(255, 105, 180) : QColor(255, 0, 255), 2));
  // A base polyline needs at least two vertices to be drawn.
  for (const StructuralBase& b : cache.bases)
    if (b.line.size() >= 2) painter.drawPolyline(screen_line(b.line));
  const std::optional<std::size_t> selected =
      hooks.highlighted_structural_line ? hooks.highlighted_structural_line() : std::nullopt;
  // The highlighted line is drawn again over its normal stroke in a thicker orange pen; only the
  // first base whose record matches is drawn this way.
  if (selected && !cache.bases.empty()) {
    for (const StructuralBase& b : cache.bases)
      if (b.record == *selected) {
        painter.setPen(cosmetic_pen(QColor(255, 140, 0), 4));
        painter.drawPolyline(screen_line(b.line));
        break;
      }
  }
  if (!cache.generated.empty()) {
    // Only generated points still among the survey points are drawn; when the
    // names can't be collected, all are.
    static const QSet<QString> kNoNames;
    // With state.points false the empty set stays in place while filtering is on, so no generated
    // point is drawn; only an exception while collecting the names turns the filter off.
    const QSet<QString>* names = &kNoNames;
    bool filter = true;
    try {
      if (state.points) names = &survey_point_names();
    } catch (...) {
      filter = false;  // without the names every generated point is drawn
    }
    const QRectF area(-kGeneratedCullMarginPx, -kGeneratedCullMarginPx, state.width + 2 * kGeneratedCullMarginPx,
                      state.height + 2 * kGeneratedCullMarginPx);
    // This pen is not cosmetic, unlike the line pens above.
    painter.setPen(QPen(dark ? QColor(255, 255, 150) : QColor(255, 255, 0), 2));
    for (const GeneratedEntry& g : cache.generated) {
      if (filter && !names->contains(g.name)) continue;
      const QPointF s = state.to_screen_coords(g.position.x, g.position.y);
      // Generated points are culled in screen space, with a 50 px margin around the widget.
      if (!area.contains(s)) continue;
      painter.drawEllipse(s, kGeneratedPointRadiusPx, kGeneratedPointRadiusPx);
    }
  }
  painter.restore();
}

void DrawingWidget::_render_points(QPainter& painter, const SceneState& state, bool dark, double survey_scale) {
  // The whole layer, with no device limit and no note of the widest label.
  draw_points(painter, direct_target_of(painter), state, dark, survey_scale, nullptr, nullptr);
}

namespace {
// How far a point's drawing reaches from its place, in logical pixels: its
// dot, and its label (at most `label_width` wide) right of and above it.
struct PointReach {
  double left, right, up, down;
};
// Example: dot_size 2 gives dot = 2; a font 12 px high gives pad = 8; with layout.dx 4 and a label
// 30 px wide, right = 42. Left is the dot alone, because labels sit to the right of the point.
PointReach point_reach(const PointLabelLayout& layout, const QFont& font, int dot_size, double label_width) {
  const QFontMetricsF fm(font);
  const double pad = fm.height() / 2.0 + 2.0;  // italic overhang and whole-pixel rounding
  const double dot = std::max(1, dot_size) / 2.0 + 1.0;
  return {dot, std::max(dot, layout.dx + label_width + pad), std::max(dot, layout.dy + fm.ascent() + pad),
          std::max(dot, fm.descent() + pad - layout.dy)};
}
// The width a label takes: the glyphs' advances one by one, or the text's.
double label_width(const QFontMetricsF& fm, const QString& label) {
  double sum = 0.0;
  for (const QChar c : label) sum += fm.horizontalAdvance(c);
  return std::max(sum, fm.horizontalAdvance(label));
}
}  // namespace

void DrawingWidget::draw_points(QPainter& painter, QImage* image, const SceneState& state, bool dark,
                                double survey_scale, const QRect* device, double* widest) {
  if (!state.valid || !_is_layer_visible(QStringLiteral("action_points"))) return;
  const std::vector<PointEntry>& cache = _get_points_cache();
  if (cache.empty()) return;

  // When the structural lines layer is hidden, the names of its generated points are collected
  // here so the point layer hides those points as well.
  QSet<QString> hidden;
  try {
    if (!_is_layer_visible(QStringLiteral("action_structure_lines")) && !app_.model().structural_lines.empty())
      for (const StructuralLine& r : app_.model().structural_lines)
        for (const Point* g : r.generated)
          if (g) hidden.insert(g->name);
  } catch (...) {
    hidden.clear();  // without the list every point is drawn
  }

  const std::size_t n = cache.size();
  const std::size_t step =
      (_interacting && n > kMovingPointLimit) ? std::max<std::size_t>(1, n / kMovingPointLimit) : 1;
  const WorldBox box = view_window(state, kPointCullMarginPx);
  const QRectF area(-kPointCullMarginPx, -kPointCullMarginPx, state.width + 2 * kPointCullMarginPx,
                    state.height + 2 * kPointCullMarginPx);
  const bool show_name = _is_layer_visible(QStringLiteral("action_point_name"));
  const bool show_height = _is_layer_visible(QStringLiteral("action_point_height"));
  const bool show_desc = _is_layer_visible(QStringLiteral("action_point_desc"));
  // Labels are left out while the view is moving.
  const bool labels_wanted = !_interacting && (show_name || show_height || show_desc);
  const PointLabelLayout layout = point_label_layout(survey_scale, state.scale);
  const QFont font = mark_font(layout.font_px, true);
  // Limited to a device rectangle: only the points whose dot or label
  // (no wider than the widest drawn so far) may reach it.
  WorldBox near = box;
  // A device rectangle comes with an image, whose pixel ratio turns device pixels into logical
  // ones; right()+1 and bottom()+1 are used because QRect's right and bottom are inclusive.
  if (device) {
    const PointReach r = point_reach(layout, font, point_size, labels_wanted ? points_label_width_ : 0.0);
    const QRectF logical(QPointF(device->left(), device->top()) / image->devicePixelRatio(),
                         QPointF(device->right() + 1, device->bottom() + 1) / image->devicePixelRatio());
    // A point lying left of the rectangle by up to r.right can still reach it with its label, and
    // one below it by up to r.down with its descent, so the world box is grown by the opposite
    // reach on each side.
    const Vec2 a = state.to_world(QPointF(logical.left() - r.right, logical.top() - r.down));
    const Vec2 b = state.to_world(QPointF(logical.right() + r.left, logical.bottom() + r.up));
    near = {std::min(a.x, b.x), std::max(a.x, b.x), std::min(a.y, b.y), std::max(a.y, b.y)};
  }
  QPolygonF dots;
  std::vector<std::pair<QPointF, const Point*>> labelled;
  // The cheap world-box tests run before the screen mapping, and the mapped point must still fall
  // inside the grown widget area.
  for (std::size_t i = 0; i < n; i += step) {
    const PointEntry& e = cache[i];
    if (device && !near.contains(e.east, e.north)) continue;
    if (!hidden.isEmpty() && hidden.contains(e.point->name)) continue;
    if (!box.contains(e.east, e.north)) continue;
    const QPointF s = state.to_screen_coords(e.east, e.north);
    if (!area.contains(s)) continue;
    dots << s;
    if (labels_wanted) labelled.emplace_back(s, e.point);
  }
  const QColor color = dark ? QColor(255, 255, 255) : QColor(0, 0, 0);
  // Labels sit layout.dx to the right of the point and layout.dy above it (screen y shrinks
  // upward), truncated toward zero to whole pixels.
  auto label_at = [&](const QPointF& s) {
    return QPointF(std::trunc(s.x() + layout.dx), std::trunc(s.y() - layout.dy));
  };
  const QFontMetricsF metrics(font);
  // Only labels that are actually drawn (not empty) widen *widest, when a pointer is given.
  auto note_width = [&](const QString& label) {
    if (widest) *widest = std::max(*widest, label_width(metrics, label));
  };

  // In the direct path, dots are at least one pixel; labels with characters the stamper cannot
  // stamp fall back to the painter one at a time.
  if (image) {
    RasterCanvas raster(*image);
    if (device) raster.limit(*device);
    for (const QPointF& s : dots) raster.dot(s.x(), s.y(), std::max(1, point_size), color.rgba());
    GlyphStamper stamper(font, color, raster.ratio());
    for (const auto& [s, p] : labelled) {
      const QString label = point_label_text(*p, show_name, show_height, show_desc);
      if (label.isEmpty()) continue;
      note_width(label);
      if (GlyphStamper::can_stamp(label)) {
        stamper.draw(raster, label_at(s).x(), label_at(s).y(), label);
      } else {
        painter.save();
        painter.setFont(font);
        painter.setPen(QPen(color, 1));
        painter.drawText(label_at(s), label);
        painter.restore();
      }
    }
    return;
  }
  painter.save();
  // In the painter path, the dots are drawn as points with a pen point_size wide (at least 1).
  painter.setPen(QPen(color, std::max(1, point_size)));
  painter.drawPoints(dots);
  if (!labelled.empty()) {
    painter.setFont(font);
    painter.setPen(QPen(color, 1));
    for (const auto& [s, p] : labelled) {
      const QString label = point_label_text(*p, show_name, show_height, show_desc);
      if (label.isEmpty()) continue;
      note_width(label);
      painter.drawText(label_at(s), label);
    }
  }
  painter.restore();
}

// The world boxes where the point commands since the raster's revision
// `from` (of a list `from_length` long) changed what the point layer draws:
// each changed point's dot and labels, before and after. None when no kept
// steps lead here.
std::optional<std::vector<QRectF>> DrawingWidget::point_change_boxes(const SceneState& state, double survey_scale,
                                                                     std::uint64_t from, std::size_t from_length) {
  const PlanModel& m = app_.model();
  // chain gives nothing when no kept steps lead from the raster's revision and length to the
  // model's current ones, and the caller then has no boxes to limit the redraw to.
  const auto steps = point_trail_.chain(from, from_length, m.revision(ModelList::points), m.points.size());
  if (!steps) return std::nullopt;
  const PointLabelLayout layout = point_label_layout(survey_scale, state.scale);
  const QFont font = mark_font(layout.font_px, true);
  const QFontMetricsF metrics(font);
  std::vector<QRectF> boxes;
  for (const PointTrail::Step* step : *steps)
    for (const ChangedPoint& c : step->points) {
      // The widest of the point's labels, before and after the change, sizes its reach.
      double width = 0.0;
      for (const QString& label : c.labels) width = std::max(width, label_width(metrics, label));
      const PointReach r = point_reach(layout, font, point_size, width);
      const QPointF s = state.to_screen_coords(c.east, c.north);
      // The screen-space reach around the point is mapped back to the world, and min and max order
      // the corners into a world box.
      const Vec2 a = state.to_world(QPointF(s.x() - r.left, s.y() - r.up));
      const Vec2 b = state.to_world(QPointF(s.x() + r.right, s.y() + r.down));
      boxes.emplace_back(QPointF(std::min(a.x, b.x), std::min(a.y, b.y)),
                         QPointF(std::max(a.x, b.x), std::max(a.y, b.y)));
    }
  return boxes;
}

// The grid is not checked against a layer switch here; an empty cache or an invalid state draws
// nothing.
void DrawingWidget::_render_grid(QPainter& painter, const SceneState& state, bool dark) {
  const std::vector<GridCross>& crosses = _get_grid_cache();
  if (crosses.empty() || !state.valid) return;
  QVector<QLineF> lines;
  lines.reserve(static_cast<int>(crosses.size() * 2));
  // Each cross adds two lines, of half-length c.half in world units on each side of its centre, so
  // its size on screen follows the zoom.
  for (const GridCross& c : crosses) {
    lines.append(QLineF(state.to_screen_coords(c.center.x - c.half, c.center.y),
                        state.to_screen_coords(c.center.x + c.half, c.center.y)));
    lines.append(QLineF(state.to_screen_coords(c.center.x, c.center.y - c.half),
                        state.to_screen_coords(c.center.x, c.center.y + c.half)));
  }
  painter.save();
  painter.setPen(cosmetic_pen(dark ? QColor(144, 238, 144) : QColor(46, 125, 50), 1));
  painter.drawLines(lines);
  painter.restore();
}

}  // namespace karvel
