/*
 * Paints the in-progress previews of the CAD tools on the tool-previews layer. Each COGO tool
 * paints first, inside its own painter save and restore. A Preview helper holding the canvas, the
 * painter and the plan-to-screen transform then draws pick rings, bands between picks and to the
 * cursor, and dashed predicted shapes for the drawing tools. Annotation and text previews follow,
 * and everything is skipped while the canvas has no point transform.
 */
#include "cad_tools/ui/drawing_previews.h"

#include <QPainter>
#include <cmath>

#include "cad_tools/draw_elements.h"
#include "cad_tools/ui/annotation_tools.h"
#include "cad_tools/ui/cogo_tools.h"
#include "cad_tools/ui/drawing_tools.h"
#include "cad_tools/ui/preview_style.h"
#include "cad_tools/ui/text_tool.h"
#include "canvas/drawing_widget.h"
#include "geometry/arc_geometry.h"

namespace karvel {

namespace {

using preview::kOrange;
using preview::pen;

struct Preview {
  DrawingWidget& canvas;
  QPainter& painter;
  PointTransform t;

  QPointF screen(Vec2 world) const { return t.to_screen(world.x, world.y); }
  QPointF screen(const Point* p) const { return t.to_screen(p->east, p->north); }
  // The cursor's world position (east, north).
  std::optional<Vec2> cursor_world() const {
    // An empty result here makes the circle and arc previews skip their dashed shapes.
    const std::optional<NorthEast> w = canvas.screen_to_world_coordinates(QPointF(canvas.mouse_position));
    if (!w) return std::nullopt;
    return Vec2{w->east, w->north};
  }
  QPointF cursor() const { return QPointF(canvas.mouse_position); }

  void rings(const std::vector<Point*>& picks) {
    for (const Point* p : picks) preview::pick_ring(painter, screen(p));
  }
  void band(const QPointF& a, const QPointF& b) { preview::band(painter, a, b); }
  void bands(const std::vector<Point*>& picks) {
    for (std::size_t i = 1; i < picks.size(); ++i) band(screen(picks[i - 1]), screen(picks[i]));
  }
  void predicted(const std::vector<Vec2>& ring) {
    painter.setPen(pen(kOrange, 2, Qt::DashLine));
    for (std::size_t i = 1; i < ring.size(); ++i) painter.drawLine(screen(ring[i - 1]), screen(ring[i]));
  }

  template <class T>
  T* active(ToolMode mode) const {
    // A tool counts only when it is registered for the mode, active and holding at least one pick,
    // so the methods below can read the first or last pick.
    T* tool = canvas.tool_as<T>(mode);
    return tool && tool->active() && !tool->picks().empty() ? tool : nullptr;
  }

  void line() {
    auto* tool = active<DrawingTool>(ToolMode::drawing_line_mode);
    if (!tool) return;
    rings(tool->picks());
    // With one pick, a band runs from it to the cursor. With two picks, only the rings show.
    if (tool->picks().size() == 1) band(screen(tool->picks()[0]), cursor());
  }

  void polyline() {
    auto* tool = active<PolylineTool>(ToolMode::drawing_polyline_mode);
    if (!tool) return;
    rings(tool->picks());
    bands(tool->picks());
    // An open polyline keeps a rubber band from its last pick to the cursor. A closed one shows
    // only its picked segments.
    if (!tool->closed()) band(screen(tool->picks().back()), cursor());
  }

  void circle_center() {
    if (auto* tool = active<DrawingTool>(ToolMode::drawing_circle_center_mode)) rings(tool->picks());
  }

  void circle_3points() {
    auto* tool = active<DrawingTool>(ToolMode::drawing_circle_3points_mode);
    if (!tool) return;
    rings(tool->picks());
    const auto q = cursor_world();
    // The circle needs exactly two picks, with the cursor as the third point. When the geometry
    // gives nothing, nothing is drawn.
    if (tool->picks().size() != 2 || !q) return;
    // The bare cursor: this preview never snaps.
    const auto g = compute_arc_geometry({tool->picks()[0]->east, tool->picks()[0]->north},
                                        {tool->picks()[1]->east, tool->picks()[1]->north}, *q);
    if (!g) return;
    painter.setPen(pen(kOrange, 2, Qt::DashLine));
    // The radius is multiplied by t.scale to get pixels.
    painter.drawEllipse(screen(Vec2{g->cx, g->cy}), g->radius * t.scale, g->radius * t.scale);
  }

