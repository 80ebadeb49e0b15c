/*
 * Implements four canvas tools for survey points: creating points at left clicks, changing one
 * point's height through a dialog, deleting points picked one by one, and deleting every point
 * inside a rectangle spanned by two clicks. Each tool's start clears its own state, marks the tool
 * active and shows a status prompt, and its stop clears the same state, deactivates the tool and
 * empties the status line. Each change to the model runs as one command through
 * execute_and_report. A successful height edit or deletion also records a Repeat entry with
 * set_last_command.
 */
#include "cad_tools/ui/point_tools.h"

#include <QMouseEvent>
#include <QPainter>
#include <algorithm>
#include <cmath>

#include "cad_tools/cogo.h"
#include "cad_tools/point_commands.h"
#include "cad_tools/ui/cad_tools_module.h"
#include "canvas/drawing_widget.h"
#include "core/command_history.h"
#include "gui/app_context.h"
#include "gui/command_registry.h"

namespace karvel {

namespace {

const QColor kRed(255, 0, 0);
const QColor kYellow(255, 255, 0);

// Fixed three decimals for coordinates and heights; 12.3456 becomes "12.346".
QString three(double v) {
  return QString::number(v, 'f', 3);
}

// Unfilled circle; the brush is reset so that a fill set earlier, as in DeleteRectTool::overlay,
// does not carry over.
void ring(QPainter& p, const QPointF& at, double radius, const QColor& color, double width) {
  p.setPen(QPen(color, width));
  p.setBrush(Qt::NoBrush);
  p.drawEllipse(at, radius, radius);
}

}  // namespace

// The command wraps an already made point; the result is exactly what execute_and_report returns.
bool run_point_creation(AppContext& app, Point* point) {
  return app.execute_and_report(std::make_unique<CreatePointCommand>(app.model(), point));
}

// ---------------------------------------------------------------- creating points

CreatePointTool::CreatePointTool(DrawingWidget& canvas, std::shared_ptr<NewPointServices> services)
    : CanvasTool(canvas, ToolMode::create_point_mode), services_(std::move(services)) {}

void CreatePointTool::start() {
  canvas().prepare_mode_start(mode());
  // session_ starts empty, so session() lists only the points made since this start.
  session_.clear();
  set_active(true);
  app().show_status(QStringLiteral("Укажите место новой точки (ЛКМ)"));
}

void CreatePointTool::stop() {
  session_.clear();
  set_active(false);
  app().show_status(QString());
}

void CreatePointTool::press(QMouseEvent& event) {
  // Right click opens the menu and other non-left buttons are ignored.
  if (event.button() == Qt::RightButton) {
    show_menu(event.pos());
    return;
  }
  if (event.button() != Qt::LeftButton) return;
  const std::optional<NorthEast> at = canvas().screen_to_world_coordinates(QPointF(event.pos()));
  // A left click creates a point only when the position maps to world coordinates and both are
  // finite; an empty mapping or a NaN or infinite value creates nothing.
  if (at && std::isfinite(at->north) && std::isfinite(at->east)) create_new_point_at_coordinates(at->north, at->east);
}

Point* CreatePointTool::create_new_point_at_coordinates(double north, double east) {
  AppContext& a = app();
  // PlanPosition takes east before north, the reverse of this method's parameters; the namer and
  // height lookup come from the shared services_.
  Point* point = make_new_point(a.model(), services_->heights, services_->names, PlanPosition{east, north}, 0.0);
  // On failure the point is not added to session_.
  if (!run_point_creation(a, point)) return nullptr;
  session_.push_back(point);
  canvas().update();
  a.show_status(QStringLiteral("Создана точка %1: N=%2, E=%3, H=%4")
                    .arg(point->name, three(point->north), three(point->east), three(point->height)));
  return point;
}

void CreatePointTool::show_menu(const QPoint& pos) {
  AppContext& a = app();
  const std::vector<MenuEntry> entries{
      {a.tr(QStringLiteral("Отменить"), QStringLiteral("Undo"), QStringLiteral("撤銷"))},
      {a.tr(QStringLiteral("Продолжить"), QStringLiteral("Continue"), QStringLiteral("繼續"))},
      {a.tr(QStringLiteral("Завершить"), QStringLiteral("Finish"), QStringLiteral("完成"))}};
  const std::optional<int> chosen = a.prompts().popup_menu(&canvas(), entries, canvas().mapToGlobal(pos));
  // Indices follow the entries: 0 Undo, 1 Continue, 2 Finish. Continue and a dismissed menu (no
  // value, which equals no index) both leave the tool running.
  if (chosen == 0) undo_last_creation();
  if (chosen == 2) stop();
}

void CreatePointTool::undo_last_creation() {
  // The creation may lie under the automatic TIN update's entries: they go
  // back with it. Anything else on top leaves the history alone.
  Point* undone = undo_point_creation(app().history());
  // Null means nothing was undone, so session_ and the canvas stay as they are.
  if (!undone) return;
  // The search starts from the newest end. std::next(it).base() is the forward iterator of the
  // same element. A point made before this start is not in session_, and then only the canvas
  // repaints.
  const auto it = std::find(session_.rbegin(), session_.rend(), undone);
  if (it != session_.rend()) session_.erase(std::next(it).base());
  canvas().update();
}

// ---------------------------------------------------------------- editing a height

EditHeightTool::EditHeightTool(DrawingWidget& canvas) : PointPickTool(canvas, ToolMode::edit_height_mode) {}

void EditHeightTool::start() {
  canvas().prepare_mode_start(mode());
  point_ = nullptr;
  set_active(true);
  app().show_status(QStringLiteral("Выберите точку для изменения высоты (ЛКМ)"));
}

void EditHeightTool::stop() {
  point_ = nullptr;
  set_active(false);
  app().show_status(QString());
}

void EditHeightTool::show_menu(const QPoint&) {
  stop();
}

void EditHeightTool::on_pick(Point* point) {
  // point_ is set before the dialog, so point_for_edit_height() names the point while the modal
  // dialog is open.
  point_ = point;
  show_edit_height_dialog(point);
}

void EditHeightTool::show_edit_height_dialog(Point* point) {
  AppContext& a = app();
  constexpr double kLowest = -10000.0;
  constexpr double kHighest = 10000.0;
  // A non-finite height shows as 0. The dialog's default is clamped into ±10000 while its text
  // shows the height unclamped, so a height of 12000 opens with 10000 preset.
  const double h = std::isfinite(point->height) ? point->height : 0.0;
  const std::optional<double> value = a.prompts().get_double(
      a.window_widget(), a.commands().canvas_name_of(QStringLiteral("points.edit_height"), a.language()),
      a.tr(QStringLiteral("Введите новую высоту для точки %1 (текущая: %2 м)").arg(point->name, three(h)),
           QStringLiteral("Enter new height for point %1 (current: %2 m)").arg(point->name, three(h)),
           QStringLiteral("輸入點 %1 的新高程（當前：%2 m）").arg(point->name, three(h))),
      std::clamp(h, kLowest, kHighest), kLowest, kHighest, 3, NumberDialogLook::height);
  // The field holds its range; a value from elsewhere is held to it too.
  if (value && std::isfinite(*value)) {
    const double height = std::clamp(*value, kLowest, kHighest);
    if (a.execute_and_report(std::make_unique<EditPointHeightCommand>(a.model(), point, height)))
      a.set_last_command(QStringLiteral("points.edit_height"), [&a] { edit_point_height(a); });
  }
  // stop runs after a confirm, a cancel or a failed command alike, so each pick edits at most one
  // height.
  stop();
}

// ---------------------------------------------------------------- deleting picked points

DeletePointTool::DeletePointTool(DrawingWidget& canvas) : PointPickTool(canvas, ToolMode::delete_point_mode) {}

void DeletePointTool::start() {
  canvas().prepare_mode_start(mode());
  picks_.clear();
  picked_.clear();
  set_active(true);
  app().show_status(QStringLiteral("Выберите точки для удаления (ЛКМ), ПКМ — меню"));
}

void DeletePointTool::stop() {
  picks_.clear();
  picked_.clear();
  set_active(false);
  app().show_status(QString());
}

void DeletePointTool::press(QMouseEvent& event) {
  if (event.button() != Qt::LeftButton) {
    PointPickTool::press(event);
    return;
  }
  // Deleting picks from farther away than the other tools do.
  const auto nearest = canvas().find_nearest_point(QPointF(event.pos()), canvas().snap_distance_delete_point);
  // Only a hit that carries a point counts as a pick.
  if (nearest && nearest->point) on_pick(nearest->point);
}

void DeletePointTool::on_pick(Point* point) {
  // picked_ rejects a second pick of the same point, while picks_ keeps the order that Undo last
  // selection relies on; the two always change together.
  if (picked_.contains(point)) return;
  picked_.insert(point);
  picks_.push_back(point);
  canvas().update();
  app().show_status(QStringLiteral("Выбрано точек для удаления: %1").arg(picks_.size()));
}

void DeletePointTool::show_selection_count() {
  AppContext& a = app();
  const auto n = static_cast<qulonglong>(picks_.size());
  a.show_status(a.tr(QStringLiteral("Выбрано точек для удаления: %1").arg(n),
                     QStringLiteral("Points selected for deletion: %1").arg(n),
                     QStringLiteral("已選擇要刪除的點：%1").arg(n)));
}

void DeletePointTool::show_menu(const QPoint& pos) {
  AppContext& a = app();
  const bool any = !picks_.empty();
  const std::vector<MenuEntry> entries{
      {a.tr(QStringLiteral("Отменить последний выбор"), QStringLiteral("Undo last selection"),
            QStringLiteral("撤銷上次選擇")),
       any},
      {a.tr(QStringLiteral("Продолжить выбор"), QStringLiteral("Continue selection"), QStringLiteral("繼續選擇"))},
      {a.tr(QStringLiteral("Выйти из режима"), QStringLiteral("Exit mode"), QStringLiteral("退出模式"))},
      {QString(), true, true},
      {a.tr(QStringLiteral("Удалить выбранные точки"), QStringLiteral("Delete selected points"),
            QStringLiteral("刪除所選點")),
       any}};
  const std::optional<int> chosen = popup(entries, pos);
  // `any` is checked again because an index alone does not prove there are picks, and
  // picks_.back() needs a non-empty vector.
  if (chosen == 0 && any) {
    // The newest pick leaves both containers, so they keep holding the same points.
    picked_.remove(picks_.back());
    picks_.pop_back();
    canvas().update();
    show_selection_count();
  } else if (chosen == 2) {
    stop();
  } else if (chosen == 4 && any) {
    delete_selected();
  }
}

void DeletePointTool::delete_selected() {
  AppContext& a = app();
  // The count is taken before stop() clears picks_, so the final status reports how many were
  // deleted.
  const auto n = static_cast<qulonglong>(picks_.size());
  if (!a.execute_and_report(std::make_unique<DeleteSelectedPointsCommand>(a.model(), picks_)))
    return;  // nothing was deleted: the selection stays for another try
  a.set_last_command(QStringLiteral("points.delete"), [&a] { delete_points(a); });
  stop();
  a.show_status(a.tr(QStringLiteral("Удалено точек: %1").arg(n), QStringLiteral("Points deleted: %1").arg(n),
                     QStringLiteral("已刪除點數：%1").arg(n)));
}

void DeletePointTool::overlay(const PaintContext& ctx) {
  // Nothing is drawn while inactive, without picks or without a point transform.
  if (!active() || picks_.empty()) return;
  const std::optional<PointTransform> t = canvas().point_transform();
  if (!t) return;
  for (const QPointF& s : picks_on_screen(*t)) ring(ctx.painter, s, 6.0, kRed, 3);
}

// ---------------------------------------------------------------- deleting in a rectangle

DeleteRectTool::DeleteRectTool(DrawingWidget& canvas) : CanvasTool(canvas, ToolMode::delete_rect_mode) {}

void DeleteRectTool::start() {
  canvas().prepare_mode_start(mode());
  start_.reset();
  end_.reset();
  world_start_.reset();
  world_end_.reset();
  found_.clear();
  set_active(true);
  app().show_status(QStringLiteral("Выделите прямоугольник для удаления точек (2 клика ЛКМ)"));
}

void DeleteRectTool::stop() {
  start_.reset();
  end_.reset();
  world_start_.reset();
  world_end_.reset();
  found_.clear();
  set_active(false);
  app().show_status(QString());
}

// Right click cancels at any stage, including after the first corner.
void DeleteRectTool::press(QMouseEvent& event) {
  if (event.button() == Qt::RightButton) {
    stop();
    return;
  }
  if (event.button() != Qt::LeftButton) return;
  const QPoint pos = event.pos();
  const std::optional<NorthEast> world = canvas().screen_to_world_coordinates(QPointF(pos));
  // The first click sets both corners at the same spot, on screen and in the world. The second
  // click sets the end and finishes at once.
  if (!start_) {
    start_ = pos;
    end_ = pos;
    world_start_ = world;
    world_end_ = world;
    canvas().update();
    return;
  }
  end_ = pos;
  world_end_ = world;
  finish_delete_rect_selection();
}

void DeleteRectTool::own_move(const QPoint& cursor, bool pan_drag, const std::function<void()>& pan) {
  // Before the first click the cursor is ignored. During a pan drag the pan runs first, and
  // world_end_ keeps its last value when the cursor cannot be mapped.
  if (!start_) return;
  if (pan_drag) pan();
  end_ = cursor;
  if (auto world = canvas().screen_to_world_coordinates(QPointF(cursor))) world_end_ = world;
}

void DeleteRectTool::view_changed() {
  // Both world corners are needed. If either mapping fails, the old screen corners are kept.
  if (!start_ || !world_start_ || !world_end_) return;
  const auto s = canvas().world_to_screen_coordinates(world_start_);
  const auto e = canvas().world_to_screen_coordinates(world_end_);
  if (s && e) {
    start_ = *s;
    end_ = *e;
  }
}

void DeleteRectTool::finish_delete_rect_selection() {
  AppContext& a = app();
  if (!world_start_ || !world_end_) {
    stop();  // no survey points: nothing to select
    return;
  }
  // The clicks may come in any order and the bounds are inclusive. Clicks at N=10, E=5 and N=2,
  // E=8 select 2≤N≤10 and 5≤E≤8.
  const double n_lo = std::min(world_start_->north, world_end_->north);
  const double n_hi = std::max(world_start_->north, world_end_->north);
  const double e_lo = std::min(world_start_->east, world_end_->east);
  const double e_hi = std::max(world_start_->east, world_end_->east);
  found_.clear();
  for (Point* p : a.model().points)
    if (p->north >= n_lo && p->north <= n_hi && p->east >= e_lo && p->east <= e_hi) found_.push_back(p);
  // The repaint is requested before the modal prompts, so the found points can show while a prompt
  // is open.
  canvas().update();

  const auto n = static_cast<qulonglong>(found_.size());
  // An empty result only informs; no command runs.
  if (found_.empty()) {
    a.prompts().message(
        a.window_widget(), MessageKind::information,
        a.tr(QStringLiteral("Нет точек"), QStringLiteral("No points"), QStringLiteral("沒有點")),
        a.tr(QStringLiteral("В выбранном прямоугольнике нет точек."),
             QStringLiteral("No points in the selected rectangle."), QStringLiteral("所選矩形中沒有點。")));
  } else if (a.prompts().question(
                 a.window_widget(),
                 a.tr(QStringLiteral("Удалить точки"), QStringLiteral("Delete points"), QStringLiteral("刪除點")),
                 a.tr(QStringLiteral("Удалить %1 выбранных точек?").arg(n),
                      QStringLiteral("Delete %1 selected points?").arg(n),
                      QStringLiteral("刪除 %1 個所選點嗎?").arg(n)),
                 {Answer::yes, Answer::no}, Answer::no) == Answer::yes) {
    if (a.execute_and_report(std::make_unique<DeletePointsInRectCommand>(a.model(), found_)))
      a.set_last_command(QStringLiteral("points.delete_in_contour"), [&a] { delete_points_in_contour(a); });
  }
  // stop runs on every path, so each rectangle gets one try and a new one needs two new clicks.
  stop();
}

void DeleteRectTool::overlay(const PaintContext& ctx) {
  if (!active()) return;
  QPainter& painter = ctx.painter;
  const std::optional<PointTransform> t = canvas().point_transform();
  // Found points get a translucent yellow disc first and a red ring after the band, so the rings
  // sit above the band's fill.
  std::vector<QPointF> rings;
  if (t)
    for (const Point* p : found_) rings.push_back(t->to_screen(p->east, p->north));
  if (!rings.empty()) {
    painter.setPen(QPen(kYellow, 3));
    painter.setBrush(QColor(255, 255, 0, 120));
    for (const QPointF& s : rings) painter.drawEllipse(s, 8.0, 8.0);
  }
  if (!start_ || !end_) return;
  QPoint a = *start_;
  QPoint b = *end_;
  // The corners are remapped from world coordinates when both map, so the band follows the view;
  // otherwise the stored screen corners are used.
  if (world_start_ && world_end_) {
    const auto sa = canvas().world_to_screen_coordinates(world_start_);
    const auto sb = canvas().world_to_screen_coordinates(world_end_);
    if (sa && sb) {
      a = *sa;
      b = *sb;
    }
  }
  // normalized() keeps the rectangle valid whichever corner lies up or left.
  const QRect r = QRect(a, b).normalized();
  painter.fillRect(r, QColor(255, 255, 180, 80));
  // The outline is yellow on a dark background and green on a light one.
  painter.setPen(QPen(ctx.dark ? kYellow : QColor(0, 200, 0), 2));
  painter.setBrush(Qt::NoBrush);
  painter.drawRect(r);
  for (const QPointF& s : rings) ring(painter, s, 8.0, kRed, 3);
}

}  // namespace karvel
