#include "cad_tools/ui/cad_tools_canvas.h"

#include <memory>

#include "cad_tools/ui/drawing_previews.h"
#include "cad_tools/ui/drawing_tools.h"
#include "cad_tools/ui/element_canvas.h"
#include "cad_tools/ui/element_delete_tool.h"
#include "canvas/drawing_widget.h"

namespace karvel {

void install_cad_tools_canvas(DrawingWidget& canvas) {
  install_element_canvas(canvas);
  canvas.set_tool(std::make_unique<ElementDeleteTool>(canvas));
  install_drawing_tools(canvas);
  canvas.hooks.layer(PaintStep::tool_previews) = [&canvas](const PaintContext& ctx) {
    draw_drawing_previews(canvas, ctx);
  };
}

}  // namespace karvel
