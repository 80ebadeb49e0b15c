// The paint pipeline: the small repaint path served from the scene picture,
// and the full paint with its layers in their fixed order.
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <cmath>

#include "canvas/drawing_widget.h"
#include "canvas/paint_helpers.h"
#include "canvas/raster_draw.h"
#include "core/diagnostic_log.h"
#include "core/errors.h"
#include "core/plan_model.h"
#include "gui/app_context.h"

namespace karvel {

namespace {
constexpr int kSmallRepaintMaxPx = 180;
const QColor kDarkBackground(30, 30, 30);
const QColor kLightBackground(255, 255, 255);
const QColor kIndexContour(120, 72, 0);
const QColor kPlainContour(160, 100, 40);

// Clears a flag when the scope ends, also on a failure.
struct FlagGuard {
  bool& flag;
  ~FlagGuard() { flag = false; }
};

// The segments of a contour path into elements [from, to] straight into
// the pixels: each segment a line.
void draw_contour_segments(RasterCanvas& raster, const SceneState& state, const ContourPath& cp, int from, int to) {
  const QRgb color = (cp.thick ? kIndexContour : kPlainContour).rgba();
  const QPainterPath::Element first = cp.path.elementAt(from - 1);
  QPointF previous = state.to_screen_coords(first.x, first.y);
  for (int i = from; i <= to; ++i) {
    const QPainterPath::Element e = cp.path.elementAt(i);
    const QPointF s = state.to_screen_coords(e.x, e.y);
    if (!e.isMoveTo()) raster.line(previous.x(), previous.y(), s.x(), s.y(), color, true, cp.thick ? 2.0 : 1.0);
    previous = s;
  }
}

void draw_contour_path(RasterCanvas& raster, const SceneState& state, const ContourPath& cp) {
  if (cp.path.elementCount() > 1) draw_contour_segments(raster, state, cp, 1, cp.path.elementCount() - 1);
}

bool boxes_meet(const QRectF& a, const QRectF& b) {
  return a.left() <= b.right() && a.right() >= b.left() && a.top() <= b.bottom() && a.bottom() >= b.top();
}

// The segments of a contour path that may reach a world box: those of the
// stretches whose boxes meet it, in path order.
void draw_contour_path_near(RasterCanvas& raster, const SceneState& state, const ContourPath& cp, const QRectF& world) {
  const int n = cp.path.elementCount();
  if (!cp.chunks ||
      cp.chunks->size() != static_cast<std::size_t>((n + ContourPath::kChunk - 1) / ContourPath::kChunk)) {
    draw_contour_path(raster, state, cp);
    return;
  }
  for (std::size_t c = 0; c < cp.chunks->size(); ++c) {
    if (!boxes_meet((*cp.chunks)[c], world)) continue;
    const int first = static_cast<int>(c) * ContourPath::kChunk;
    draw_contour_segments(raster, state, cp, std::max(1, first), std::min(n - 1, first + ContourPath::kChunk - 1));
  }
}
}  // namespace

bool LayerRaster::drawn_at(const SceneState& s) const {
  return !image.isNull() && view.valid == s.valid && view.scale == s.scale && view.offset_x == s.offset_x &&
         view.offset_y == s.offset_y && view.width == s.width && view.height == s.height &&
         view.min_east == s.min_east && view.min_north == s.min_north;
}

void DrawingWidget::paintEvent(QPaintEvent* event) {
  QPainter painter(this);
  const QRect r = event->rect();
  try {
    if (r.width() <= kSmallRepaintMaxPx && r.height() <= kSmallRepaintMaxPx && !_interacting && !dragging) {
      paint_small(painter, r);
      return;
    }
    paint_full(painter);
    last_paint_failure_.clear();
  } catch (const std::exception& e) {
    report_paint_failure(QString::fromStdString(describe_error(e)));
  } catch (...) {
    report_paint_failure(QStringLiteral("unknown failure"));
  }
}

// A failing paint must not open a box (that would paint again): the failure
// goes to the log and, once, to the status bar.
void DrawingWidget::report_paint_failure(const QString& what) {
  append_log(kEdgeFlipLog, QStringLiteral("[PAINT][ERR] %1\n").arg(what));
  if (what == last_paint_failure_) return;
  last_paint_failure_ = what;
  app_.show_status(
      app_.tr(QStringLiteral("Ошибка отрисовки: "), QStringLiteral("Drawing error: "), QStringLiteral("繪圖錯誤：")) +
      what);
}

void DrawingWidget::paint_small(QPainter& painter, const QRect& rect) {
  const bool dark = app_.is_dark_theme();
  const SceneState state = _build_scene_state();
  const QImage& picture = _build_scene_cache(state, dark);
  _cursor_updating = true;
  FlagGuard guard{_cursor_updating};
  painter.setRenderHint(QPainter::Antialiasing, false);
  painter.drawImage(rect, picture,
                    QRectF(rect.topLeft() * picture.devicePixelRatioF(), rect.size() * picture.devicePixelRatioF()));
  _draw_cursor_fast(painter);
}

void DrawingWidget::paint_full(QPainter& painter) {
  _cursor_updating = false;
  if (hooks.prepare_for_edits) hooks.prepare_for_edits();
  const SceneState state = _build_scene_state();
  const bool dark = app_.is_dark_theme();
  _cached_dark_theme = dark;
  const std::optional<PointBounds> bounds = _get_points_bounds();
  const double survey = survey_scale_number();
  if (_interacting) {
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setRenderHint(QPainter::TextAntialiasing, false);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
  } else {
    painter.setRenderHint(QPainter::Antialiasing, true);
  }
  const PaintContext ctx{painter, state, dark, _interacting, survey, bounds};
  paint_steps(ctx);
}

void DrawingWidget::run_layer(PaintStep step, const PaintContext& ctx) {
  const LayerHook& hook = hooks.layer(step);
  if (!hook) return;
  ctx.painter.save();
  try {
    hook(ctx);
  } catch (...) {
    ctx.painter.restore();  // the painter's state stays balanced for whoever handles the failure
    throw;
  }
  ctx.painter.restore();
}

void DrawingWidget::paint_steps(const PaintContext& ctx) {
  QPainter& painter = ctx.painter;
  const PlanModel* model = &app_.model();
  const bool symbols_on = _is_layer_visible(QStringLiteral("action_symbols"));

  painter.fillRect(rect(), ctx.dark ? kDarkBackground : kLightBackground);
  run_layer(PaintStep::tool_previews, ctx);
  run_layer(PaintStep::profile_preview, ctx);
  if (_is_layer_visible(QStringLiteral("action_surface_contours"))) run_layer(PaintStep::surface_boundaries, ctx);
  if (ctx.bounds) run_layer(PaintStep::boundary_delete_highlight, ctx);
  if (is_active(ToolMode::cliff_mode) && ctx.bounds) run_layer(PaintStep::cliff_preview, ctx);
  if (is_active(ToolMode::rock_mode) && ctx.bounds) run_layer(PaintStep::rock_preview, ctx);
  if (symbols_on && model && !model->relief(ReliefKind::rock).empty() && ctx.bounds) {
    try {
      run_layer(PaintStep::rock_symbols, ctx);
    } catch (...) {
      // A failing symbol layer is left out of this paint.
    }
  }
  if (is_active(ToolMode::slope_mode) && ctx.bounds) run_layer(PaintStep::slope_preview, ctx);
  draw_contour_layer(ctx);

  if (!ctx.interacting) {
    if (symbols_on) run_layer(PaintStep::relief_fills, ctx);
    run_layer(PaintStep::closed_polyline_fills, ctx);
    if (symbols_on) draw_area_symbols(ctx, {AreaKind::landslide});
    if (symbols_on)
      draw_area_symbols(ctx, {AreaKind::forest, AreaKind::sparse_forest, AreaKind::forest_regrowth, AreaKind::windfall,
                              AreaKind::clearcut});
    if (is_active(ToolMode::slope_fort_mode) && ctx.bounds) run_layer(PaintStep::slope_fortified_preview, ctx);
    if (symbols_on) {
      draw_area_symbols(ctx, {AreaKind::grass, AreaKind::tall_grass, AreaKind::reed, AreaKind::bush, AreaKind::stone});
      // The three pattern kinds share one guard: a failure skips the rest of them.
      try {
        for (AreaKind kind : {AreaKind::gravel, AreaKind::boulder, AreaKind::talus}) {
          const LayerHook& hook = hooks.area_symbol(kind);
          if (!hook || !model || model->areas(kind).empty()) continue;
          painter.save();
          hook(ctx);
          painter.restore();
        }
      } catch (...) {
        painter.restore();  // the failing kind and those after it are left out of this paint
      }
      draw_area_symbols(ctx, {AreaKind::lawn, AreaKind::garden, AreaKind::bog});
    }
    if (symbols_on) run_layer(PaintStep::relief_lines, ctx);
    if (_is_layer_visible(QStringLiteral("action_grid")) && model && model->grid_nodes && !model->grid_nodes->empty()) {
      try {
        _render_grid(painter, ctx.state, ctx.dark);
      } catch (...) {
        // A failing grid is left out of this paint; the layers above it still draw.
      }
    }
  }
  _render_structural_lines(painter, ctx.state, ctx.dark);
  run_layer(PaintStep::draw_elements, ctx);
  draw_tin_layer(ctx);
  if (ctx.interacting)
    _render_points(painter, ctx.state, ctx.dark, ctx.survey_scale);
  else
    draw_points_layer(ctx);
  _draw_interaction_overlays(painter, ctx.state, ctx.dark);
}

void DrawingWidget::draw_area_symbols(const PaintContext& ctx, std::initializer_list<AreaKind> kinds) {
  for (AreaKind kind : kinds) {
    const LayerHook& hook = hooks.area_symbol(kind);
    if (!hook || app_.model().areas(kind).empty()) continue;
    ctx.painter.save();
    try {
      hook(ctx);
    } catch (...) {
      // This kind is missing from this paint; the others still draw.
    }
    ctx.painter.restore();
  }
}

// ---------------------------------------------------------------- contour and TIN layers

void DrawingWidget::draw_contour_paths(QPainter& painter, const SceneState& state) {
  const std::vector<ContourPath>& paths = _get_contour_paths();
  if (paths.empty()) return;
  // Into a raster of the view: each segment straight into the pixels.
  auto* image = dynamic_cast<QImage*>(painter.device());
  if (image && image->format() == QImage::Format_ARGB32_Premultiplied && painter.transform().isIdentity() &&
      !painter.hasClipping()) {
    RasterCanvas raster(*image);
    for (bool thick : {false, true})
      for (const ContourPath& cp : paths)
        if (cp.thick == thick) draw_contour_path(raster, state, cp);
    return;
  }
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing, true);
  painter.setTransform(state.transform(), true);
  painter.setBrush(Qt::NoBrush);
  for (bool thick : {false, true}) {
    QPen pen(thick ? kIndexContour : kPlainContour, thick ? 2 : 1);
    pen.setCosmetic(true);
    pen.setJoinStyle(Qt::RoundJoin);
    pen.setCapStyle(Qt::RoundCap);
    painter.setPen(pen);
    for (const ContourPath& cp : paths)
      if (cp.thick == thick) painter.drawPath(cp.path);
  }
  painter.restore();
}

