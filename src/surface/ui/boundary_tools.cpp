#include "surface/ui/boundary_tools.h"

#include <QPainter>
#include <algorithm>

#include "canvas/drawing_widget.h"
#include "core/command_history.h"
#include "core/prompts.h"
#include "gui/app_context.h"
#include "surface/create_contour_command.h"

namespace karvel {

namespace {

constexpr int kMinRingPicks = 3;
constexpr double kPickRadiusPx = 6.0;

// The boundary tool's menu has its own look in each theme. A style sheet on
// the canvas reaches the menu, its child, and only while it is open.
QString contour_menu_style(bool dark) {
  const char* bg = dark ? "#2B2B2B" : "#FFFFFF";
  const char* fg = dark ? "#FFFFFF" : "#000000";
  const char* line = dark ? "#555555" : "#CCCCCC";
  return QStringLiteral(
             "QMenu { background-color: %1; color: %2; border: 1px solid %3; }\n"
             "QMenu::item { background-color: %1; color: %2; padding: 6px 20px; }\n"
             "QMenu::item:selected { background-color: %4; color: %2; }\n"
             "QMenu::item:disabled { color: %5; }\n"
             "QMenu::separator { height: 1px; background: %3; margin: 4px 0; }\n")
      .arg(QLatin1String(bg), QLatin1String(fg), QLatin1String(line), QLatin1String(dark ? "#404040" : "#E1E1E1"),
           QLatin1String(dark ? "#888888" : "#999999"));
}

class ScopedStyleSheet {
 public:
  ScopedStyleSheet(QWidget& widget, const QString& sheet) : widget_(widget), before_(widget.styleSheet()) {
    widget_.setStyleSheet(sheet);
  }
  ~ScopedStyleSheet() { widget_.setStyleSheet(before_); }
  ScopedStyleSheet(const ScopedStyleSheet&) = delete;
  ScopedStyleSheet& operator=(const ScopedStyleSheet&) = delete;

