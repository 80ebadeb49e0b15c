/*
 * Paints the area symbols, one canvas hook per kind. Kinds with a pattern builder get their
 * geometry built in world metres by build_cache and kept in a per-kind layer cache keyed on the
 * area list's revision, its size and the survey scale; draw_plain_kind and draw_landslide read
 * that cache and cull areas and motif primitives against the visible world. Gravel, boulders and
 * talus are instead drawn in screen space on every paint, through a transform from the points'
 * bounds. Whenever a pattern grid is too fine, the areas keep only their outlines and a status
 * message is shown.
 */
#include "symbols/ui/area_symbol_paint.h"

#include <QLineF>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <QVector>
#include <algorithm>
#include <any>
#include <cmath>

#include "canvas/drawing_widget.h"
#include "core/plan_model.h"
#include "gui/app_context.h"
#include "symbols/pattern_files.h"

namespace karvel {

namespace {

const QColor kLightInk(0, 0, 0);
const QColor kDarkInk(200, 200, 200);
const QColor kBogGreen(0, 128, 0);
const QColor kGroundBrown(139, 69, 19);  // gravel and talus, light theme
const QColor kBoulderBrown(120, 72, 0);  // boulders, light theme
const QColor kDarkGroundBrown(200, 150, 100);
const QColor kLandslideBrown(139, 69, 19);
const QColor kIndexContourColor(120, 72, 0);
const QColor kPlainContourColor(160, 100, 40);

// No motif reaches further than this from its node (times k): the bush's
// outer dots at 2.4 + 0.16, the waterlogged bars at 2.0, stone triangles.
constexpr double kMotifReach = 3.0;
// Pens and the one-pixel circles reach this far beyond a box on screen.
constexpr double kCullMarginPx = 3.0;

// Keeps world coordinates; callers draw the result under the scene's world transform.
QPolygonF world_polygon(const Polyline& line) {
  QPolygonF out;
  out.reserve(static_cast<int>(line.size()));
  for (const Vec2& p : line) out << QPointF(p.x, p.y);
  return out;
}

// An invalid box, such as one from an empty line, gives an empty QRectF.
QRectF box_of(const Polyline& line, double grow) {
  const GridBox b = GridBox::of(line);
  if (!b.valid) return {};
  return QRectF(QPointF(b.min_x - grow, b.min_y - grow), QPointF(b.max_x + grow, b.max_y + grow));
}

// Points that are null are skipped, and outlines left with fewer than three points are dropped, so
// cache.areas and cache.boxes stay aligned index for index with each other but not with
// model.areas(kind).
AreaSymbolCache build_cache(const PlanModel& model, AreaKind kind, bool& too_dense) {
  const double k = model.scale_factor();
  std::optional<ReedTuft> reed;
  // The reed pattern is read once per rebuild and shared by every reed area.
  if (kind == AreaKind::reed) reed = load_reed_pattern();
  AreaSymbolCache cache;
  for (const AreaSymbol& area : model.areas(kind)) {
    Polyline outline;
    outline.reserve(area.contour.size());
    for (const Point* p : area.contour)
      if (p) outline.push_back({p->east, p->north});
    if (outline.size() < 3) continue;
    SymbolGeometry g = build_area_pattern(kind, outline, k, reed);
    too_dense = too_dense || g.too_dense;
    g.contour = std::move(outline);
    const Polyline& drawn = g.smooth_contour.empty() ? g.contour : g.smooth_contour;
    // The box covers both the smoothed and the picked contour, grown by the motif reach, because
    // either may be drawn and motifs stick out past both.
    cache.boxes.push_back(box_of(drawn, kMotifReach * k).united(box_of(g.contour, kMotifReach * k)));
    cache.areas.push_back(std::move(g));
  }
  return cache;
}

// The part of the world the widget shows, grown by a few pixels.
QRectF visible_world(const SceneState& state) {
  // The widget rectangle, grown by the cull margin, is mapped back to world space; a transform
  // that cannot be inverted gives an empty rectangle, so no area passes the visibility test.
  const QRectF screen(-kCullMarginPx, -kCullMarginPx, state.width + 2 * kCullMarginPx,
                      state.height + 2 * kCullMarginPx);
  bool invertible = false;
  const QTransform inverse = state.transform().inverted(&invertible);
  if (!invertible) return {};
  return inverse.mapRect(screen);
}

// Whether two boxes share a point; unlike QRectF::intersects, a box of no
// height or width (a straight contour along an axis) still meets others.
bool boxes_meet(const QRectF& a, const QRectF& b) {
  return a.left() <= b.right() && b.left() <= a.right() && a.top() <= b.bottom() && b.top() <= a.bottom();
}

// A cosmetic pen keeps its width in screen pixels whatever the world transform scales.
QPen cosmetic_pen(const QColor& color, double width, Qt::PenStyle style = Qt::SolidLine) {
  QPen pen(color, width, style);
  pen.setCosmetic(true);
  return pen;
}

// Whether a motif's primitive near `v` may show: all of them when the
// area lies whole in the view, else those of nodes near it.
struct MotifCull {
  bool whole = true;
  QRectF near;
  bool shown(const Vec2& v) const { return whole || near.contains(QPointF(v.x, v.y)); }
};

// A segment is kept or dropped by its start point only; `scratch` is reused between calls so its
// storage is allocated once per paint.
void draw_segments(QPainter& p, const std::vector<PatternSegment>& segments, const MotifCull& cull,
                   QVector<QLineF>& scratch) {
  if (segments.empty()) return;
  scratch.clear();
  scratch.reserve(static_cast<int>(segments.size()));
  for (const PatternSegment& s : segments)
    if (cull.shown(s.a)) scratch.append(QLineF(s.a.x, s.a.y, s.b.x, s.b.y));
  p.drawLines(scratch);
}

// Forest to stones: outline dashed, then the kind's pattern.
void draw_plain_kind(DrawingWidget& canvas, AreaKind kind, const PaintContext& ctx) {
  const AreaSymbolCache& cache = area_symbol_cache(canvas, kind);
  if (cache.areas.empty()) return;
  QPainter& p = ctx.painter;
  const SceneState& state = ctx.state;
  // Bog is green in both themes; every other plain kind follows the theme's ink.
  const QColor ink = kind == AreaKind::bog ? kBogGreen : ctx.dark ? kDarkInk : kLightInk;
  const QPen outline_pen = cosmetic_pen(ink, 1.0, Qt::DashLine);  // dashes of 4 px, gaps of 2 px
  QPen pattern_pen = cosmetic_pen(ink, kind == AreaKind::bog ? 1.2 : 1.0);
  // Flat caps keep the line ends of windfall and clearcut exactly at their computed end points.
  if (kind == AreaKind::windfall || kind == AreaKind::clearcut) pattern_pen.setCapStyle(Qt::FlatCap);
  const QRectF visible = visible_world(state);
  // A primitive lies within a motif's reach of its node, and so within
  // twice that of any of its points; one-pixel circles add a pixel.
  const double reach = 2 * kMotifReach * canvas.app().model().scale_factor() + 2.0 / std::max(state.scale, 1e-9);
  const QRectF near = visible.adjusted(-reach, -reach, reach, reach);
  QVector<QLineF> scratch;

  p.save();
  p.setWorldTransform(state.transform());
  p.setBrush(Qt::NoBrush);
  for (std::size_t i = 0; i < cache.areas.size(); ++i) {
    const SymbolGeometry& g = cache.areas[i];
    // Areas whose box misses the view are skipped whole, before any primitive is looked at.
    if (g.contour.size() < 2 || !cache.boxes[i].intersects(visible)) continue;
    // A box lying whole inside the view skips the per-primitive test.
    const MotifCull cull{visible.contains(cache.boxes[i]), near};
    p.setPen(outline_pen);
    p.setBrush(Qt::NoBrush);
    p.drawPolygon(world_polygon(g.contour));
    p.setPen(pattern_pen);
    switch (kind) {
      case AreaKind::forest:
      case AreaKind::sparse_forest:
      case AreaKind::forest_regrowth:
      case AreaKind::garden: {
        // A radius that does not come out above zero draws no trees at all.
        const double r = drawn_radius(g.tree_radius, state);
        if (r > 0.0)
          for (const Vec2& c : g.trees)
            if (cull.shown(c)) p.drawEllipse(QPointF(c.x, c.y), r, r);
        draw_segments(p, g.strokes, cull, scratch);
        break;
      }
      case AreaKind::windfall:
      case AreaKind::clearcut:
        draw_segments(p, g.lines, cull, scratch);
        break;
      case AreaKind::reed:
        p.setPen(Qt::NoPen);
        p.setBrush(ink);
        for (std::size_t t = 0; t < g.reed_tufts.size(); ++t)
          for (std::size_t b = 0; b < g.reed_blades.size() && cull.shown(g.reed_tufts[t]); ++b)
            if (g.reed_blades[b].size() >= 3) p.drawPolygon(world_polygon(reed_polygon(g, t, b)));
        break;
      case AreaKind::bush:
      case AreaKind::lawn:
        draw_segments(p, g.strokes, cull, scratch);
        for (const PatternCircle& c : g.circles) {
          const double r = drawn_radius(c.radius, state);
          if (!(r > 0.0) || !cull.shown({c.x, c.y})) continue;
          p.setBrush(c.filled ? QBrush(ink) : QBrush(Qt::NoBrush));
          p.drawEllipse(QPointF(c.x, c.y), r, r);
        }
        break;
      case AreaKind::stone:
        p.setBrush(ink);
        for (const auto& t : g.triangles) {
          // A triangle is culled by its first corner alone.
          if (!cull.shown(t[0])) continue;
          const QPointF corners[3] = {{t[0].x, t[0].y}, {t[1].x, t[1].y}, {t[2].x, t[2].y}};
          p.drawPolygon(corners, 3);
        }
        break;
      default:  // grass, tall grass, waterlogged soil
        draw_segments(p, g.strokes, cull, scratch);
        break;
    }
  }
  p.restore();
}

// The landslide hides what lies beneath it and carries the contours on
// through it dashed.
void draw_landslide(DrawingWidget& canvas, const PaintContext& ctx) {
  // Nothing is drawn while the cursor is being updated, while the user is interacting or when the
  // scene is not valid.
  if (canvas._cursor_updating || ctx.interacting || !ctx.state.valid) return;
  const AreaSymbolCache& cache = area_symbol_cache(canvas, AreaKind::landslide);
  if (cache.areas.empty()) return;
  QPainter& p = ctx.painter;
  const SceneState& state = ctx.state;
  // The landslide's dashes keep no floor on the scale itself.
  const double s = ctx.survey_scale / 1000.0;
  const double px = state.scale;
  QPen outline_pen = cosmetic_pen(kLandslideBrown, 1.0, Qt::CustomDashLine);
  // At 1:2000, s is 2 and each dash and gap is 1 m on the ground, converted to pixels with a floor
  // of one pixel.
  const double dash = ground_dash_px(0.5 * s, px);
  outline_pen.setDashPattern({dash, dash});
  const bool contours_on = canvas._is_layer_visible(QStringLiteral("action_contours"));
  const QRectF visible = visible_world(state);

  p.save();
  p.setWorldTransform(state.transform());
  for (std::size_t i = 0; i < cache.areas.size(); ++i) {
    const SymbolGeometry& g = cache.areas[i];
    if (g.contour.size() < 3 || !cache.boxes[i].intersects(visible)) continue;
    const Polyline& drawn = g.smooth_contour.empty() ? g.contour : g.smooth_contour;
    if (drawn.size() < 3) continue;
    const QPolygonF shape = world_polygon(drawn);
    p.setPen(Qt::NoPen);
    // The opaque fill in the canvas's fill colour hides whatever lies beneath the landslide.
    p.setBrush(canvas._get_fill_color());
    p.drawPolygon(shape);
    QPainterPath ring;
    ring.addPolygon(shape);
    ring.closeSubpath();
    p.setBrush(Qt::NoBrush);
    p.setPen(outline_pen);
    p.drawPath(ring);
    if (!contours_on) continue;
    // The inner save and restore keep this area's clip from reaching the next area or the outer
    // state.
    p.save();
    try {
      // The clip follows the picked contour, not the smoothed one that was filled.
      const QPolygonF picked = world_polygon(g.contour);
      QPainterPath clip;
      clip.addPolygon(picked);
      clip.closeSubpath();
      p.setClipPath(clip, Qt::IntersectClip);
      const QRectF picked_box = picked.boundingRect();
      for (const ContourPath& cp : canvas._get_contour_paths()) {
        // boxes_meet is used here because a straight contour along an axis has a box of zero width
        // or height.
        if (cp.path.isEmpty() || !boxes_meet(cp.path.boundingRect(), picked_box)) continue;
        QPen pen =
            cosmetic_pen(cp.thick ? kIndexContourColor : kPlainContourColor, cp.thick ? 2.0 : 1.0, Qt::CustomDashLine);
        pen.setJoinStyle(Qt::RoundJoin);
        pen.setCapStyle(Qt::RoundCap);
        // In pen widths, so each is at least one pixel.
        pen.setDashPattern({std::max(2.0, 3.0 * s * px), std::max(1.0, 1.0 * s * px)});
        p.setPen(pen);
        p.drawPath(cp.path);
      }
    } catch (...) {
      // The mask and outline stay; the contours inside are left out.
    }
    p.restore();
  }
  p.restore();
}

QColor ground_color(AreaKind kind, bool dark) {
  if (dark) return kDarkGroundBrown;
  return kind == AreaKind::boulder ? kBoulderBrown : kGroundBrown;
}

// Gravel, boulders and talus: screen space through the point-bounds
// transform, every pattern element clipped to its outline.
void draw_ground_kind(DrawingWidget& canvas, AreaKind kind, const PaintContext& ctx) {
  const PlanModel& model = canvas.app().model();
  const std::vector<AreaSymbol>& areas = model.areas(kind);
  if (areas.empty() || !ctx.bounds) return;
  // `v` is this transform's pixels per metre and converts every ground length to screen pixels.
  const PointTransform t = PointTransform::make(*ctx.bounds, canvas.view_params());
  const double v = t.scale;
  const double k = model.scale_factor();
  const QColor brown = ground_color(kind, ctx.dark);
  QPen outline_pen = cosmetic_pen(brown, 1.0, Qt::CustomDashLine);
  // The outline dash is k metres long on the ground, and never below one pixel.
  const double dash = ground_dash_px(k, v);
  outline_pen.setDashPattern({dash, dash});
  const QPen pattern_pen = cosmetic_pen(brown, 1.0);

  // The element laid at every used node, before its turn; none for talus.
  Polyline element;
  double turn = 0.0;
  GridSteps steps;
  bool with_grid = kind != AreaKind::talus;
  if (kind == AreaKind::gravel) {
    const std::array<Vec2, 3> tri = gravel_triangle(k);
    element.assign(tri.begin(), tri.end());
    turn = kGravelTurnDeg;
    steps = gravel_grid(k);
  } else if (kind == AreaKind::boulder) {
    // Without a readable pattern file the outlines still show.
    if (const std::optional<Polyline> pattern = load_boulder_pattern()) element = centred_boulder(*pattern, k);
    // A boulder pattern that reads as empty switches the grid off, as a missing pattern file does.
    with_grid = !element.empty();
    turn = kBoulderTurnDeg;
    steps = boulder_grid(k);
  }

  QPainter& p = ctx.painter;
  const QRectF widget(-kCullMarginPx, -kCullMarginPx, ctx.state.width + 2 * kCullMarginPx,
                      ctx.state.height + 2 * kCullMarginPx);
  bool too_dense = false;
  for (const AreaSymbol& area : areas) {
    Polyline outline;
    QPolygonF screen;
    for (const Point* pt : area.contour)
      if (pt) {
        outline.push_back({pt->east, pt->north});
        screen << t.to_screen(pt->east, pt->north);
      }
    // An outline whose screen box, grown by a pixel, misses the grown widget rectangle is skipped
    // whole.
    if (outline.size() < 3 || !screen.boundingRect().adjusted(-1, -1, 1, 1).intersects(widget)) continue;
    p.setBrush(Qt::NoBrush);
    p.setPen(outline_pen);
    // Edge by edge: the dash starts afresh at every vertex.
    for (int i = 0; i < screen.size(); ++i) p.drawLine(screen[i], screen[(i + 1) % screen.size()]);

    QPainterPath clip;
    clip.addPolygon(screen);
    clip.closeSubpath();
    p.save();
    // Clipping to the screen outline cuts off the elements that stick out over the edge.
    p.setClipPath(clip);
    p.setPen(pattern_pen);
    p.setBrush(brown);
    if (kind == AreaKind::talus) {
      for (const TalusCircle& c : area.circles) {
        // Talus circles were placed once when the area was closed; only their radius is scaled
        // here.
        const double r = c.radius * v;
        if (r > 0.0) p.drawEllipse(t.to_screen(c.x, c.y), r, r);
      }
    } else if (with_grid) {
      const StaggeredGrid grid(GridBox::of(outline), steps);
      // A grid that cannot be walked marks the paint as too dense, and the area keeps only its
      // outline.
      if (!grid.walkable()) {
        too_dense = true;
      } else {
        std::size_t n = 0;
        QPolygonF mapped(static_cast<int>(element.size()));
        // Elements reach less than two k from their node.
        const double reach_px = 2.0 * k * v + kCullMarginPx;
        const QRectF near = widget.adjusted(-reach_px, -reach_px, reach_px, reach_px);
        grid.for_each_inside(outline, [&](double x, double y) {
          // The turn counter advances for every node inside, culled ones too, so a node's turn
          // does not change as the view moves.
          const double turn_deg = turn * static_cast<double>(n++);
          if (!near.contains(t.to_screen(x, y))) return;
          const Polyline placed = place_turned(element, turn_deg, {x, y});
          for (std::size_t j = 0; j < placed.size(); ++j)
            mapped[static_cast<int>(j)] = t.to_screen(placed[j].x, placed[j].y);
          // `mapped` is sized once to the element and overwritten for each node.
          p.drawPolygon(mapped);
        });
      }
    }
    p.restore();
  }
  // The status message is shown at most once per paint, however many areas were too dense.
  if (too_dense) canvas.app().show_status(too_dense_message(canvas.app()));
}

}  // namespace

double drawn_radius(double radius, const SceneState& state) {
  return ensure_min_radius(radius, state.scale, state.valid);
}

double ground_dash_px(double metres, double pixels_per_metre) {
  const double px = metres * pixels_per_metre;
  // For example 0.3 m at 2 pixels per metre gives 0.6, raised to 1 pixel.
  return px >= 1.0 ? px : 1.0;
}

QString too_dense_message(const AppContext& app) {
  return app.tr(QStringLiteral("Масштаб слишком мелкий для узора знака: показан только контур площади"),
                QStringLiteral("The scale is too small for the symbol's pattern: only the area outline is shown"),
                QStringLiteral("比例尺過小，無法繪製符號圖案：僅顯示區域輪廓"));
}

const AreaSymbolCache& area_symbol_cache(DrawingWidget& canvas, AreaKind kind) {
  // A single empty cache is returned for every case with nothing to draw.
  static const AreaSymbolCache kNone;
  if (!has_pattern_builder(kind)) return kNone;
  if (kind == AreaKind::landslide && canvas._cursor_updating) return kNone;
  LayerCache<std::any>& slot = canvas._layer_caches.areas[static_cast<std::size_t>(kind)];
  AppContext& app = canvas.app();
  const PlanModel& model = app.model();
  const std::vector<AreaSymbol>& list = model.areas(kind);
  // An empty list invalidates the slot, so geometry built for removed areas is not kept.
  if (list.empty()) {
    slot.invalidate();
    return kNone;
  }
  // The geometry is rebuilt only when the list's revision, its size or the survey scale changes;
  // too_dense can only be set on such a rebuild, so the message comes then and not on every paint.
  const CacheKey key{model.revision(ModelList::area_symbols), list.size(), model.survey_scale, 0};
  bool too_dense = false;
  const std::any& payload = slot.update(key, [&] { return std::any(build_cache(model, kind, too_dense)); });
  if (too_dense) app.show_status(too_dense_message(app));
  // A payload of any other type gives the empty cache instead of throwing.
  const AreaSymbolCache* cache = std::any_cast<AreaSymbolCache>(&payload);
  return cache ? *cache : kNone;
}

void install_area_symbol_drawing(DrawingWidget& canvas) {
  for (int i = 0; i < kAreaKindCount; ++i) {
    const AreaKind kind = static_cast<AreaKind>(i);
    LayerHook hook;
    // Landslide gets its own painter, kinds with a pattern builder the plain painter, and every
    // other kind the ground painter.
    if (kind == AreaKind::landslide)
      hook = [&canvas](const PaintContext& ctx) { draw_landslide(canvas, ctx); };
    else if (has_pattern_builder(kind))
      hook = [&canvas, kind](const PaintContext& ctx) { draw_plain_kind(canvas, kind, ctx); };
    else
      hook = [&canvas, kind](const PaintContext& ctx) { draw_ground_kind(canvas, kind, ctx); };
    canvas.hooks.area_symbol(kind) = std::move(hook);
  }
}

}  // namespace karvel
