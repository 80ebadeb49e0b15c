#include "symbols/ui/relief_paint.h"

#include <QLineF>
#include <QVector>
#include <cmath>
#include <exception>

#include "canvas/drawing_widget.h"
#include "canvas/paint_helpers.h"
#include "core/plan_model.h"
#include "gui/app_context.h"

namespace karvel {

namespace {

const QColor kBrown(139, 69, 19);
const QColor kLightSlope(0, 0, 0);
const QColor kDarkSlope(255, 255, 255);
constexpr int kEdgePx = 2;
constexpr int kHachurePx = 1;

// The kinds in the order the mask and line passes draw them.
constexpr ReliefKind kPaintOrder[] = {ReliefKind::cliff, ReliefKind::slope, ReliefKind::rock,
                                      ReliefKind::slope_fortified};

QPen lower_edge_pen(const QColor& color) {
  QPen dashed(color, kEdgePx);
  dashed.setDashPattern({6.0, 4.0});
  return dashed;
}
// Each edge is one polyline, so that the dashes run on across its points.
void draw_edge(QPainter& p, const QPolygonF& edge) {
  if (edge.size() >= 2) p.drawPolyline(edge);
}

QColor ink(ReliefKind kind, bool dark) {
  if (kind == ReliefKind::cliff || kind == ReliefKind::rock) return kBrown;
  return dark ? kDarkSlope : kLightSlope;
}

// The area between the edges: along the upper edge, back along the lower
// edge from its last point. A symbol with an edge under two points has none.
void draw_mask(QPainter& p, const QPolygonF& upper, const QPolygonF& lower) {
  if (upper.size() < 2 || lower.size() < 2) return;
  QPolygonF area = upper;
  area.reserve(upper.size() + lower.size());
  for (int i = lower.size() - 1; i >= 0; --i) area << lower[i];
  p.drawPolygon(area);
}

// A run of symbols of one kind, in list order.
struct SymbolRun {
  const ReliefSymbol* first;
  const ReliefSymbol* last;
  const ReliefSymbol* begin() const { return first; }
  const ReliefSymbol* end() const { return last; }
};

// Every symbol of a run is drawn with the same few pens, so each pen is set
// once a run: the upper edges, the lower edges, all hachures, then the dots.
// One colour throughout, so the order between the symbols of a run does not
// show where they do not overlap.
struct ReliefPass {
  const DrawingWidget& canvas;
  const PaintContext& ctx;
  PointTransform t;

  ReliefPass(const DrawingWidget& c, const PaintContext& context)
      : canvas(c), ctx(context), t(PointTransform::make(*context.bounds, c.view_params())) {}

  SymbolRun all(ReliefKind kind) const {
    const std::vector<ReliefSymbol>& list = canvas.app().model().relief(kind);
    return {list.data(), list.data() + list.size()};
  }

  // Each symbol on its own: one that fails is left out, the next one drawn.
  void masks(SymbolRun run) const {
    QPainter& p = ctx.painter;
    p.setPen(Qt::NoPen);
    p.setBrush(canvas._get_fill_color());
    for (const ReliefSymbol& s : run) {
      try {
        draw_mask(p, screen_polyline(s.upper, t), screen_polyline(s.lower, t));
      } catch (const std::exception&) {
        // This symbol's mask is left out of this paint.
      }
    }
  }

  void lines(ReliefKind kind, SymbolRun run) const {
    QPainter& p = ctx.painter;
    const QColor color = ink(kind, ctx.dark);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(color, kEdgePx));
    for (const ReliefSymbol& s : run) draw_edge(p, screen_polyline(s.upper, t));
    p.setPen(lower_edge_pen(color));
    for (const ReliefSymbol& s : run) draw_edge(p, screen_polyline(s.lower, t));
    p.setPen(QPen(color, kHachurePx));
    QVector<QLineF> strokes;
    for (const ReliefSymbol& s : run) {
      strokes.clear();
      for (const HachureStroke& h : s.strokes) strokes.append(QLineF(t.to_screen(h.e1, h.n1), t.to_screen(h.e2, h.n2)));
      p.drawLines(strokes);
    }
    if (kind != ReliefKind::slope_fortified) return;
    for (const ReliefSymbol& s : run)
      for (const FortifiedCircle& c : s.circles) {
        const QPointF centre = t.to_screen(c.e, c.n);
        double r = std::abs(t.to_screen(c.e + c.r, c.n).x() - centre.x());
        if (r == 0.0) r = 1.0;
        p.drawEllipse(centre, r, r);
      }
  }
};

}  // namespace

void draw_relief_edges(QPainter& painter, const QPolygonF& upper, const QPolygonF& lower, const QColor& color) {
  painter.setBrush(Qt::NoBrush);
  painter.setPen(QPen(color, kEdgePx));
  draw_edge(painter, upper);
  painter.setPen(lower_edge_pen(color));
  draw_edge(painter, lower);
}

void install_relief_drawing(DrawingWidget& canvas) {
  const DrawingWidget* c = &canvas;
  // The canvas runs these only while Symbols is on; without survey points
  // there is no transform and nothing is drawn.
  canvas.hooks.layer(PaintStep::relief_fills) = [c](const PaintContext& ctx) {
    if (!ctx.bounds) return;
    try {
      const ReliefPass pass(*c, ctx);
      for (ReliefKind kind : kPaintOrder) pass.masks(pass.all(kind));
    } catch (const std::exception&) {
      // The masks are left out of this paint; the layers above still draw.
    }
  };
  canvas.hooks.layer(PaintStep::relief_lines) = [c](const PaintContext& ctx) {
    if (!ctx.bounds) return;
    try {
      const ReliefPass pass(*c, ctx);
      for (ReliefKind kind : kPaintOrder) pass.lines(kind, pass.all(kind));
    } catch (const std::exception&) {
      // A failing symbol ends the line pass for this paint; the masks stay.
    }
  };
  // Before the contours (and alone while the view moves): each rock whole,
  // its mask and then its lines, so that a later rock covers an earlier one.
  canvas.hooks.layer(PaintStep::rock_symbols) = [c](const PaintContext& ctx) {
    if (!ctx.bounds) return;
    const ReliefPass pass(*c, ctx);
    for (const ReliefSymbol& rock : pass.all(ReliefKind::rock)) {
      const SymbolRun one{&rock, &rock + 1};
      pass.masks(one);
      pass.lines(ReliefKind::rock, one);
    }
  };
}

}  // namespace karvel