 private:
  QWidget& widget_;
  QString before_;
};

// The world-to-screen mapping of the boundary layer.
QPointF on_screen(const PointTransform& t, const Point* p) {
  return t.to_screen(p->east, p->north);
}

void draw_boundaries(QPainter& painter, const PointTransform& t, const std::vector<SurfaceBoundary>& rings) {
  painter.setPen(QPen(QColor(255, 0, 255), 2));
  painter.setBrush(Qt::NoBrush);
  for (const SurfaceBoundary& ring : rings) {
    if (ring.size() < 2) continue;
    QPolygonF outline;
    for (const Point* p : ring) outline << on_screen(t, p);
    painter.drawPolygon(outline);
  }
}

void draw_picks(QPainter& painter, const PointTransform& t, const std::vector<Point*>& picks) {
  painter.setPen(QPen(QColor(255, 0, 0), 3));
  painter.setBrush(QColor(255, 0, 0, 100));
  for (const Point* p : picks) painter.drawEllipse(on_screen(t, p), kPickRadiusPx, kPickRadiusPx);
  painter.setBrush(Qt::NoBrush);
  if (picks.size() >= 2) {
    painter.setPen(QPen(QColor(255, 0, 0), 2));
    QPolygonF chain;
    for (const Point* p : picks) chain << on_screen(t, p);
    painter.drawPolyline(chain);
  }
  if (picks.size() >= 3) {
    QPen dashed(QColor(255, 0, 0), 1);
    dashed.setStyle(Qt::DashLine);
    painter.setPen(dashed);
    painter.drawLine(on_screen(t, picks.front()), on_screen(t, picks.back()));
  }
}

}  // namespace

// ---------------------------------------------------------------- manual boundary

ManualBoundaryTool::ManualBoundaryTool(DrawingWidget& canvas, std::function<void()> repeat)
    : PointPickTool(canvas, ToolMode::contour_selection_mode), repeat_(std::move(repeat)) {}

void ManualBoundaryTool::start() {
  canvas().prepare_mode_start(mode());
  picks_.clear();
  canvas().set_active(mode(), true);
  canvas()._update_hardware_cursor_for_modes();
  app().show_status(
      QStringLiteral("Режим выбора контура: щелкните левой кнопкой мыши для выбора точек, правой - для "
                     "завершения"));
  canvas().update();
}

void ManualBoundaryTool::on_pick(Point* p) {
  if (static_cast<int>(picks_.size()) >= kMinRingPicks && p == picks_.front()) {
    close();
    return;
  }
  if (std::find(picks_.begin(), picks_.end(), p) != picks_.end()) return;
  picks_.push_back(p);
  canvas().update();
  app().show_status(QStringLiteral("Выбрано точек контура: %1").arg(picks_.size()));
}

void ManualBoundaryTool::close() {
  if (static_cast<int>(picks_.size()) < kMinRingPicks) return;
  AppContext& a = app();
  // A failed run says so and keeps the picks, so the ring can be closed again.
  if (!a.execute_command(std::make_unique<CreateContourCommand>(a.model(), picks_))) {
    a.prompts().message(a.window_widget(), MessageKind::warning,
                        a.tr(QStringLiteral("Ошибка"), QStringLiteral("Error"), QStringLiteral("錯誤")),
                        a.history().last_error);
    return;
  }
  a.show_status(QStringLiteral("Контур завершен"));
  a.set_last_command(a.tr(QStringLiteral("Создать контур поверхности вручную"),
                          QStringLiteral("Create boundary manually"), QStringLiteral("手動創建邊界")),
                     repeat_);
  picks_.clear();
  set_active(false);
}

void ManualBoundaryTool::remove_last_point() {
  if (picks_.empty()) return;
  const QString name = picks_.back()->name;
  picks_.pop_back();
  app().show_status(QStringLiteral("Точка %1 удалена. Выбрано точек: %2").arg(name, QString::number(picks_.size())));
  canvas().update();
}

void ManualBoundaryTool::show_menu(const QPoint& pos) {
  AppContext& a = app();
  const std::vector<MenuEntry> entries = undo_continue_exit_entries();
  std::optional<int> chosen;
  {
    const ScopedStyleSheet look(canvas(), contour_menu_style(a.is_dark_theme()));
    chosen = popup(entries, pos);
  }
  if (chosen == 0) remove_last_point();
  if (chosen == 3) exit();
}

void ManualBoundaryTool::exit() {
  picks_.clear();
  canvas().set_active(mode(), false);
  canvas()._update_hardware_cursor_for_modes();
  app().show_status(QStringLiteral("Режим выбора контура завершен"));
  canvas().update();
}

void draw_boundary_layer(DrawingWidget& canvas, const PaintContext& ctx) {
  const PlanModel& model = canvas.app().model();
  if (model.points.empty()) return;
  const std::optional<PointTransform> t = canvas.point_transform();
  if (!t) return;
  ctx.painter.save();
  ctx.painter.setRenderHint(QPainter::Antialiasing, true);
  draw_boundaries(ctx.painter, *t, model.completed_contours);
  const auto* picking = canvas.tool_as<ManualBoundaryTool>(ToolMode::contour_selection_mode);
  if (picking && picking->active() && !picking->picks().empty()) draw_picks(ctx.painter, *t, picking->picks());
  ctx.painter.restore();
}

// ---------------------------------------------------------------- deletion highlight

void BoundaryDeleteTool::draw_highlight(const PaintContext& ctx) {
  if (!active() || selected.empty()) return;
  const PointTransform t = PointTransform::make(*ctx.bounds, canvas().view_params());
  const auto& rings = app().model().completed_contours;
  QPainter& p = ctx.painter;
  p.save();
  p.setPen(QPen(QColor(255, 0, 0), 3));
  p.setBrush(Qt::NoBrush);
  for (std::size_t index : selected) {
    if (index >= rings.size() || rings[index].empty()) continue;
    QPolygonF ring;
    for (const Point* pt : rings[index])
      if (pt) ring << t.to_screen(pt->east, pt->north);
    p.drawPolygon(ring);
  }
  p.restore();
}

}  // namespace karvel