// The paths that reach the device rectangle, drawn into it alone, in the
// order and with the pixels the whole layer gives there; false without the
// paths' boxes (the layer is then drawn whole).
bool DrawingWidget::draw_contour_paths_in(QImage& image, const SceneState& state, const QRect& device) {
  const std::vector<ContourPath>& paths = _get_contour_paths();
  if (!hooks.contour_path_boxes) return false;
  const std::vector<QRectF>& boxes = hooks.contour_path_boxes();
  if (boxes.size() != paths.size()) return false;
  const QRectF world = world_box_of(state, device, image.devicePixelRatio());
  RasterCanvas raster(image);
  raster.limit(device);
  for (bool thick : {false, true})
    for (std::size_t i = 0; i < paths.size(); ++i)
      if (paths[i].thick == thick && boxes_meet(boxes[i], world))
        draw_contour_path_near(raster, state, paths[i], world);
  return true;
}

// The data a layer raster shows. Point positions never change in place, so
// the TIN edges follow the TIN list alone; the contour paths follow the
// contour list (their smoothing setting drops every cache when it changes).
std::vector<double> DrawingWidget::contour_raster_key() const {
  const PlanModel& m = app_.model();
  return {double(m.revision(ModelList::elevation_contours)), double(m.elevation_contours.size()),
          hooks.contour_paths ? 1.0 : 0.0};
}

