/*
 * Gives every canvas tool its shared behaviour: the row's flag, the cursor and the repaint (all
 * kept on the canvas), empty defaults for presses, moves and overlays, a tool whose behaviour
 * comes from optional functions, and point picking with a right-button menu. A tool holds no flag
 * of its own. active and set_active read and write the canvas's entry for the tool's mode, so
 * every change of state goes through the canvas.
 */
#include "canvas/canvas_tool.h"

#include <QMouseEvent>
#include <exception>

#include "canvas/drawing_widget.h"
#include "canvas/paint_helpers.h"
#include "gui/app_context.h"

namespace karvel {

bool CanvasTool::active() const {
  return canvas_.is_active(mode_);
}

AppContext& CanvasTool::app() const {
  return canvas_.app();
}

void CanvasTool::set_active(bool on) {
  canvas_.set_active(mode_, on);
  // The cursor is chosen from all rows' flags, so it is updated only after this row's flag is
  // written; the repaint then shows or drops the tool's overlay.
  canvas_._update_hardware_cursor_for_modes();
  canvas_.update();
}

void CanvasTool::stop() {
  set_active(false);
}

void CanvasTool::press(QMouseEvent&) {}

void CanvasTool::move_work(const QPoint&) {}

void CanvasTool::own_move(const QPoint&, bool, const std::function<void()>&) {}

void CanvasTool::overlay(const PaintContext&) {}

// ---------------------------------------------------------------- rows as functions

void HandlerTool::stop() {
  // A stop function replaces the default entirely, so the flag clearing, cursor update and repaint
  // run only if that function does them itself.
  if (handlers.stop)
    handlers.stop();
  else
    CanvasTool::stop();
}

void HandlerTool::press(QMouseEvent& event) {
  if (handlers.press) handlers.press(event);
}

void HandlerTool::enter_action() {
  if (handlers.enter_action) handlers.enter_action();
}

void HandlerTool::move_work(const QPoint& cursor) {
  if (handlers.move_work) handlers.move_work(cursor);
}

bool HandlerTool::move_repaints_whole() {
  // No function means true, the same whole-canvas repaint as CanvasTool's default.
  return !handlers.move_repaints_whole || handlers.move_repaints_whole();
}

// ---------------------------------------------------------------- point picking

void PointPickTool::press(QMouseEvent& event) {
  if (event.button() == Qt::RightButton) {
    show_menu(event.pos());
    return;
  }
  // Any other button falls through with no effect.
  if (event.button() != Qt::LeftButton) return;
  if (Point* p = point_at(event.pos())) on_pick(p);
}

Point* PointPickTool::point_at(const QPoint& pos) const {
  try {
    const auto nearest = canvas().find_nearest_point(QPointF(pos));
    return nearest ? nearest->point : nullptr;
  } catch (const std::exception&) {
    return nullptr;  // a failed search counts as no point
  }
}

std::optional<int> PointPickTool::popup(const std::vector<MenuEntry>& entries, const QPoint& pos,
                                        MenuStyle style) const {
  return app().prompts().popup_menu(&canvas(), entries, canvas().mapToGlobal(pos), style);
}

std::vector<MenuEntry> PointPickTool::undo_continue_exit_entries() const {
  const AppContext& a = app();
  // Undo is enabled only while picks_ holds at least one pick; the third entry is the separator.
  return {{a.tr(QStringLiteral("Отменить"), QStringLiteral("Undo"), QStringLiteral("撤銷")), !picks_.empty()},
          {a.tr(QStringLiteral("Продолжить"), QStringLiteral("Continue"), QStringLiteral("繼續"))},
          {QString(), true, true},
          {a.tr(QStringLiteral("Выйти"), QStringLiteral("Exit"), QStringLiteral("退出"))}};
}

QPolygonF PointPickTool::picks_on_screen(const PointTransform& t) const {
  return screen_polyline(picks_, t);
}

}  // namespace karvel
