#pragma once
// The area symbols on the canvas. Fourteen kinds are built once per change
// of the area lists or the survey scale (symbols/area_patterns.h) and kept
// in the canvas's per-kind slot `_layer_caches.areas[kind]`; they are
// painted under the scene transform with cosmetic pens, so a pan or zoom
// costs no geometry work. Gravel, boulders and talus are laid out in screen
// space through the point-bounds transform at every full paint.
#include <QRectF>
#include <QString>
#include <vector>

#include "core/area_kinds.h"
#include "symbols/area_patterns.h"

namespace karvel {

class DrawingWidget;
class AppContext;
struct SceneState;

// The payload of a kind's cache slot: one entry per area of at least three
// outline points, in list order, with the world box that holds its outline
// and pattern (for culling).
struct AreaSymbolCache {
  std::vector<SymbolGeometry> areas;
  std::vector<QRectF> boxes;
};

// The kind's cached patterns, rebuilt when the area lists' revision, the
// kind's list length or the survey-scale text changed. An empty list drops
// the slot; a landslide asked for during the cursor-only repaint gets
// nothing and leaves the slot alone. A failing build leaves the slot empty
// and throws on to the paint, which skips the kind.
const AreaSymbolCache& area_symbol_cache(DrawingWidget& canvas, AreaKind kind);

// Fills `canvas.hooks.area_symbol(kind)` for all seventeen kinds.
void install_area_symbol_drawing(DrawingWidget& canvas);

// The circle radius as drawn in this view (ensure_min_radius).
double drawn_radius(double radius, const SceneState& state);

// A dash or gap of `metres` on the ground at `pixels_per_metre`, in pixels:
// never below one pixel, so that a zoomed-out view does not cut an edge
// into millions of invisible pieces.
double ground_dash_px(double metres, double pixels_per_metre);

// "The scale is too small for the pattern" in the window's language.
QString too_dense_message(const AppContext& app);

}  // namespace karvel
