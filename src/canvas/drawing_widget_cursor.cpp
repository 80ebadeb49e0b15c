// Cursors over the canvas and the coordinate read-out in the status bar.
#include <QPainter>
#include <QPixmap>

#include "canvas/drawing_widget.h"
#include "canvas/zoom_window_tool.h"
#include "gui/app_context.h"

namespace karvel {

namespace {
constexpr int kCursorPicturePx = 96;
constexpr int kCursorCentre = 48;
constexpr int kCursorArmPx = 32;
constexpr int kCursorSquarePx = 8;
const QColor kCursorGreen(0, 200, 0);
const QColor kSoftCrossDark(255, 255, 0);
}  // namespace

QCursor DrawingWidget::_build_hardware_cursor(bool with_arrow) {
  QPixmap picture(kCursorPicturePx, kCursorPicturePx);
  picture.fill(Qt::transparent);
  {
    QPainter p(&picture);
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setPen(QPen(kCursorGreen, 1));
    p.drawLine(kCursorCentre - kCursorArmPx, kCursorCentre, kCursorCentre + kCursorArmPx, kCursorCentre);
    p.drawLine(kCursorCentre, kCursorCentre - kCursorArmPx, kCursorCentre, kCursorCentre + kCursorArmPx);
    const int half = kCursorSquarePx / 2;
    p.drawRect(kCursorCentre - half, kCursorCentre - half, kCursorSquarePx, kCursorSquarePx);
    if (with_arrow) {
      // Shaft and wedge pointing up-left at the square: tip at centre + 5,
      // 20 px long at 45 degrees, 10 px wide.
      QPen shaft(kCursorGreen, 3);
      shaft.setCapStyle(Qt::RoundCap);
      p.setPen(shaft);
      p.drawLine(53, 53, 67, 67);
      p.setPen(Qt::NoPen);
      p.setBrush(kCursorGreen);
      const QPoint wedge[3] = {{53, 53}, {64, 70}, {70, 64}};
      p.drawPolygon(wedge, 3);
    }
  }
  return QCursor(picture, kCursorCentre, kCursorCentre);
}

void DrawingWidget::_update_hardware_cursor_for_modes() {
  if (_panning_cursor) return;  // the closed hand stays until the middle button is released
  try {
    bool wanted_arrow = zoom_window().band_active;
    if (!wanted_arrow) wanted_arrow = any_mode_active();
    if (wanted_arrow && !_cursor_cross_arrow.pixmap().isNull())
      setCursor(_cursor_cross_arrow);
    else if (!_cursor_cross.pixmap().isNull())
      setCursor(_cursor_cross);
    else
      setCursor(Qt::CrossCursor);
  } catch (...) {
    setCursor(Qt::CrossCursor);  // the plain cross serves when the drawn ones fail
  }
}

void DrawingWidget::_draw_cursor_fast(QPainter& painter) {
  const int x = mouse_position.x();
  const int y = mouse_position.y();
  const int s = cross_cursor_size;
  painter.save();
  painter.setPen(QPen(_cached_dark_theme ? kSoftCrossDark : kCursorGreen, 1));
  painter.setBrush(Qt::NoBrush);
  painter.drawLine(x - s, y, x + s, y);
  painter.drawLine(x, y - s, x, y + s);
  painter.drawRect(x - kCursorSquarePx / 2, y - kCursorSquarePx / 2, kCursorSquarePx, kCursorSquarePx);
  painter.restore();
}

void DrawingWidget::update_cursor_coordinates(const QPoint& mouse_pos) {
  if (_cursor_updating) return;
  const std::optional<NorthEast> world = screen_to_world_coordinates(mouse_pos);
  if (!world) return;
  try {
    app_.update_statusbar_coords(world->north, world->east);
  } catch (...) {
    // The read-out keeps its last value; the next move writes it again.
  }
}

}  // namespace karvel
