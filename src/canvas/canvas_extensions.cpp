// One line per subsystem that plugs into the canvas. Keep the canvas's own
// installer first: a subsystem's installer may replace its defaults.
#include "canvas/canvas_extensions.h"

#include "canvas/drawing_widget.h"
#include "contouring/ui/contour_canvas.h"
#include "surface/ui/surface_canvas.h"

namespace karvel {

void install_canvas_extensions(DrawingWidget& canvas) {
  install_canvas_view_modes(canvas);
  install_surface_canvas(canvas);
  install_contour_canvas(canvas);
}

}  // namespace karvel