std::vector<double> DrawingWidget::tin_raster_key(bool dark) const {
  const PlanModel& m = app_.model();
  return {double(m.revision(ModelList::tin_triangles)), double(m.tin_triangles.size()), dark ? 1.0 : 0.0};
}

void DrawingWidget::draw_contour_layer(const PaintContext& ctx) {
  if (hooks.layer(PaintStep::elevation_contours)) {
    run_layer(PaintStep::elevation_contours, ctx);
    return;
  }
  if (_cursor_updating || ctx.interacting || !ctx.state.valid || !_is_layer_visible(QStringLiteral("action_contours")))
    return;
  const PlanModel& m = app_.model();
  if (m.elevation_contours.empty()) return;
  const std::vector<double> key = contour_raster_key();
  // After a local edit only the places where the paths changed are drawn again.
  if (hooks.contour_changes && contour_raster_.shows_other_data(key, 2)) {
    _get_contour_paths();  // the paths follow the edit first, noting where they changed
    const std::optional<ChangedPlaces> places = hooks.contour_changes(
        static_cast<std::uint64_t>(contour_raster_.key[0]), m.revision(ModelList::elevation_contours));
    if (places && patch_layer_raster(contour_raster_, key, ctx, devicePixelRatioF(), places->boxes, places->reordered,
                                     [this, &ctx](QImage& image, const QRect& device) {
                                       return draw_contour_paths_in(image, ctx.state, device);
                                     }))
      return;
  }
  draw_layer_raster(contour_raster_, key, ctx, devicePixelRatioF(),
                    [this](QPainter& p, const SceneState& s) { draw_contour_paths(p, s); });
}

