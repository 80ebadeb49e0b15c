/*
 * Runs the zoom-window tool. The first left press fixes one corner of a screen band and its world
 * point, moves stretch the other corner, and the second press finishes the zoom. A right press,
 * stop or completion all go through cancel, which clears the band and the tool state. The band is
 * kept in screen pixels for drawing and in world coordinates, so its corners are reprojected when
 * the view pans or changes. A finished zoom is recorded as the last command, so Repeat can start
 * the tool again.
 */
#include "canvas/zoom_window_tool.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPointer>

#include "canvas/drawing_widget.h"
#include "gui/app_context.h"

namespace karvel {

namespace {
constexpr int kZoomWindowMinPx = 10;
}  // namespace

void record_zoom_window_command(DrawingWidget& canvas, bool supports_redo) {
  // A QPointer is captured instead of the reference, so a Repeat after the widget is gone does
  // nothing.
  QPointer<DrawingWidget> target(&canvas);
  canvas.app().set_last_command(
      QStringLiteral("map.zoom_window"),
      [target] {
        if (target) target->start_zoom_window();
      },
      supports_redo);
}

ZoomWindowTool::ZoomWindowTool(DrawingWidget& canvas) : CanvasTool(canvas, ToolMode::zoom_window_mode) {}

void ZoomWindowTool::start() {
  canvas().prepare_mode_start(mode());
  canvas().set_active(mode(), true);
  band_active = false;
  first_click = false;
  canvas()._update_hardware_cursor_for_modes();
  app().show_status(QStringLiteral("Выберите первый угол прямоугольника"));
}

void ZoomWindowTool::cancel() {
  canvas().set_active(mode(), false);
  band_active = false;
  first_click = false;
  world_start.reset();
  world_end.reset();
  canvas()._update_hardware_cursor_for_modes();
  canvas().update();
  app().show_status(QString());
}

void ZoomWindowTool::complete() {
  if (!band_active) return;
  try {
    const QRect rect = QRect(band_start, band_end).normalized();
    // A band under 10 px on either side, for example 40 by 6, gives no zoom and records nothing,
    // yet the tool still ends.
    if (rect.width() >= kZoomWindowMinPx && rect.height() >= kZoomWindowMinPx) {
      canvas().zoom_to_screen_rect(rect);
      record_zoom_window_command(canvas(), true);
    }
  } catch (...) {
    // The view keeps what the zoom had set; the tool still ends below.
  }
  cancel();
}

void ZoomWindowTool::press(QMouseEvent& e) {
  if (e.button() == Qt::RightButton) {
    cancel();
    return;
  }
  if (!first_click) {
    band_start = e.pos();
    band_end = e.pos();
    band_active = true;
    first_click = true;
    // The world point is stored only when the conversion succeeds; otherwise world_start stays
    // unset and a pan leaves that corner where it is on screen.
    if (auto world = canvas().screen_to_world_coordinates(e.pos())) world_start = world;
    app().show_status(QStringLiteral("Выберите второй угол прямоугольника"));
    canvas().update();
    return;
  }
  band_end = e.pos();
  if (auto world = canvas().screen_to_world_coordinates(e.pos())) world_end = world;
  complete();
}

void ZoomWindowTool::own_move(const QPoint& cursor, bool pan_drag, const std::function<void()>& pan) {
  if (!band_active) return;
  // During a pan drag the cursor does not move the free corner; both corners are reprojected from
  // their world points after the view has moved.
  if (pan_drag) {
    pan();
    // The whole band stays on its place on the plan.
    if (world_start)
      if (auto s = canvas().world_to_screen_coordinates(world_start)) band_start = *s;
    if (world_end)
      if (auto e = canvas().world_to_screen_coordinates(world_end)) band_end = *e;
  } else {
    band_end = cursor;
    if (auto world = canvas().screen_to_world_coordinates(cursor)) world_end = world;
  }
}

void ZoomWindowTool::view_changed() {
  if (!active() || !band_active) return;
  if (auto s = canvas().world_to_screen_coordinates(world_start)) band_start = *s;
  if (auto e = canvas().world_to_screen_coordinates(world_end)) band_end = *e;
}

void ZoomWindowTool::overlay(const PaintContext& ctx) {
  if (!band_active) return;
  QPainter& painter = ctx.painter;
  painter.save();
  QPen pen(QColor(255, 0, 0), 2);
  pen.setStyle(Qt::DashLine);
  painter.setPen(pen);
  painter.setBrush(Qt::NoBrush);
  painter.drawRect(QRect(band_start, band_end).normalized());
  painter.restore();
}

}  // namespace karvel
