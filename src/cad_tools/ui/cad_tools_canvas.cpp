/*
 * Builds every CAD tool on a canvas, one object per tool mode, and hooks the tool-preview paint
 * layer to draw their previews. The create-point tool and all six COGO tools share one
 * NewPointServices, so naming and height lookup come from one object. Its heights read the
 * canvas's triangle index source.
 */
#include "cad_tools/ui/cad_tools_canvas.h"

#include <memory>

#include "cad_tools/ui/annotation_tools.h"
#include "cad_tools/ui/cogo_tools.h"
#include "cad_tools/ui/drawing_previews.h"
#include "cad_tools/ui/drawing_tools.h"
#include "cad_tools/ui/element_canvas.h"
#include "cad_tools/ui/element_delete_tool.h"
#include "cad_tools/ui/point_tools.h"
#include "cad_tools/ui/text_tool.h"
#include "canvas/drawing_widget.h"
#include "gui/app_context.h"

namespace karvel {

void install_cad_tools_canvas(DrawingWidget& canvas) {
  // One namer and one height lookup for every tool that makes points.
  const auto services = std::make_shared<NewPointServices>(canvas.app().model());
  services->heights.use_index(canvas.hooks.triangle_index_source());

  canvas.set_tool(std::make_unique<CreatePointTool>(canvas, services));
  canvas.set_tool(std::make_unique<EditHeightTool>(canvas));
  canvas.set_tool(std::make_unique<DeletePointTool>(canvas));
  canvas.set_tool(std::make_unique<DeleteRectTool>(canvas));
  // Each CogoTool registers under the mode its kind maps to through mode_of, so the six kinds
  // never overwrite one another.
  for (CogoKind kind : {CogoKind::fourth_point, CogoKind::perpendicular, CogoKind::polar, CogoKind::prolongation,
                        CogoKind::linear_intersection, CogoKind::line_intersection})
    canvas.set_tool(std::make_unique<CogoTool>(canvas, kind, services));

  install_element_canvas(canvas);
  canvas.set_tool(std::make_unique<ElementDeleteTool>(canvas));
  install_drawing_tools(canvas);
  install_annotation_tools(canvas);
  canvas.set_tool(std::make_unique<TextTool>(canvas));
  // The layer lambda keeps a reference to the canvas and redraws every preview at each paint.
  canvas.hooks.layer(PaintStep::tool_previews) = [&canvas](const PaintContext& ctx) {
    draw_drawing_previews(canvas, ctx);
  };
}

}  // namespace karvel
