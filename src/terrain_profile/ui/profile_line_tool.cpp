/*
 * Canvas mode that picks the profile line and its PK0. The stage is an optional string, set by
 * start_select_line or start_with_polyline after start(). A left click at select_line takes the
 * element under the cursor through take_candidate and moves on. A left click at select_start fixes
 * PK0 at the nearer end, hands a ProfileSelection to hand_over and stops the mode. Hovering at
 * select_line also updates the candidate, and draw_profile_preview paints from the tool's public
 * fields.
 */
#include "terrain_profile/ui/profile_line_tool.h"

#include <QPainter>

#include "cad_tools/annotations.h"
#include "cad_tools/element_records.h"
#include "cad_tools/ui/annotation_tools.h"
#include "canvas/drawing_widget.h"
#include "core/draw_element.h"
#include "gui/app_context.h"

namespace karvel {

namespace {

const QColor kRed(255, 0, 0);

// A cosmetic pen keeps its width in device pixels whatever the view's zoom.
QPen red_pen(double width) {
  QPen p(kRed, width, Qt::SolidLine);
  p.setCosmetic(true);
  return p;
}

}  // namespace

ProfileLineTool::ProfileLineTool(DrawingWidget& canvas)
    : AnnotationTool(
          canvas, ToolMode::profile_mode_active,
          {QStringLiteral("Профиль: выберите линию/полилинию (ЛКМ), затем ПК0 (клик по линии). ПКМ — выход."),
           QStringLiteral("Profile: select a line/polyline (LMB), then pick PK0 (click on the line). RMB — exit."),
           QStringLiteral("縱斷面：選擇線/多段線（左鍵），然後選擇 PK0（在線上點擊）。右鍵退出。")}) {}

void ProfileLineTool::reset() {
  stage.reset();
  polyline_points.clear();
  original_flags.clear();
  pk0.reset();
  source_name.clear();
}

void ProfileLineTool::start_select_line() {
  start();
  stage = kProfileStageSelectLine;
  source_name = QStringLiteral("Model");
}

void ProfileLineTool::start_with_polyline(std::vector<Vec2> points, std::vector<bool> flags, const QString& source) {
  start();
  stage = kProfileStageSelectStart;
  polyline_points = std::move(points);
  original_flags = std::move(flags);
  source_name = source;
  say({QStringLiteral("Линия загружена. Выберите начальную точку профиля (ПК0) кликом по линии."),
       QStringLiteral("Line loaded. Click the start point of the profile (PK0) on the line."),
       QStringLiteral("線已載入。請在該線上點擊縱斷面起點（PK0）。")});
}

void ProfileLineTool::left(const QPoint& pos) {
  if (stage == kProfileStageSelectLine) {
    const auto& find = canvas().hooks.find_nearest_draw_element;
    const DrawElement* e = find ? find(pos) : nullptr;
    // A click on nothing, or on an element without usable vertices, keeps the stage at
    // select_line.
    if (!e || !take_candidate(*e)) return;
    stage = kProfileStageSelectStart;
    say({QStringLiteral("Линия выбрана. Выберите начальную точку профиля (ПК0) кликом по линии."),
         QStringLiteral("Line selected. Click the start point of the profile (PK0) on the line."),
         QStringLiteral("已選擇線。請在該線上點擊縱斷面起點（PK0）。")});
    canvas().update();
    return;
  }
  if (stage != kProfileStageSelectStart) return;
  const std::optional<Vec2> click = world_at(pos);
  if (!click) return;
  // With fewer than two vertices, the click itself becomes PK0. Otherwise PK0 is one of the line's
  // two ends, never a point between them.
  pk0 = polyline_points.size() >= 2 ? pk0_for(polyline_points, *click) : *click;
  const ProfileSelection selection{polyline_points, original_flags, *pk0,
                                   source_name.isEmpty() ? QStringLiteral("Model") : source_name};
  if (hand_over) {
    try {
      hand_over(selection);
    } catch (...) {
      // The receiver reports its own failures; the mode ends all the same.
    }
  }
  stop();
}

void ProfileLineTool::move_work(const QPoint& cursor) {
  const auto& find = canvas().hooks.find_nearest_draw_element;
  // Hover works only while a line is being chosen and the canvas has an element picker.
  if (stage != kProfileStageSelectLine || !find) return;
  if (const DrawElement* e = find(cursor)) take_candidate(*e);
}

bool ProfileLineTool::take_candidate(const DrawElement& element) {
  std::optional<std::vector<Vec2>> points = stationing_vertices(element);
  // An element without stationing vertices is refused, and the current line stays.
  if (!points) return false;
  // Every vertex starts as an original one, and a polyline's stored list replaces these only when
  // its length matches. For each entry, a boolean is taken as it is, a number is true when
  // non-zero, and anything else is false: [true, 0, 2.5, "x"] gives true, false, true, false.
  std::vector<bool> flags(points->size(), true);
  const Json& d = element.data;
  const auto stored = d.find("original_flags");
  // A line's ends are always vertices of their own; a polyline may say otherwise per vertex.
  if (read_element_kind(element) == ElementKind::polyline && stored != d.end() && stored->is_array() &&
      stored->size() == points->size()) {
    std::size_t i = 0;
    for (const Json& f : *stored) flags[i++] = f.is_boolean() ? f.get<bool>() : f.is_number() && f.get<double>() != 0.0;
  }
  polyline_points = std::move(*points);
  original_flags = std::move(flags);
  return true;
}

Vec2 ProfileLineTool::pk0_for(const std::vector<Vec2>& points, Vec2 at) {
  // The stationing tool starts at the same end of a line.
  return StationingTool::nearer_end(points, at);
}

void draw_profile_preview(DrawingWidget& canvas, const PaintContext& ctx) {
  // Nothing is drawn while the mode is off, with fewer than two vertices, or without a canvas
  // point transform.
  if (!canvas.is_active(ToolMode::profile_mode_active)) return;
  const auto* tool = canvas.tool_as<ProfileLineTool>(ToolMode::profile_mode_active);
  if (!tool || tool->polyline_points.size() < 2) return;
  const std::optional<PointTransform> t = canvas.point_transform();
  if (!t) return;
  const auto at = [&t](Vec2 v) { return t->to_screen(v.x, v.y); };
  QPainter& painter = ctx.painter;
  painter.setBrush(Qt::NoBrush);
  painter.setPen(red_pen(3));
  const std::vector<Vec2>& line = tool->polyline_points;
  for (std::size_t i = 1; i < line.size(); ++i) painter.drawLine(at(line[i - 1]), at(line[i]));
  if (tool->stage == kProfileStageSelectStart) {
    // The ring follows the mouse. It marks, at radius 6 in screen units, the end that a click at
    // that spot would take as PK0.
    const NorthEast w = t->to_world(QPointF(canvas.mouse_position));
    painter.setPen(red_pen(2));
    painter.drawEllipse(at(ProfileLineTool::pk0_for(line, {w.east, w.north})), 6.0, 6.0);
  }
}

}  // namespace karvel
