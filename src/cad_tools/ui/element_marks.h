#pragma once
// The composite marks among the drawing elements: floor-height triangles,
// slope-height discs and water-edge marks, each with its text. The element
// layer draws them into its picture after the elements, culled to the view,
// in the theme colour or red while picked for deletion.
#include <QColor>
#include <functional>
#include <optional>

#include "cad_tools/annotations.h"
#include "cad_tools/draw_elements.h"
#include "cad_tools/ui/element_render.h"
#include "canvas/canvas_hooks.h"

namespace karvel {

// A mark that fails to draw is skipped and the next one drawn. Water-edge
// marks need `water_layout`; without it they are left out.
void draw_element_marks(const PaintContext& ctx, const ElementScene& scene, const DrawElementSet& selected,
                        const QColor& fill, const WaterEdgeLayoutFn& water_layout);

}  // namespace karvel