void DrawingWidget::draw_tin_layer(const PaintContext& ctx) {
  if (!ctx.state.valid || !_is_layer_visible(QStringLiteral("action_tin_surface"))) return;
  const PlanModel& m = app_.model();
  if (m.tin_triangles.empty()) return;
  const std::vector<double> key = tin_raster_key(ctx.dark);
  // After a local edit only the places where the TIN changed are drawn again.
  if (tin_raster_.shows_other_data(key, 2)) {
    tin_edge_set();  // the edges follow the edit first, noting where it changed the TIN
    const std::optional<std::vector<QRectF>> boxes =
        tin_trail_.boxes(static_cast<std::uint64_t>(tin_raster_.key[0]), m.revision(ModelList::tin_triangles));
    if (boxes && patch_layer_raster(tin_raster_, key, ctx, devicePixelRatioF(), *boxes,
                                    [this, &ctx](QImage& image, const QRect& device) {
                                      return draw_tin_edges_in(image, ctx.state, ctx.dark, device);
                                    }))
      return;
  }
  draw_layer_raster(tin_raster_, key, ctx, devicePixelRatioF(),
                    [this, &ctx](QPainter& p, const SceneState& s) { _render_tin_surface(p, s, ctx.dark); });
}

// Points and labels at rest come from a raster of this view; a command that
// edits a point in place (its height, name or annotation) touches the points
// list, which moves the raster's key.
void DrawingWidget::draw_points_layer(const PaintContext& ctx) {
  if (!ctx.state.valid || app_.model().points.empty()) return;
  const PlanModel& m = app_.model();
  std::vector<double> key{double(m.revision(ModelList::points)),
                          double(m.points.size()),
                          double(m.revision(ModelList::structural_lines)),
                          double(m.structural_lines.size()),
                          ctx.dark ? 1.0 : 0.0,
                          ctx.survey_scale,
                          double(point_size)};
  for (const char* toggle :
       {"action_points", "action_point_name", "action_point_height", "action_point_desc", "action_structure_lines"})
    key.push_back(_is_layer_visible(QString::fromLatin1(toggle)) ? 1.0 : 0.0);
  // After point commands only the places of the points they changed are drawn again.
  if (points_raster_.shows_other_data(key, 2)) {
    const std::optional<std::vector<QRectF>> boxes =
        point_change_boxes(ctx.state, ctx.survey_scale, static_cast<std::uint64_t>(points_raster_.key[0]),
                           static_cast<std::size_t>(points_raster_.key[1]));
    double widest = points_label_width_;
    if (boxes && patch_layer_raster(points_raster_, key, ctx, devicePixelRatioF(), *boxes,
                                    [this, &ctx, &widest](QImage& image, const QRect& device) {
                                      QPainter p(&image);
                                      p.setRenderHint(QPainter::Antialiasing, true);
                                      p.setClipRect(QRectF(QPointF(device.topLeft()) / image.devicePixelRatio(),
                                                           QSizeF(device.size()) / image.devicePixelRatio()));
                                      draw_points(p, &image, ctx.state, ctx.dark, ctx.survey_scale, &device, &widest);
                                      return true;
                                    })) {
      points_label_width_ = widest;
      return;
    }
  }
  draw_layer_raster(points_raster_, std::move(key), ctx, devicePixelRatioF(),
                    [this, &ctx](QPainter& p, const SceneState& s) {
                      points_label_width_ = 0.0;
                      draw_points(p, direct_target_of(p), s, ctx.dark, ctx.survey_scale, nullptr, &points_label_width_);
                    });
}

