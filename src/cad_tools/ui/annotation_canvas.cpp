// The annotation tools on the canvas: their installation, the water-edge
// layout service, the previews beneath the plan layers and the menu handlers.
#include <QFontMetricsF>
#include <QPainter>

#include "cad_tools/draw_elements.h"
#include "cad_tools/ui/annotation_tools.h"
#include "canvas/drawing_widget.h"
#include "core/plan_model.h"
#include "core/prompts.h"
#include "gui/app_context.h"

namespace karvel {

namespace {

// The preview colours: green for the grid node under the cursor, red for the stationing line and
// its ends, orange for the coordinate leader.
const QColor kGreen(0, 255, 0);
const QColor kRed(255, 0, 0);
const QColor kOrange(255, 165, 0);
constexpr double kLeaderFontPx = 12.0;

// Cosmetic pens keep their width in device pixels, so a 3 px ring stays 3 px at every zoom and
// under any painter transform.
QPen pen(const QColor& c, double width) {
  QPen p(c, width, Qt::SolidLine);
  p.setCosmetic(true);
  return p;
}

// Draws a circle of `radius` pixels around `at`. A positive fill_alpha (0 to 255) fills it with
// the outline colour at that alpha, for example 100 for the node ring. The brush is reset at the
// end so later shapes drawn with the same painter are not filled.
void ring(QPainter& painter, const QPointF& at, double radius, const QColor& outline, double width, int fill_alpha) {
  painter.setPen(pen(outline, width));
  if (fill_alpha > 0) {
    QColor fill = outline;
    fill.setAlpha(fill_alpha);
    painter.setBrush(fill);
  } else {
    painter.setBrush(Qt::NoBrush);
  }
  painter.drawEllipse(at, radius, radius);
  painter.setBrush(Qt::NoBrush);
}

// Returns null unless the canvas's active mode is `mode`. All tools stay installed, so each
// preview must check that its own tool is the one running.
template <class Tool>
Tool* active_tool(DrawingWidget& canvas, ToolMode mode) {
  return canvas.is_active(mode) ? canvas.tool_as<Tool>(mode) : nullptr;
}

// Rings the grid node that a click would pick at the current mouse position. It uses the same
// node_at search as the click, so the ring marks exactly what left() would take.
void cross_preview(DrawingWidget& canvas, QPainter& painter, const PointTransform& t) {
  auto* tool = active_tool<CoordCrossTool>(canvas, ToolMode::annotation_coord_cross_mode);
  if (!tool) return;
  if (const std::optional<Vec2> node = tool->node_at(QPointF(canvas.mouse_position)))
    ring(painter, t.to_screen(node->x, node->y), 8.0, kGreen, 3, 100);
}

// Shows the stationing state: the chosen line in red and a filled ring at the chosen start. While
// the start is being chosen, an open ring marks whichever end nearer_end picks for the cursor, the
// same rule the click applies.
void stationing_preview(DrawingWidget& canvas, QPainter& painter, const PointTransform& t) {
  auto* tool = active_tool<StationingTool>(canvas, ToolMode::annotation_stationing_mode);
  if (!tool) return;
  const auto at = [&t](Vec2 v) { return t.to_screen(v.x, v.y); };
  if (const std::optional<DrawElement>& line = tool->line()) {
    painter.setPen(pen(kRed, 3));
    // The chosen line as stationing walks it.
    if (const std::optional<std::vector<Vec2>> v = stationing_vertices(*line))
      for (std::size_t i = 1; i < v->size(); ++i) painter.drawLine(at((*v)[i - 1]), at((*v)[i]));
  }
  if (tool->start_point()) ring(painter, at(*tool->start_point()), 8.0, kRed, 3, 150);
  // Two vertices are required, since nearer_end reads both the front and the back of the list.
  if (tool->stage() == StationingTool::Stage::select_start && tool->vertices().size() >= 2) {
    const NorthEast w = t.to_world(QPointF(canvas.mouse_position));
    ring(painter, at(StationingTool::nearer_end(tool->vertices(), {w.east, w.north})), 6.0, kRed, 2, 0);
  }
}

// Draws the leader as it will be placed: a line from the picked point to the label position, then
// a shelf at the label position as long as the wider of the two coordinate texts plus one gap. The
// north text sits above the shelf and the east text below it.
void leader_preview(DrawingWidget& canvas, QPainter& painter, const PointTransform& t, double k) {
  auto* tool = active_tool<CoordLeaderTool>(canvas, ToolMode::annotation_coord_leader_mode);
  if (!tool || !tool->point() || !tool->text_position()) return;
  const QPointF text_at = t.to_screen(tool->text_position()->x, tool->text_position()->y);
  const QPointF point_at = t.to_screen(tool->point()->x, tool->point()->y);
  // The gap is half a plan unit times k, in pixels. For example, at survey scale 500, k is 0.5, so
  // the gap is 0.25 units times the transform's pixels per unit.
  const double gap = 0.5 * k * t.scale;
  // X carries the north coordinate (y) and Y the east (x), each with two decimals.
  const QString north = QStringLiteral("X= ") + two_decimals(tool->point()->y);
  const QString east = QStringLiteral("Y= ") + two_decimals(tool->point()->x);
  // The labels keep 12 px at every zoom; only the gaps follow the plan.
  QFont font(QStringLiteral("Arial Narrow"));
  font.setPixelSize(static_cast<int>(kLeaderFontPx));
  const QFontMetricsF m(font);
  const double width = std::max(m.horizontalAdvance(north), m.horizontalAdvance(east));
  painter.setFont(font);
  painter.setPen(pen(kOrange, 1));
  painter.drawLine(text_at, QPointF(text_at.x() + width + gap, text_at.y()));
  // The descent raises the north text's baseline so its lowest strokes stay a gap above the shelf.
  // The ascent lowers the east text so its top stays a gap below.
  painter.drawText(QPointF(text_at.x() + gap, text_at.y() - gap - m.descent()), north);
  painter.drawText(QPointF(text_at.x() + gap, text_at.y() + gap + m.ascent()), east);
  painter.setPen(pen(kOrange, 2));
  painter.drawLine(point_at, text_at);
}

// Project open and the tool's data present, then the tool started and the
// handler recorded for Repeat under its row.
template <class Tool>
void start_tool(AppContext& ctx, ToolMode mode, const char* id, void (*self)(AppContext&)) {
  DrawingWidget* canvas = ctx.canvas();
  // Without a canvas, neither the tool nor Repeat is touched.
  if (!canvas) return;
  if (auto* tool = canvas->tool_as<Tool>(mode)) tool->start();
  // Repeat calls the same handler again, so it reruns the project and data checks. The lambda
  // holds ctx by reference, so the context must outlive the recorded command.
  ctx.set_last_command(QString::fromUtf8(id), [&ctx, self] { self(ctx); });
}

// Shows a warning box with title and text in the current language.
void warn(AppContext& ctx, const TextTriple& title, const TextTriple& text) {
  ctx.prompts().message(ctx.window_widget(), MessageKind::warning, ctx.tr(title.ru, title.en, title.zh),
                        ctx.tr(text.ru, text.en, text.zh));
}

TextTriple T(const char* ru, const char* en, const char* zh) {
  return {QString::fromUtf8(ru), QString::fromUtf8(en), QString::fromUtf8(zh)};
}

}  // namespace

std::optional<FontRatios> water_edge_ratios(DrawingWidget& canvas) {
  const auto* tool = canvas.tool_as<WaterEdgeTool>(ToolMode::annotation_water_edge_mode);
  // Returns nothing when the water-edge tool is not installed. Otherwise it returns the tool's
  // ratios, measured on first use.
  if (!tool) return std::nullopt;
  return tool->font_ratios();
}

void install_annotation_tools(DrawingWidget& canvas) {
  canvas.set_tool(std::make_unique<CoordCrossTool>(canvas));
  canvas.set_tool(std::make_unique<CoordLeaderTool>(canvas));
  canvas.set_tool(std::make_unique<StationingTool>(canvas));
  canvas.set_tool(std::make_unique<HeightMarkTool>(canvas, true));
  canvas.set_tool(std::make_unique<HeightMarkTool>(canvas, false));
  canvas.set_tool(std::make_unique<WaterEdgeTool>(canvas));
}

std::optional<WaterEdgeGeometry> water_edge_on_canvas(DrawingWidget& canvas, const Json& data) {
  // Without the tool, default ratios are used, so stored marks can still be laid out.
  const FontRatios ratios = water_edge_ratios(canvas).value_or(FontRatios{});
  return water_edge_layout_from_data(data, canvas.survey_scale_number(), ratios);
}

void draw_annotation_previews(DrawingWidget& canvas, const PaintContext& ctx) {
  const std::optional<PointTransform> t = canvas.point_transform();
  // Without a transform, no preview is drawn.
  if (!t) return;
  QPainter& painter = ctx.painter;
  // save/restore keeps the pens, brushes and fonts set by the previews from reaching whatever the
  // painter draws next.
  painter.save();
  cross_preview(canvas, painter, *t);
  stationing_preview(canvas, painter, *t);
  // k is the survey scale divided by 1000, the same factor the tools use through k().
  leader_preview(canvas, painter, *t, ctx.survey_scale / 1000.0);
  painter.restore();
}

void start_coord_cross(AppContext& ctx) {
  if (!ctx.check_project_exists()) return;
  const PlanModel& model = ctx.model();
  // The cross tool picks grid nodes only, so without nodes it could never pick anything.
  if (!model.grid_nodes || model.grid_nodes->empty()) {
    warn(ctx, T("Нет сетки", "No grid", "沒有網格"),
         T("Сначала создайте сетку.", "Create grid first.", "請先創建網格。"));
    return;
  }
  start_tool<CoordCrossTool>(ctx, ToolMode::annotation_coord_cross_mode, "note.coord_cross", start_coord_cross);
}

void start_coord_leader(AppContext& ctx) {
  // A leader needs survey points to attach to.
  if (!ctx.check_project_exists() || !ctx.check_points_exist()) return;
  start_tool<CoordLeaderTool>(ctx, ToolMode::annotation_coord_leader_mode, "note.coord_leader", start_coord_leader);
}

void start_stationing(AppContext& ctx) {
  if (!ctx.check_project_exists()) return;
  const TextTriple title = T("Пикетаж по линии", "Stationing along line", "沿線里程");
  // Stationing needs a line to walk and a survey point. Each missing piece gets its own warning,
  // and the lines are checked first.
  if (ctx.model().draw_elements.empty()) {
    warn(ctx, title,
         T("Нет линий для создания пикетажа. Сначала создайте линию или полилинию.",
           "No lines available for stationing. Create a line or polyline first.",
           "沒有可用於里程的線。請先創建線或折線。"));
    return;
  }
  if (ctx.model().points.empty()) {
    warn(ctx, title,
         T("Нет точек для выбора начальной точки пикетажа.",
           "No points available to select start point for stationing.", "沒有可用於選擇里程起點的點。"));
    return;
  }
  start_tool<StationingTool>(ctx, ToolMode::annotation_stationing_mode, "note.stationing", start_stationing);
}

void start_floor_height(AppContext& ctx) {
  if (!ctx.check_project_exists()) return;
  start_tool<HeightMarkTool>(ctx, ToolMode::annotation_floor_height_mode, "note.floor_height", start_floor_height);
}

void start_slope_height(AppContext& ctx) {
  if (!ctx.check_project_exists()) return;
  start_tool<HeightMarkTool>(ctx, ToolMode::annotation_slope_height_mode, "note.slope_wall_height", start_slope_height);
}

void start_water_edge(AppContext& ctx) {
  if (!ctx.check_project_exists()) return;
  start_tool<WaterEdgeTool>(ctx, ToolMode::annotation_water_edge_mode, "note.water_edge", start_water_edge);
}

}  // namespace karvel