  void arc() {
    auto* tool = active<DrawingTool>(ToolMode::drawing_arc_3points_mode);
    if (!tool) return;
    const auto& picks = tool->picks();
    rings(picks);
    if (picks.size() != 2) return;
    // The end: a survey point within the snap distance that is no pick, else the cursor.
    std::optional<Vec2> end;
    // A throw from find_nearest_point counts as no candidate.
    try {
      const auto nearest = canvas.find_nearest_point(cursor());
      if (nearest && nearest->point && nearest->point != picks[0] && nearest->point != picks[1])
        end = Vec2{nearest->point->east, nearest->point->north};
    } catch (const std::exception&) {
      // no candidate: the cursor serves
    }
    if (!end) end = cursor_world();
    if (!end) return;
    const auto g = compute_arc_geometry({picks[0]->east, picks[0]->north}, {picks[1]->east, picks[1]->north}, *end);
    if (!g) return;
    const QPointF c = screen(Vec2{g->cx, g->cy});
    const double r = g->radius * t.scale;
    painter.setPen(pen(kOrange, 2, Qt::DashLine));
    // QPainter takes angles in sixteenths of a degree, so the start and span are multiplied by 16:
    // 90 degrees becomes 1440.
    painter.drawArc(QRectF(c.x() - r, c.y() - r, 2 * r, 2 * r), static_cast<int>(g->start_angle * 16.0),
                    static_cast<int>((g->end_angle - g->start_angle) * 16.0));
  }

  void polygon() {
    auto* tool = active<DrawingTool>(ToolMode::drawing_polygon_mode);
    if (!tool) return;
    const auto& picks = tool->picks();
    rings(picks);
    bands(picks);
    // The polygon previews as closed. A band runs from the last pick to the cursor and, from two
    // picks on, from the cursor back to the first pick.
    band(screen(picks.back()), cursor());
    if (picks.size() >= 2) band(cursor(), screen(picks.front()));
  }

  void side_shape(ToolMode mode) {
    auto* tool = active<SideShapeTool>(mode);
    if (!tool) return;
    const auto& picks = tool->picks();
    rings(picks);
    // A shape needs two picks, the side-selecting stage and a width, and stairs also need a step.
    // Repeating corner a closes the outline.
    if (picks.size() != 2 || tool->stage() != SideShapeTool::Stage::selecting_side || !tool->width()) return;
    if (tool->stairs() && !tool->step()) return;
    const auto r = rectangle_corners({picks[0]->east, picks[0]->north}, {picks[1]->east, picks[1]->north},
                                     *tool->width(), tool->right_side(canvas.mouse_position));
    if (!r) return;
    predicted({r->a, r->b, r->c, r->d, r->a});
    if (!tool->stairs()) return;
    painter.setPen(pen(kOrange, 1, Qt::DashLine));
    for (const auto& [from, to] : stairs_rungs(*r, *tool->step())) painter.drawLine(screen(from), screen(to));
  }
};

}  // namespace

void draw_drawing_previews(DrawingWidget& canvas, const PaintContext& ctx) {
  const std::optional<PointTransform> t = canvas.point_transform();
  if (!t) return;  // no survey points: nothing of the previews
  // The save and restore around each COGO tool keep its pen changes from carrying over into the
  // next preview.
  for (CogoKind kind : {CogoKind::fourth_point, CogoKind::perpendicular, CogoKind::polar, CogoKind::prolongation,
                        CogoKind::linear_intersection, CogoKind::line_intersection})
    if (const CogoTool* cogo = canvas.tool_as<CogoTool>(CogoTool::mode_of(kind))) {
      ctx.painter.save();
      cogo->draw_preview(ctx.painter, *t);
      ctx.painter.restore();
    }
  Preview p{canvas, ctx.painter, *t};
  // The calls run in paint order, so later previews draw over earlier ones.
  p.line();
  p.polyline();
  p.circle_center();
  p.circle_3points();
  p.arc();
  p.polygon();
  draw_annotation_previews(canvas, ctx);
  p.side_shape(ToolMode::drawing_rectangle_mode);
  p.side_shape(ToolMode::drawing_stairs_mode);
  if (const TextTool* text = canvas.tool_as<TextTool>(ToolMode::drawing_text_mode)) text->draw_anchor(ctx.painter, *t);
}

}  // namespace karvel