// ---------------------------------------------------------------- scene picture

const QImage& DrawingWidget::_build_scene_cache(const SceneState& state, bool dark) {
  const PlanModel* m = &app_.model();
  double contour_rev = 0.0;
  double contour_len = 0.0;
  try {
    if (m && _is_layer_visible(QStringLiteral("action_contours"))) {
      contour_rev = double(m->revision(ModelList::elevation_contours)) + 1.0;
      contour_len = double(m->elevation_contours.size());
    }
  } catch (...) {
    // Without the toggle's state the picture keys on no contours; the full paint still draws them.
  }
  const std::vector<double> handle{m ? double(m->revision(ModelList::points)) : 0.0,
                                   m ? double(m->points.size()) : 0.0,
                                   m ? double(m->revision(ModelList::tin_triangles)) : 0.0,
                                   m ? double(m->tin_triangles.size()) : 0.0,
                                   contour_rev,
                                   contour_len,
                                   double(width()),
                                   double(height()),
                                   state.scale,
                                   state.offset_x,
                                   state.offset_y,
                                   dark ? 1.0 : 0.0,
                                   m ? double(m->revision(ModelList::structural_lines)) : 0.0};
  const qreal dpr = devicePixelRatioF();
  if (!_scene_cache_pixmap.isNull() && handle == _scene_cache_handle && _scene_cache_pixmap.size() == size() * dpr)
    return _scene_cache_pixmap;
  QImage picture(size() * dpr, QImage::Format_ARGB32_Premultiplied);
  picture.setDevicePixelRatio(dpr);
  picture.fill(dark ? kDarkBackground : kLightBackground);
  {
    QPainter p(&picture);
    p.setRenderHint(QPainter::Antialiasing, false);
    // Reuse the TIN raster of the last full paint when it shows this view.
    if (m && tin_raster_.shows(tin_raster_key(dark)) && tin_raster_.drawn_at(state) &&
        tin_raster_.image.size() == picture.size() && _is_layer_visible(QStringLiteral("action_tin_surface")))
      p.drawImage(0, 0, tin_raster_.image);
    else
      _render_tin_surface(p, state, dark);
    _render_structural_lines(p, state, dark);
    if (m && !m->elevation_contours.empty() && _is_layer_visible(QStringLiteral("action_contours")) && state.valid) {
      if (contour_raster_.shows(contour_raster_key()) && contour_raster_.drawn_at(state) &&
          contour_raster_.image.size() == picture.size())
        p.drawImage(0, 0, contour_raster_.image);
      else
        draw_contour_paths(p, state);
    }
  }
  _scene_cache_pixmap = std::move(picture);
  _scene_cache_handle = handle;
  return _scene_cache_pixmap;
}

}  // namespace karvel
