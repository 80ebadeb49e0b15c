#include "cad_tools/ui/cad_tools_canvas.h"

#include "canvas/drawing_widget.h"

namespace karvel {

void install_cad_tools_canvas(DrawingWidget& canvas) {
  (void)canvas;
}

}  // namespace karvel
