// What the active tool has picked or is about to do, over the whole plan.
#include <QPainter>
#include <QPainterPath>
#include <cmath>
#include <unordered_set>

#include "canvas/drawing_widget.h"
#include "canvas/paint_helpers.h"
#include "gui/app_context.h"

namespace karvel {

namespace {
const QColor kRed(255, 0, 0);
const QColor kYellow(255, 255, 0);
constexpr double kLabelFontM = 2.0;
constexpr double kLeaderGapM = 0.5;
constexpr double kStationingFontM = 3.0;

void ring(QPainter& p, const QPointF& at, double radius, const QColor& color, double width) {
  p.setPen(QPen(color, width));
  p.setBrush(Qt::NoBrush);
  p.drawEllipse(at, radius, radius);
}

// A pair of two numbers, as stored for polyline vertices and hatch ends.
std::optional<Vec2> exact_pair(const Json& v) {
  if (v.is_array() && v.size() == 2 && v[0].is_number() && v[1].is_number())
    return Vec2{v[0].get<double>(), v[1].get<double>()};
  return std::nullopt;
}
}  // namespace

void DrawingWidget::_draw_interaction_overlays(QPainter& painter, const SceneState& state, bool dark) {
  const PaintContext ctx{painter, state, dark, _interacting, survey_scale_number(), _get_points_bounds()};
  auto whole = [this](const Point* p) { return world_to_screen_coordinates(NorthEast{p->north, p->east}); };

  painter.save();
  // 1-2: the delete rectangle and the points inside it.
  const bool delete_rect = is_active(ToolMode::delete_rect_mode);
  if (delete_rect && !delete_rect_points.empty()) {
    painter.setPen(QPen(kYellow, 3));
    painter.setBrush(QColor(255, 255, 0, 120));
    for (const Point* p : delete_rect_points)
      if (auto s = whole(p)) painter.drawEllipse(QPointF(*s), 8.0, 8.0);
  }
  if (delete_rect && delete_rect_start && delete_rect_end) {
    QPoint a = *delete_rect_start;
    QPoint b = *delete_rect_end;
    if (delete_rect_world_start && delete_rect_world_end) {
      const auto sa = world_to_screen_coordinates(delete_rect_world_start);
      const auto sb = world_to_screen_coordinates(delete_rect_world_end);
      if (sa && sb) {
        a = *sa;
        b = *sb;
      }
    }
    const QRect r = QRect(a, b).normalized();
    painter.fillRect(r, QColor(255, 255, 180, 80));
    painter.setPen(QPen(dark ? kYellow : QColor(0, 200, 0), 2));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(r);
    for (const Point* p : delete_rect_points)
      if (auto s = whole(p)) ring(painter, QPointF(*s), 8.0, kRed, 3);
  }
  // 3: points picked for deletion.
  if (is_active(ToolMode::delete_point_mode))
    for (const Point* p : selected_points_for_delete)
      if (auto s = whole(p)) ring(painter, QPointF(*s), 6.0, kRed, 3);
  // 4: the zoom window's band.
  draw_tool_overlay(ToolMode::zoom_window_mode, ctx);
  painter.restore();

  // 5-6: area outlines being picked; a failing preview does not stop the others.
  for (AreaKind kind :
       {AreaKind::forest, AreaKind::sparse_forest, AreaKind::forest_regrowth, AreaKind::windfall, AreaKind::clearcut,
        AreaKind::grass, AreaKind::tall_grass, AreaKind::reed, AreaKind::bush, AreaKind::stone, AreaKind::gravel,
        AreaKind::boulder, AreaKind::talus, AreaKind::lawn, AreaKind::garden, AreaKind::bog, AreaKind::landslide}) {
    const LayerHook& hook = hooks.area_outline_preview(kind);
    if (!hook || !is_active(area_tool_mode(kind)) || selected_points(kind).empty()) continue;
    painter.save();
    try {
      hook(ctx);
    } catch (...) {
      // A failing preview is left out; the other kinds' previews still draw.
    }
    painter.restore();
  }

  // 7: the structural line being picked; 8: the edge about to be flipped.
  draw_tool_overlay(ToolMode::struct_line_active, ctx);
  draw_tool_overlay(ToolMode::edit_edge_mode, ctx);

  auto run_overlay = [&](OverlayStep step, bool swallow) {
    const LayerHook& hook = hooks.overlay(step);
    if (!hook) return;
    painter.save();
    if (swallow) {
      try {
        hook(ctx);
      } catch (...) {
        // The smoothing preview is a hint only; a failing one is left out of this paint.
      }
    } else {
      hook(ctx);
    }
    painter.restore();
  };
  // 9-12: previews of the smoothing, text and mark tools.
  if (is_active(ToolMode::smooth_contour_segment_mode) && state.valid)
    run_overlay(OverlayStep::smooth_segment_preview, true);
  if (is_active(ToolMode::drawing_text_mode) && drawing_text_position && drawing_text_content)
    run_overlay(OverlayStep::text_preview, false);
  if (is_active(ToolMode::annotation_floor_height_mode) && annotation_floor_height_position &&
      annotation_floor_height_content)
    run_overlay(OverlayStep::floor_height_preview, false);
  if (is_active(ToolMode::annotation_slope_height_mode)) run_overlay(OverlayStep::slope_height_preview, false);

  // 13: elements picked for deletion, in red, whatever the toggles say.
  if (is_active(ToolMode::delete_draw_element_mode) && !selected_draw_elements_for_delete.empty()) {
    painter.save();
    QPen red(kRed, 2);
    red.setCosmetic(true);
    painter.setPen(red);
    painter.setBrush(Qt::NoBrush);
    const double k = survey_scale_number() / 1000.0;
    const double ppm = std::max(state.scale, 1e-6);
    const QFont label_font = mark_font(kLabelFontM * k * ppm, false);
    auto at = [&state](const Vec2& v) { return state.to_screen_coords(v.x, v.y); };
    // Only what is still in the list: an undo may have taken a selected element out.
    std::unordered_set<const DrawElement*> listed;
    listed.reserve(app().model().draw_elements.size());
    for (const DrawElement& e : app().model().draw_elements) listed.insert(&e);
    for (const DrawElementPtr& held : selected_draw_elements_for_delete) {
      const DrawElement* element = held.get();
      if (!element || !listed.count(element)) continue;
      painter.save();
      try {
        const Json& d = element->data;
        const QString type = element->element_type.isEmpty() ? QStringLiteral("line") : element->element_type;
        auto draw_turned_text = [&](const Vec2& pos, const QString& text, const QFont& font) {
          painter.save();
          painter.translate(at(pos));
          painter.rotate(json_number(d, "rotation", 0.0));
          painter.setFont(font);
          painter.setPen(QPen(kRed, 2));
          painter.drawText(QPointF(0, 0), text);
          painter.restore();
        };
        if (type == QLatin1String("line")) {
          const Vec2 a = json_position(d, "p1").value_or(Vec2{});
          const Vec2 b = json_position(d, "p2").value_or(Vec2{});
          painter.drawLine(at(a), at(b));
        } else if (type == QLatin1String("polyline")) {
          if (d.contains("points") && d["points"].is_array() && d["points"].size() >= 2) {
            QPolygonF line;
            for (const Json& v : d["points"])
              if (auto pair = exact_pair(v)) line << at(*pair);
            if (line.size() >= 2) painter.drawPolyline(line);
          }
          if (d.contains("hatching") && d["hatching"].is_array())
            for (const Json& seg : d["hatching"])
              if (seg.is_array() && seg.size() == 2)
                if (auto a = exact_pair(seg[0]))
                  if (auto b = exact_pair(seg[1])) painter.drawLine(at(*a), at(*b));
        } else if (type == QLatin1String("circle")) {
          const double r = json_number(d, "radius", 0.0);
          const auto c = d.contains("center") ? exact_pair(d["center"]) : std::nullopt;
          if (r > 0 && c) painter.drawEllipse(at(*c), r * state.scale, r * state.scale);
        } else if (type == QLatin1String("arc")) {
          if (hooks.arc_geometry && hooks.arc_points)
            if (auto g = hooks.arc_geometry(d)) {
              const std::vector<Vec2> chain = hooks.arc_points(*g);
              if (chain.size() >= 2) {
                QPolygonF line;
                for (const Vec2& v : chain) line << at(v);
                painter.drawPolyline(line);
              }
            }
        } else if (type == QLatin1String("text") || type == QLatin1String("stationing_text")) {
          const auto pos = d.contains("position") ? exact_pair(d["position"]) : std::nullopt;
          const QString text = json_text(d, "text");
          if (pos && !text.isEmpty()) {
            const QFont font = type == QLatin1String("text")
                                   ? label_font
                                   : mark_font(json_number(d, "font_size", kStationingFontM) * ppm, false);
            draw_turned_text(*pos, text, font);
          }
        } else if (type == QLatin1String("coord_leader")) {
          const auto target = d.contains("point") ? exact_pair(d["point"]) : std::nullopt;
          const auto text_pos = d.contains("text_position") ? exact_pair(d["text_position"]) : std::nullopt;
          if (target && text_pos) {
            painter.drawLine(at(*target), at(*text_pos));
            const QString north = json_text(d, "north_text");
            const QString east = json_text(d, "east_text");
            if (!north.isEmpty() && !east.isEmpty()) {
              const QFontMetricsF fm(label_font);
              const double gap = kLeaderGapM * k * ppm;
              const double length = std::max(fm.horizontalAdvance(north), fm.horizontalAdvance(east)) + gap;
              const QPointF origin = at(*text_pos);
              painter.drawLine(origin, origin + QPointF(length, 0));
              painter.setFont(label_font);
              painter.drawText(origin + QPointF(gap, -(gap + fm.descent())), north);
              painter.drawText(origin + QPointF(gap, gap + fm.ascent()), east);
            }
          }
        } else if (type == QLatin1String("stationing_mark")) {
          const auto a = d.contains("start") ? exact_pair(d["start"]) : std::nullopt;
          const auto b = d.contains("end") ? exact_pair(d["end"]) : std::nullopt;
          if (a && b) painter.drawLine(at(*a), at(*b));
        } else if (type == QLatin1String("floor_height_mark") || type == QLatin1String("slope_height_mark")) {
          const auto pos = d.contains("position") ? exact_pair(d["position"]) : std::nullopt;
          const QString text = json_text(d, "text");
          const bool floor = type == QLatin1String("floor_height_mark");
          const bool has_shape =
              !floor || (d.contains("triangle_local_vertices") && d["triangle_local_vertices"].is_array() &&
                         !d["triangle_local_vertices"].empty());
          if (pos && !text.isEmpty() && has_shape) {
            painter.translate(at(*pos));
            painter.rotate(json_number(d, "rotation", 0.0));
            painter.setBrush(kRed);
            if (floor) {
              QPolygonF tri;
              for (const Json& v : d["triangle_local_vertices"])
                if (auto pair = json_pair(v)) tri << QPointF(pair->x * ppm, -pair->y * ppm);
              if (tri.size() >= 3) painter.drawPolygon(tri);
            } else {
              const double r = json_number(d, "circle_radius", 0.4) * ppm;
              painter.drawEllipse(QPointF(0, 0), r, r);
            }
            if (auto local = json_position(d, "text_local_position")) {
              painter.setFont(label_font);
              painter.drawText(QPointF(local->x * ppm, -local->y * ppm), text);
            }
          }
        } else if (type == QLatin1String("water_edge_mark")) {
          if (hooks.water_edge_layout)
            if (auto layout = hooks.water_edge_layout(d)) {
              const double r = layout->circle_radius * state.scale;
              painter.drawEllipse(at(layout->center), r, r);
              painter.drawLine(at(layout->line_start), at(layout->line_end));
              painter.setFont(mark_font(layout->text_height * ppm, true));
              const QString top = json_text(d, "top_text").trimmed();
              const QString bottom = json_text(d, "bottom_text").trimmed();
              if (!top.isEmpty() && layout->top_text_pos) painter.drawText(at(*layout->top_text_pos), top);
              if (!bottom.isEmpty() && layout->bottom_text_pos) painter.drawText(at(*layout->bottom_text_pos), bottom);
            }
        }
      } catch (...) {
        // An element that fails to draw is skipped.
      }
      painter.restore();
    }
    painter.restore();
  }
}

void DrawingWidget::draw_tool_overlay(ToolMode mode, const PaintContext& ctx) {
  CanvasTool* t = tool(mode);
  if (!t) return;
  ctx.painter.save();
  t->overlay(ctx);
  ctx.painter.restore();
}

}  // namespace karvel
