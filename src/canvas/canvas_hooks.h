#pragma once
// How other subsystems draw on the canvas without touching its paint code.
// The paint runs a fixed sequence of steps; a subsystem that owns a step
// installs a function for it from its installer. A step without an
// installed function draws nothing. The canvas itself decides when a step
// runs (View toggles, reduced drawing while the view moves) and which
// failures are swallowed; the hook only draws.
#include <QPainter>
#include <QRectF>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "canvas/layer_cache.h"
#include "canvas/scene_state.h"
#include "canvas/state/canvas_types.h"
#include "contouring/contour_paths.h"
#include "core/area_kinds.h"
#include "core/draw_element.h"
#include "core/json_text.h"

namespace karvel {

class TriangleIndex;
class LocalEditJournal;
struct ContourCanvasState;

// What every layer of one paint shares.
struct PaintContext {
  QPainter& painter;
  const SceneState& state;
  bool dark = false;
  bool interacting = false;           // the view moves: reduced drawing
  double survey_scale = 1000.0;       // the survey scale number, 1000 when the text is no number
  std::optional<PointBounds> bounds;  // the survey points' box (point-bounds transform)
};

using LayerHook = std::function<void(const PaintContext&)>;

// Steps of the paint that other subsystems draw, in paint order. The canvas
// draws the background, grid, structural lines, TIN edges, points and
// overlays itself. The relief previews ask their tool for its picks.
enum class PaintStep : int {
  tool_previews,              // COGO, drawing and annotation previews (always)
  profile_preview,            // the profile's line choice (always; the hook asks its tool)
  surface_boundaries,         // surface boundaries (Boundary toggle)
  boundary_delete_highlight,  // boundaries picked for deletion (with survey points)
  cliff_preview,              // while cliff_mode
  rock_preview,               // while rock_mode
  rock_symbols,               // Symbols on, rocks exist, survey points exist (also while moving)
  slope_preview,              // while slope_mode
  elevation_contours,         // the contour layer (its own toggle test; nothing while moving)
  relief_fills,               // Symbols on, at rest
  closed_polyline_fills,      // at rest
  slope_fortified_preview,    // while slope_fort_mode, at rest, between the forest and grass symbols
  relief_lines,               // Symbols on, at rest
  draw_elements,              // drawing and annotation elements with their composite marks
  count
};

struct CanvasHooks {
  std::array<LayerHook, static_cast<int>(PaintStep::count)> layers;
  // Area symbols by kind (landslide, then the rest in the paint's order);
  // called only while Symbols is on, at rest and with the kind's list not empty.
  std::array<LayerHook, kAreaKindCount> area_symbols;
  // Outline previews of the area tools while their mode is on; the hook asks
  // the tool for its picks and draws nothing without them.
  std::array<LayerHook, kAreaKindCount> area_outline_previews;

  // The displayed (smoothed) contour paths. Without it the canvas draws the
  // stored polylines as they are.
  std::function<const std::vector<ContourPath>&()> contour_paths;
  // The drawing element nearest a screen position (the profile's line hover).
  std::function<const DrawElement*(const QPoint& screen)> find_nearest_draw_element;

  // The triangle index that local TIN edits keep, for the canvas's height
  // lookups (unset: they scan and build their own grid).
  std::function<const TriangleIndex*()> triangle_index;
  // A source for a height lookup that asks `triangle_index` at each query,
  // so that it may be installed after the lookup is made.
  std::function<const TriangleIndex*()> triangle_index_source() const {
    return [this]() -> const TriangleIndex* { return triangle_index ? triangle_index() : nullptr; };
  }

  // What the local TIN edits (their undos and redos) changed, so that the
  // TIN edges and their raster follow an edit instead of being rebuilt
  // (unset: they are rebuilt for every change).
  std::function<const LocalEditJournal*()> local_edits;
  // Where the displayed contour paths changed from contour revision `from`
  // to `to` (world boxes, x east, y north); none when that is not known
  // (the contour raster is then drawn afresh).
  std::function<std::optional<ChangedPlaces>(std::uint64_t from, std::uint64_t to)> contour_changes;
  // The world box of each displayed contour path, in the order of `contour_paths`.
  std::function<const std::vector<QRectF>&()> contour_path_boxes;

  // The structural line to draw highlighted over the others, if any.
  std::function<std::optional<std::size_t>()> highlighted_structural_line;

  // The contour code's state (its paths, rasters and height lookup), made by
  // its installer. The canvas only holds it: it drops those caches through
  // the two lists below.
  std::shared_ptr<ContourCanvasState> contour_state;

  // Run when the canvas drops all its caches (_invalidate_layer_caches), so a
  // subsystem drops its own too. A refresh does not run them: caches keyed by
  // the model revisions stay across it.
  std::vector<std::function<void()>> on_invalidate;
  // Run at every refresh (refresh_view, after each data change): a subsystem
  // drops what its keys do not show to be stale.
  std::vector<std::function<void()>> on_refresh;
  // Run at the start of every full paint (never inside a command), so that
  // work the next edits want starts early: the triangle index of a TIN that
  // changed as a whole is built on a worker meanwhile.
  std::function<void()> prepare_for_edits;

  LayerHook& layer(PaintStep step) { return layers[static_cast<int>(step)]; }
  LayerHook& area_symbol(AreaKind kind) { return area_symbols[static_cast<int>(kind)]; }
  LayerHook& area_outline_preview(AreaKind kind) { return area_outline_previews[static_cast<int>(kind)]; }
};

}  // namespace karvel
