#pragma once
// The composite marks among the drawing elements: floor-height triangles,
// slope-height discs and water-edge marks, each with its text. The element
// layer draws them into its picture after the elements, culled to the view,
// in the theme colour or red while picked for deletion.
#include <QColor>
#include <QImage>
#include <QRectF>
#include <functional>
#include <optional>
#include <vector>

#include "cad_tools/annotations.h"
#include "cad_tools/draw_elements.h"
#include "cad_tools/ui/element_render.h"
#include "canvas/canvas_hooks.h"

namespace karvel {

// A mark that fails to draw is skipped and the next one drawn. Water-edge
// marks need `water_layout`; without it they are left out. The marks are
// culled to `within` (widget pixels; the whole widget when none), the band
// the picture is drawn for when it is drawn in bands; they end
// early once `stopped` says so.
void draw_element_marks(const PaintContext& ctx, const ElementScene& scene, const DrawElementSet& selected,
                        const QColor& fill, const WaterEdgeLayoutFn& water_layout,
                        const std::optional<QRectF>& within = std::nullopt, const std::function<bool()>& stopped = {});

// What the element layer keeps as its picture: the elements, then the
// composite marks over them.
struct ElementPicture {
  const ElementScene* scene = nullptr;
  bool dark = false;
  double survey_scale = 1000.0;
  const DrawElementSet* selected = nullptr;        // picked for deletion
  QColor fill;                                     // inside the water-edge rings
  WaterEdgeLayoutFn water_layout;                  // called off the GUI thread when drawn in bands
  std::vector<TextImages>* text_images = nullptr;  // one store per band, when given
  std::function<bool()> stopped;                   // a picture no longer wanted ends early
};

// Draws the picture of `state` into `image` (widget pixels at the image's
// pixel ratio) in `bands` bands at once (`draw_in_bands`), the same pixels
// whatever the count.
void draw_element_picture(QImage& image, bool antialiased, const SceneState& state, const ElementPicture& picture,
                          int bands);

}  // namespace karvel
