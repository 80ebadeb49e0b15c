// Pan and zoom: the view triple (zoom factor and offsets) and the zoom window.
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>
#include <cmath>

#include "canvas/drawing_widget.h"
#include "canvas/view_commands.h"
#include "canvas/zoom_window_tool.h"
#include "gui/app_context.h"

namespace karvel {

namespace {
// Wheel steps multiply the factor by 1.5 or 0.67. The result is then held to 0.0001..10000, which
// is inside safe_zoom's range, so the wheel range is the one that decides.
constexpr double kWheelZoomIn = 1.5;
constexpr double kWheelZoomOut = 0.67;
constexpr double kWheelZoomMax = 10000.0;
constexpr double kWheelZoomMin = 0.0001;
// Button steps are exact inverses, so one step in and one out give back the old factor up to
// rounding.
constexpr double kStepZoomIn = 1.2;
constexpr double kStepZoomOut = 1.0 / 1.2;
// Whatever the steps, the zoom factor stays finite, positive and within this range.
constexpr double kZoomFactorMin = 1e-6;
constexpr double kZoomFactorMax = 1e6;
// Used only for a rectangle zoom without point bounds: the rectangle is fitted 10% larger than
// itself.
constexpr double kRectMarginFactor = 1.1;

// A zoom factor kept finite and inside the safe range; a step that would
// leave it gives the old value.
double safe_zoom(double proposed, double old) {
  // NaN, infinity, zero and negatives keep the old factor, and the rest is clamped: proposed 3e6
  // gives 1e6, and proposed 0 with old 2 gives 2.
  if (!std::isfinite(proposed) || proposed <= 0.0) return old;
  return std::min(kZoomFactorMax, std::max(kZoomFactorMin, proposed));
}
}  // namespace

void DrawingWidget::_pan_by(double dx, double dy) {
  // A zero move returns before _begin_interaction, so it starts no interaction.
  if (dx == 0.0 && dy == 0.0) return;
  offset_x += dx;
  offset_y -= dy;  // screen y grows downward, offset_y upward
  _begin_interaction();
}

void DrawingWidget::wheelEvent(QWheelEvent* event) {
  // Only the sign of the vertical delta counts: any positive value is one step in, and zero or
  // negative is one step out, however far the wheel turned.
  const int direction = event->angleDelta().y() > 0 ? 1 : -1;
  zoom_at_point(direction, event->position().toPoint());
  // Needed here too: zoom_at_point returns before its own call when the cursor has no world point
  // or there are no point bounds.
  _begin_interaction();
  update();
  try {
    for (const auto& t : tools_)
      if (t) t->view_changed();
  } catch (...) {
    // The band and the rectangle keep their screen corners until the next move.
  }
  event->accept();
}

void DrawingWidget::zoom_at_point(int direction, const QPoint& pos) {
  // Keeps the world point under the cursor at the cursor. Screen x is offset_x + padding + (east -
  // min_east) * s, and height minus screen y is offset_y + padding + (north - min_north) * s.
  // Solving both at the new scale gives the offsets below: with s = 3, east - min_east = 40 and
  // the cursor at x 300, offset_x becomes 300 - padding - 120.
  const std::optional<NorthEast> world = screen_to_world_coordinates(pos);
  if (!world) return;
  const std::optional<PointBounds> b = _get_points_bounds();
  if (!b) return;
  const double base = PointTransform::base_scale(*b, width(), height());
  const double old_zoom = zoom_factor;
  const double old_x = offset_x;
  const double old_y = offset_y;
  const double step = direction > 0 ? kWheelZoomIn : kWheelZoomOut;
  zoom_factor = safe_zoom(std::min(kWheelZoomMax, std::max(kWheelZoomMin, zoom_factor * step)), old_zoom);
  const double s = base * zoom_factor;
  offset_x = pos.x() - (kScenePaddingPx + (world->east - b->min_east) * s);
  offset_y = height() - pos.y() - (kScenePaddingPx + (world->north - b->min_north) * s);
  _begin_interaction();
  app_.execute_command(std::make_unique<ZoomCommand>(this, old_zoom, old_x, old_y, zoom_factor, offset_x, offset_y));
  update();
}

void DrawingWidget::mouseDoubleClickEvent(QMouseEvent* event) {
  if (event->button() == Qt::MiddleButton) fit_to_content();
  QWidget::mouseDoubleClickEvent(event);  // delivers the second press to the press dispatch
}

// Sets zoom 1 and puts the centre of the point bounds at the widget centre, recording no command.
// With width 800, east 0..100 and base 4, offset_x is 400 - padding - 200. Without bounds the
// offsets go back to zero.
void DrawingWidget::fit_to_content() {
  const std::optional<PointBounds> b = _get_points_bounds();
  zoom_factor = 1.0;
  if (!b) {
    offset_x = 0.0;
    offset_y = 0.0;
    update();
    return;
  }
  const double base = PointTransform::base_scale(*b, width(), height());
  const double center_east = (b->min_east + b->max_east) / 2.0;
  const double center_north = (b->min_north + b->max_north) / 2.0;
  offset_x = width() / 2.0 - (kScenePaddingPx + (center_east - b->min_east) * base);
  // height() - height()/2 is the widget centre measured from the bottom, as offset_y is.
  offset_y = height() - height() / 2.0 - (kScenePaddingPx + (center_north - b->min_north) * base);
  update();
}

namespace {
// When safe_zoom refuses the step or clamps to the same value, nothing changes and no command is
// recorded, so at 1e6 a further step in only repaints.
void step_zoom(DrawingWidget& w, double factor) {
  const double cx = w.width() / 2.0;
  const double cy = w.height() / 2.0;
  const double old_zoom = w.zoom_factor;
  const double old_x = w.offset_x;
  const double old_y = w.offset_y;
  w.zoom_factor = safe_zoom(w.zoom_factor * factor, old_zoom);
  if (w.zoom_factor != old_zoom) {
    // Keep the world point under the widget's centre where it is.
    const double r = w.zoom_factor / old_zoom;
    w.offset_x = (cx - kScenePaddingPx) - (cx - kScenePaddingPx - w.offset_x) * r;
    // The x form works for y with cy, because offset_y counts from the bottom and the centre's
    // height from the bottom equals cy.
    w.offset_y = (cy - kScenePaddingPx) - (cy - kScenePaddingPx - w.offset_y) * r;
    w.app().add_command(
        std::make_unique<ZoomCommand>(&w, old_zoom, old_x, old_y, w.zoom_factor, w.offset_x, w.offset_y));
  }
  w.update();
}
}  // namespace

void DrawingWidget::zoom_in_view() {
  step_zoom(*this, kStepZoomIn);
}
void DrawingWidget::zoom_out_view() {
  step_zoom(*this, kStepZoomOut);
}

// Start, cancel and complete all go through this lookup, so the zoom-window tool has to be
// installed before any of them.
ZoomWindowTool& DrawingWidget::zoom_window() const {
  return *tool_as<ZoomWindowTool>(ToolMode::zoom_window_mode);
}

void DrawingWidget::start_zoom_window() {
  zoom_window().start();
}

void DrawingWidget::cancel_zoom_window() {
  zoom_window().cancel();
}

void DrawingWidget::complete_zoom_window() {
  zoom_window().complete();
}

void DrawingWidget::zoom_to_screen_rect(const QRect& rect) {
  const double old_zoom = zoom_factor;
  const double old_x = offset_x;
  const double old_y = offset_y;
  try {
    const double W = width();
    const double H = height();
    const double x = rect.x(), y = rect.y(), w = rect.width(), h = rect.height();
    if (const std::optional<PointBounds> b = _get_points_bounds()) {
      const double base = PointTransform::base_scale(*b, width(), height());
      const double s0 = base * zoom_factor;
      const double west = (x - offset_x - kScenePaddingPx) / s0 + b->min_east;
      const double east = (x + w - offset_x - kScenePaddingPx) / s0 + b->min_east;
      const double top = (H - y - offset_y - kScenePaddingPx) / s0 + b->min_north;
      const double bottom = (H - (y + h) - offset_y - kScenePaddingPx) / s0 + b->min_north;
      // A world extent under 1 unit counts as 1, so a click without a drag still gives a finite
      // factor.
      const double world_w = std::max(std::abs(east - west), 1.0);
      const double world_h = std::max(std::abs(top - bottom), 1.0);
      // Fits the box inside the widget less the padding on each side, with the tighter axis
      // deciding. A world box of 50 by 10 in 500 by 400 px gives min(10, 40) = 10 px per unit, and
      // with base 2 a zoom factor of 5.
      const double new_base = std::min((W - 2 * kScenePaddingPx) / world_w, (H - 2 * kScenePaddingPx) / world_h);
      zoom_factor = safe_zoom(new_base / base, old_zoom);
      const double center_east = (west + east) / 2.0;
      const double center_north = (top + bottom) / 2.0;
      const double s = base * zoom_factor;
      offset_x = W / 2.0 - kScenePaddingPx - (center_east - b->min_east) * s;
      offset_y = H - H / 2.0 - kScenePaddingPx - (center_north - b->min_north) * s;
    } else {
      // An empty rectangle returns before any change, so nothing is recorded or repainted.
      if (w <= 0 || h <= 0) return;
      const double qx = x + w / 2.0;
      const double qy = y + h / 2.0;
      // For an 800 by 600 widget and a 200 by 100 rectangle this is min(800/220, 600/110), about
      // 3.64.
      const double f0 = std::min(W / (w * kRectMarginFactor), H / (h * kRectMarginFactor));
      zoom_factor = safe_zoom(zoom_factor * f0, old_zoom);
      const double f = zoom_factor / old_zoom;
      // Moves the rectangle centre to the widget centre at the new factor; the y line uses H - qy
      // because offset_y counts from the bottom.
      offset_x = (W / 2.0 - kScenePaddingPx) - (qx - kScenePaddingPx - offset_x) * f;
      offset_y = (H / 2.0 - kScenePaddingPx) - (H - qy - kScenePaddingPx - offset_y) * f;
    }
    app_.add_command(std::make_unique<ZoomCommand>(this, old_zoom, old_x, old_y, zoom_factor, offset_x, offset_y));
    record_zoom_window_command(*this, false);
    update();
  } catch (...) {
    // The view keeps what was set before the failure.
  }
}

}  // namespace karvel
