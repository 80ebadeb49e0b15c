// Input over the tool modes: the press dispatch, the mode reset, the keys,
// mouse moves and releases, entering and leaving the canvas. Everything
// mode-specific comes from the mode table and the rows' tools.
#include <QKeyEvent>
#include <QMouseEvent>
#include <algorithm>
#include <cmath>

#include "canvas/drawing_widget.h"
#include "canvas/view_commands.h"
#include "canvas/zoom_window_tool.h"
#include "gui/app_context.h"
#include "gui/failure_guard.h"

namespace karvel {

namespace {
constexpr int kPressFastPathMs = 220;

// Rows of the move handler's listed entries, in their order.
const std::vector<const ModeSpec*>& listed_move_rows() {
  static const std::vector<const ModeSpec*> rows = [] {
    std::vector<const ModeSpec*> out;
    for (const ModeSpec& row : mode_table())
      if (row.move == MoveEntry::listed) out.push_back(&row);
    std::sort(out.begin(), out.end(),
              [](const ModeSpec* a, const ModeSpec* b) { return a->move_order < b->move_order; });
    return out;
  }();
  return rows;
}

const std::vector<const ModeSpec*>& enter_rows() {
  static const std::vector<const ModeSpec*> rows = [] {
    std::vector<const ModeSpec*> out;
    for (const ModeSpec& row : mode_table())
      if (row.enter_order > 0) out.push_back(&row);
    std::sort(out.begin(), out.end(),
              [](const ModeSpec* a, const ModeSpec* b) { return a->enter_order < b->enter_order; });
    return out;
  }();
  return rows;
}
}  // namespace

void DrawingWidget::start_pan(const QPoint& pos) {
  dragging = true;
  last_mouse_pos = pos;
  pan_start_offset_x = offset_x;
  pan_start_offset_y = offset_y;
}

void DrawingWidget::mousePressEvent(QMouseEvent* event) {
  const QPoint pos = event->pos();
  const Qt::MouseButton button = event->button();
  if (button == Qt::MiddleButton) {
    _panning_cursor = true;
    setCursor(Qt::ClosedHandCursor);
  }
  try {
    _enter_fast_path(kPressFastPathMs);
  } catch (...) {
    // A missed burst repaint only makes this press's feedback slower.
  }
  event->accept();
  mouse_position = pos;
  for (const ModeSpec& row : mode_table()) {
    if (!is_active(row.mode)) continue;
    if (button == Qt::MiddleButton) {
      start_pan(pos);
    } else if (button == Qt::LeftButton || button == Qt::RightButton) {
      if (CanvasTool* t = tool(row.mode)) guarded([&] { t->press(*event); }, app_.prompts());
    }
    return;  // the first active mode owns the press, whatever it did with it
  }
  if (button == Qt::MiddleButton)
    start_pan(pos);
  else if (button == Qt::RightButton)
    show_context_menu(pos);
}

void DrawingWidget::show_context_menu(const QPoint& position) {
  if (context_menu) context_menu(position);
}

void DrawingWidget::_deactivate_all_modes() {
  for (const ModeSpec* row : modes_in_reset_order())
    if (is_active(row->mode)) stop_mode(row->mode);
}

void DrawingWidget::stop_every_mode() {
  for (const ModeSpec& row : mode_table())
    if (is_active(row.mode)) stop_mode(row.mode);
}

void DrawingWidget::keyPressEvent(QKeyEvent* event) {
  const int key = event->key();
  if (key == Qt::Key_Return || key == Qt::Key_Enter) {
    for (const ModeSpec* row : enter_rows()) {
      if (!is_active(row->mode)) continue;
      // The first active mode of the list decides alone.
      CanvasTool* t = tool(row->mode);
      if (t && t->enter_ready()) {
        guarded([&] { t->enter_action(); }, app_.prompts());
        return;
      }
      break;
    }
  } else if (key == Qt::Key_Escape) {
    for (const ModeSpec& row : mode_table())
      if (row.escape_stops && is_active(row.mode)) {
        stop_mode(row.mode);
        break;
      }
  }
  QWidget::keyPressEvent(event);
}

void DrawingWidget::mouseMoveEvent(QMouseEvent* event) {
  dispatch_move(*event);
  QWidget::mouseMoveEvent(event);
}

void DrawingWidget::dispatch_move(QMouseEvent& event) {
  const QPoint cursor = event.pos();
  const bool pan_drag = dragging && (event.buttons() & Qt::MiddleButton);
  auto pan_step = [&](bool repaint) {
    const QPoint delta = cursor - last_mouse_pos;
    _pan_by(delta.x(), delta.y());
    last_mouse_pos = cursor;
    if (repaint) update();
  };

  // The delete rectangle goes first: its free corner follows the cursor, and
  // during a pan its first corner stays on its place on the plan.
  if (is_active(ToolMode::delete_rect_mode)) {
    mouse_position = cursor;
    if (CanvasTool* t = tool(ToolMode::delete_rect_mode)) t->own_move(cursor, pan_drag, [&] { pan_step(false); });
    update();
    return;
  }

  const ModeSpec* listed = nullptr;
  for (const ModeSpec* row : listed_move_rows())
    if (is_active(row->mode)) {
      listed = row;
      break;
    }
  if (listed) {
    if (pan_drag) {
      pan_step(true);
    } else {
      const QPoint previous = mouse_position;
      mouse_position = cursor;
      update_cursor_coordinates(cursor);
      CanvasTool* t = tool(listed->mode);
      if (t) t->move_work(cursor);
      if (!t || t->move_repaints_whole())
        update();
      else
        _update_cursor_area(previous, cursor);
    }
  } else if (is_active(ToolMode::zoom_window_mode)) {
    mouse_position = cursor;
    if (CanvasTool* t = tool(ToolMode::zoom_window_mode)) t->own_move(cursor, pan_drag, [&] { pan_step(false); });
    update();
    return;
  } else if (pan_drag) {
    pan_step(true);
  } else if (is_active(ToolMode::landslide_contour_mode)) {
    mouse_position = cursor;
    update_cursor_coordinates(cursor);
    update();
  }

  // The common tail.
  // The smoothing tool's preview (the tool knows whether it has picks to follow).
  if (is_active(ToolMode::smooth_contour_segment_mode) && !pan_drag) {
    if (CanvasTool* t = tool(ToolMode::smooth_contour_segment_mode)) t->move_work(cursor);
  }
  mouse_position = cursor;
  update_cursor_coordinates(cursor);
  if (!dragging) update();
  try {
    _update_hardware_cursor_for_modes();
  } catch (...) {
    // The cursor keeps its form until the next move.
  }
}

void DrawingWidget::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::MiddleButton) {
    QWidget::mouseReleaseEvent(event);
    return;
  }
  if (dragging && (offset_x != pan_start_offset_x || offset_y != pan_start_offset_y))
    app_.execute_command(
        std::make_unique<PanCommand>(this, pan_start_offset_x, pan_start_offset_y, offset_x, offset_y));
  dragging = false;
  _panning_cursor = false;
  _update_hardware_cursor_for_modes();
  event->accept();
}

void DrawingWidget::enterEvent(QEvent* event) {
  try {
    _update_hardware_cursor_for_modes();
  } catch (...) {
    // The cursor keeps its form until the next move.
  }
  QWidget::enterEvent(event);
}

void DrawingWidget::leaveEvent(QEvent* event) {
  try {
    setCursor(Qt::ArrowCursor);
  } catch (...) {
    // Outside the canvas the cursor is the window's business.
  }
  QWidget::leaveEvent(event);
}

// ---------------------------------------------------------------- the canvas's own rules

void install_canvas_view_modes(DrawingWidget& w) {
  // The zoom window, a view tool of the canvas itself.
  w.set_tool(std::make_unique<ZoomWindowTool>(w));
}

}  // namespace karvel
