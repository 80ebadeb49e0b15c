/*
 * Runs three canvas tools for surface boundaries and draws the boundary layer. ManualBoundaryTool
 * collects distinct survey points in picks_. A pick of the first point, or close(), hands them to
 * a CreateContourCommand, and draw_boundary_layer reads those picks from the tool while it is
 * active. BoundaryDeleteTool keeps indices into completed_contours together with that list's
 * revision, and drop_stale_picks runs before each use so that stale indices are dropped.
 * TinDeleteTool turns one left press into a plan position, finds the boundary around it and runs a
 * command with the triangles outside that boundary.
 */
#include "surface/ui/boundary_tools.h"

#include <QMouseEvent>
#include <QPainter>
#include <algorithm>
#include <limits>

#include "canvas/drawing_widget.h"
#include "core/command_history.h"
#include "core/prompts.h"
#include "gui/app_context.h"
#include "surface/boundary_deletion.h"
#include "surface/create_contour_command.h"

namespace karvel {

namespace {

// Fewer picks than this can't form a ring. close() refuses them, and on_pick treats a repeat of
// the first point as closing only from this count on.
constexpr int kMinRingPicks = 3;
// Radius in pixels of the circle drawn around each pick.
constexpr double kPickRadiusPx = 6.0;
// A boundary is picked within max(10, 1.5 x snap distance) px of its outline.
constexpr double kMinBoundaryPickPx = 10.0;
// Example: a snap distance of 4 gives max(10, 6) = 10 px, and a snap distance of 10 gives 15 px.
constexpr double kBoundaryPickFactor = 1.5;

// The boundary tool's menu has its own look in each theme. A style sheet on
// the canvas reaches the menu, its child, and only while it is open.
QString contour_menu_style(bool dark) {
  // In the sheet, %1 to %5 are, in order, the background, the text, the border line, the
  // selected-item background and the disabled-item text; each has a dark and a light value.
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

// Swaps a widget's style sheet for the life of the object and puts the former sheet back in the
// destructor, so it is restored on every way out of the scope, exceptions included. Copying is
// deleted so that the former sheet is restored only once.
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

// Rings with fewer than two points are skipped. drawPolygon joins the last point back to the
// first, so the closing side is drawn without a repeated vertex.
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

// Each pick gets a filled circle. From two picks the chain is drawn, and from three a dashed line
// shows where closing would join. With picks A, B, C this draws a solid A-B-C and a dashed C-A.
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

// The picks are cleared before the tool activates, so a restart never continues an earlier ring.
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
  // With picks A, B, C, picking A closes the ring. With only A, B, picking A falls through to the
  // duplicate check below and is ignored.
  if (static_cast<int>(picks_.size()) >= kMinRingPicks && p == picks_.front()) {
    close();
    return;
  }
  // Any other repeat is dropped, so the ring holds only distinct points.
  if (std::find(picks_.begin(), picks_.end(), p) != picks_.end()) return;
  picks_.push_back(p);
  canvas().update();
  app().show_status(QStringLiteral("Выбрано точек контура: %1").arg(picks_.size()));
}

void ManualBoundaryTool::close() {
  // Below three picks this does nothing and leaves the tool as it is.
  if (static_cast<int>(picks_.size()) < kMinRingPicks) return;
  AppContext& a = app();
  // A failed run says so and keeps the picks, so the ring can be closed again.
  if (!a.execute_command(std::make_unique<CreateContourCommand>(a.model(), picks_))) {
    a.prompts().message(a.window_widget(), MessageKind::warning,
                        a.tr(QStringLiteral("Ошибка"), QStringLiteral("Error"), QStringLiteral("錯誤")),
                        a.history().last_error);
    return;
  }
  // Only on success is Repeat bound, are the picks cleared and is the tool deactivated.
  a.show_status(QStringLiteral("Контур завершен"));
  a.set_last_command(QStringLiteral("surface.boundary_manual"), repeat_);
  picks_.clear();
  set_active(false);
}

void ManualBoundaryTool::remove_last_point() {
  if (picks_.empty()) return;
  // The name is read before pop_back, because afterwards back() names the previous pick.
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
    // The block ends the ScopedStyleSheet before the choice is acted on, so the themed sheet is on
    // the canvas only while the menu is open.
    const ScopedStyleSheet look(canvas(), contour_menu_style(a.is_dark_theme()));
    chosen = popup(entries, pos);
  }
  // Only entries 0 and 3 of undo_continue_exit_entries are acted on. Any other choice, or a
  // dismissed menu, keeps the picks and the mode.
  if (chosen == 0) remove_last_point();
  if (chosen == 3) exit();
}

// The picks are dropped without any command being run.
void ManualBoundaryTool::exit() {
  picks_.clear();
  canvas().set_active(mode(), false);
  canvas()._update_hardware_cursor_for_modes();
  app().show_status(QStringLiteral("Режим выбора контура завершен"));
  canvas().update();
}

void draw_boundary_layer(DrawingWidget& canvas, const PaintContext& ctx) {
  const PlanModel& model = canvas.app().model();
  // Nothing is drawn without survey points or a point transform. save/restore keeps the
  // antialiasing hint from reaching later layers.
  if (model.points.empty()) return;
  const std::optional<PointTransform> t = canvas.point_transform();
  if (!t) return;
  ctx.painter.save();
  ctx.painter.setRenderHint(QPainter::Antialiasing, true);
  draw_boundaries(ctx.painter, *t, model.completed_contours);
  // tool_as may yield null. The picks are drawn only while that tool is active and holds at least
  // one pick.
  const auto* picking = canvas.tool_as<ManualBoundaryTool>(ToolMode::contour_selection_mode);
  if (picking && picking->active() && !picking->picks().empty()) draw_picks(ctx.painter, *t, picking->picks());
  ctx.painter.restore();
}

// ---------------------------------------------------------------- boundary deletion

BoundaryDeleteTool::BoundaryDeleteTool(DrawingWidget& canvas, std::function<void()> repeat)
    : CanvasTool(canvas, ToolMode::delete_contour_mode), repeat_(std::move(repeat)) {}

void BoundaryDeleteTool::start() {
  canvas().prepare_mode_start(mode());
  selected_.clear();
  // The revision is taken here, so picks made afterwards are checked against the list they
  // indexed.
  picked_revision_ = app().model().revision(ModelList::completed_contours);
  set_active(true);
  app().show_status(QStringLiteral("Выберите контуры для удаления (ЛКМ), ПКМ — меню"));
}

void BoundaryDeleteTool::stop() {
  selected_.clear();
  set_active(false);
  app().show_status(QString());
}

// Picks are cleared when the list's revision has moved or any index is past its end, and the
// current revision is then taken. Example: picks {2, 5} with the list shrunk to 4 rings fail the
// range check even at an unchanged revision.
void BoundaryDeleteTool::drop_stale_picks() {
  const PlanModel& model = app().model();
  const std::uint64_t now = model.revision(ModelList::completed_contours);
  const std::size_t count = model.completed_contours.size();
  const bool in_range =
      std::all_of(selected_.begin(), selected_.end(), [count](std::size_t index) { return index < count; });
  if (now == picked_revision_ && in_range) return;
  selected_.clear();
  picked_revision_ = now;
}

// This is not const, because it may clear the picks.
const std::vector<std::size_t>& BoundaryDeleteTool::selected() {
  drop_stale_picks();
  return selected_;
}

void BoundaryDeleteTool::press(QMouseEvent& event) {
  if (event.button() == Qt::RightButton) {
    show_menu(event.pos());
    return;
  }
  // Only left presses pick, and only when survey points exist. The right-button menu works without
  // points.
  if (event.button() != Qt::LeftButton || app().model().points.empty()) return;
  drop_stale_picks();
  const std::optional<std::size_t> hit = find_nearest(event.pos());
  // A miss, or a boundary already picked, changes nothing, so each index is held once.
  if (!hit || std::find(selected_.begin(), selected_.end(), *hit) != selected_.end()) return;
  selected_.push_back(*hit);
  app().show_status(QStringLiteral("Выбрано контуров для удаления: %1").arg(selected_.size()));
  canvas().update();
}

std::optional<std::size_t> BoundaryDeleteTool::find_nearest(const QPointF& screen_pos) const {
  const PlanModel& model = app().model();
  if (model.completed_contours.empty() || model.points.empty()) return std::nullopt;
  const std::optional<PointTransform> t = canvas().point_transform();
  if (!t) return std::nullopt;
  const Vec2 click{screen_pos.x(), screen_pos.y()};
  const auto on_screen_vec = [&](const Point* p) {
    const QPointF s = t->to_screen(p->east, p->north);
    return Vec2{s.x(), s.y()};
  };
  std::optional<std::size_t> best;
  double best_distance = std::numeric_limits<double>::infinity();
  const auto& rings = model.completed_contours;
  for (std::size_t i = 0; i < rings.size(); ++i) {
    const SurfaceBoundary& ring = rings[i];
    if (ring.size() < 2) continue;
    for (std::size_t j = 0; j < ring.size(); ++j) {
      const Point* a = ring[j];
      // On the last vertex, j + 1 wraps to 0, so the closing side is measured too. A ring of 4
      // points gives the sides 0-1, 1-2, 2-3 and 3-0.
      const Point* b = ring[j + 1 == ring.size() ? 0 : j + 1];
      if (!a || !b) continue;
      // A non-finite distance is never nearer, so a broken vertex picks nothing.
      const double d = distance_to_segment(click, on_screen_vec(a), on_screen_vec(b));
      // The strict < keeps the first ring in list order when two rings are equally near.
      if (d < best_distance) {
        best_distance = d;
        best = i;
      }
    }
  }
  const double tolerance = std::max(kMinBoundaryPickPx, kBoundaryPickFactor * canvas().snap_distance);
  // The negated <= also rejects a NaN distance. Example: a snap distance of 8 gives a tolerance of
  // max(10, 12) = 12 px, so a ring 11 px away is picked and one 13 px away is not.
  if (!best || !(best_distance <= tolerance)) return std::nullopt;
  return best;
}

void BoundaryDeleteTool::show_menu(const QPoint& pos) {
  drop_stale_picks();
  AppContext& a = app();
  // The undo and delete entries are enabled only when something is picked.
  const bool any = !selected_.empty();
  const std::vector<MenuEntry> entries{
      {a.tr(QStringLiteral("Отменить последний выбор"), QStringLiteral("Undo last selection"),
            QStringLiteral("撤銷上次選擇")),
       any},
      {a.tr(QStringLiteral("Продолжить выбор"), QStringLiteral("Continue selection"), QStringLiteral("繼續選擇"))},
      {QString(), true, true},
      {a.tr(QStringLiteral("Удалить выбранные контуры"), QStringLiteral("Delete selected contours"),
            QStringLiteral("刪除所選邊界")),
       any},
      {a.tr(QStringLiteral("Выйти из режима"), QStringLiteral("Exit mode"), QStringLiteral("退出模式"))}};
  const std::optional<int> chosen = a.prompts().popup_menu(&canvas(), entries, canvas().mapToGlobal(pos));
  // Index 2 is the empty-text entry. Index 1 (continue) and a dismissed menu leave the picks and
  // the mode as they are.
  if (chosen == 0) remove_last_pick();
  if (chosen == 3) delete_selected();
  if (chosen == 4) stop();
}

void BoundaryDeleteTool::remove_last_pick() {
  drop_stale_picks();
  if (selected_.empty()) return;
  selected_.pop_back();
  canvas().update();
}

void BoundaryDeleteTool::delete_selected() {
  drop_stale_picks();
  if (selected_.empty()) return;
  AppContext& a = app();
  PlanModel& model = a.model();
  std::vector<SurfaceBoundary> rings;
  rings.reserve(selected_.size());
  // The rings are copied before the command runs, because it changes completed_contours and the
  // indices in selected_ would then no longer hold.
  for (std::size_t index : selected_) rings.push_back(model.completed_contours[index]);
  const std::size_t count = rings.size();
  const std::size_t triangles_before = model.tin_triangles.size();
  const bool ran = a.execute_and_report(std::make_unique<DeleteSelectedContoursCommand>(model, std::move(rings)));
  // Repeat is bound and the tool ends whether or not the command ran.
  a.set_last_command(QStringLiteral("surface.delete_boundary"), repeat_);
  canvas().refresh_view();
  // stop() clears the status bar, so the count message below has to come after it.
  stop();
  if (!ran) return;
  // std::min keeps the unsigned difference from wrapping. 120 triangles before and 95 after give
  // 25; a list that grew gives 0, and the shorter message is shown.
  const std::size_t removed = triangles_before - std::min(triangles_before, model.tin_triangles.size());
  a.show_status(removed > 0 ? QStringLiteral("Удалено контуров: %1 и %2 треугольников в них").arg(count).arg(removed)
                            : QStringLiteral("Удалено контуров: %1").arg(count));
}

void BoundaryDeleteTool::draw_highlight(const PaintContext& ctx) {
  // selected() runs drop_stale_picks, so every index used below lies within the list.
  if (!active() || selected().empty()) return;
  // The transform comes from the paint context's bounds and the view parameters.
  const PointTransform t = PointTransform::make(*ctx.bounds, canvas().view_params());
  const auto& rings = app().model().completed_contours;
  QPainter& p = ctx.painter;
  p.save();
  p.setPen(QPen(QColor(255, 0, 0), 3));
  p.setBrush(Qt::NoBrush);
  for (std::size_t index : selected_) {
    QPolygonF ring;
    for (const Point* pt : rings[index])
      if (pt) ring << t.to_screen(pt->east, pt->north);
    p.drawPolygon(ring);
  }
  p.restore();
}

// ---------------------------------------------------------------- TIN deletion inside a boundary

TinDeleteTool::TinDeleteTool(DrawingWidget& canvas, std::function<void()> repeat)
    : CanvasTool(canvas, ToolMode::delete_tin_mode), repeat_(std::move(repeat)) {}

void TinDeleteTool::start() {
  canvas().prepare_mode_start(mode());
  set_active(true);
  app().show_status(QStringLiteral("Укажите любое место внутри контура удаляемой поверхности (ЛКМ)"));
}

void TinDeleteTool::stop() {
  set_active(false);
  app().show_status(QString());
}

void TinDeleteTool::press(QMouseEvent& event) {
  if (event.button() == Qt::RightButton) {
    stop();
    return;
  }
  if (event.button() != Qt::LeftButton) return;
  const std::optional<NorthEast> at = canvas().screen_to_world_coordinates(event.pos());
  if (!at) return;  // no survey points: no plan position to test
  delete_at(at->north, at->east);
}

void TinDeleteTool::delete_at(double north, double east) {
  AppContext& a = app();
  PlanModel& model = a.model();
  // Each refusal ends the tool before showing its message, since stop() blanks the status bar.
  const auto refuse = [&](const QString& text) {
    stop();
    a.show_status(text);
  };
  if (model.tin_triangles.empty()) return refuse(QStringLiteral("TIN-поверхность не найдена"));
  if (model.completed_contours.empty()) return refuse(QStringLiteral("Контуры поверхности не найдены"));
  const std::optional<std::size_t> target = boundary_at(model, north, east);
  if (!target) return refuse(QStringLiteral("Точка не находится внутри контура поверхности"));

  // The one boundary containing the position becomes the region, and the command is given the
  // triangles outside that region.
  const std::vector<BoundaryRegion> region{BoundaryRegion(model.completed_contours[*target], 0.0)};
  a.execute_and_report(
      std::make_unique<DeleteTINInContourCommand>(model, triangles_outside(model.tin_triangles, region)));
  a.set_last_command(QStringLiteral("surface.delete_tin"), repeat_, true);
  // Whatever the command did, the tool ends after this one press.
  stop();
}

}  // namespace karvel
