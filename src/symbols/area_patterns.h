#pragma once
// The patterns that fill area symbols, as primitives in world coordinates
// (metres, x east, y north). Pattern sizes are metres on the ground at
// 1:1000 times k, the plan's scale factor (PlanModel::scale_factor), so a
// pattern keeps its size on paper. Every builder is a function of outline
// and k alone (the reed builder also takes the tuft read from its file), so
// that the canvas cache and the writers lay out the same primitives.
#include <array>
#include <optional>
#include <vector>

#include "core/area_kinds.h"
#include "core/records.h"
#include "symbols/grid_walker.h"
#include "symbols/pattern_files.h"

namespace karvel {

struct PatternSegment {
  Vec2 a;
  Vec2 b;
};

struct PatternCircle {
  double x = 0.0;
  double y = 0.0;
  double radius = 0.0;
  bool filled = false;  // bush dots; lawn circles and bush centres are open
};

// The pattern of one area. `contour` is the picked outline; which of the
// other fields a kind fills is listed at `build_area_pattern`.
struct SymbolGeometry {
  Polyline contour;
  std::vector<Vec2> trees;
  double tree_radius = 0.0;
  std::vector<PatternSegment> strokes;
  std::vector<PatternSegment> lines;
  // Reed: the tuft's three blades about its node (turned and scaled), and
  // the nodes that carry a tuft; each blade placed at each node is one
  // filled polygon (reed_polygon).
  std::array<Polyline, 3> reed_blades;
  std::vector<Vec2> reed_tufts;
  std::vector<PatternCircle> circles;
  std::vector<std::array<Vec2, 3>> triangles;
  Polyline smooth_contour;  // closed: the last point equals the first
  // The grid would hold more than kMaxGridNodes nodes (a tiny scale over a
  // large area): the pattern is left empty and the area shows its outline.
  bool too_dense = false;
};

// Whether the kind's pattern is built once and cached (fourteen kinds);
// gravel, boulders and talus are laid out while they are drawn.
bool has_pattern_builder(AreaKind kind);

// The grid of a grid-walked kind at 1:1000 (k = 1); nothing for stone,
// landslide and the three drawn kinds.
std::optional<GridSteps> pattern_grid(AreaKind kind);

// The pattern of `kind` over `outline` at scale factor k, `contour` left
// empty. Fields filled:
//   forest, forest_regrowth, garden: trees, tree_radius
//   sparse_forest: trees, tree_radius, strokes
//   windfall, clearcut: lines
//   grass, tall_grass, bog: strokes
//   reed: reed_blades, reed_tufts (none without `reed`)
//   bush: circles (filled flags set), lawn: strokes, circles
//   stone: triangles; landslide: smooth_contour
// An outline without vertices gives empty lists. Kinds without a builder
// give an empty geometry.
SymbolGeometry build_area_pattern(AreaKind kind, const Polyline& outline, double k,
                                  const std::optional<ReedTuft>& reed = std::nullopt);

// The stone tile: twelve triangles per tile of 16.5k x 8.9k, mirrored
// east-west in odd columns, each kept when its centroid lies inside.
SymbolGeometry build_stone_geometry(const Polyline& outline, double k);

// The stone tile's grid at k: columns from two tile widths west of the box
// to two east of it, nodes from two tile heights south to two north, odd
// columns lifted by half a tile.
GridSteps stone_grid(double k);
constexpr std::size_t kStoneTileTriangles = 12;
using StoneTile = std::array<std::array<Vec2, 3>, kStoneTileTriangles>;
// The tile's triangles at the node (x, y), in tile order; `mirrored` (odd
// columns) flips the tile east-west within its width.
StoneTile stone_tile(double x, double y, bool mirrored, double k);

// How the reed tufts are laid out. By default the file's three blades are
// turned a quarter counter-clockwise about the tuft's centre and scaled by
// k, on the reed grid; `as_in_file` only centres them on the node, and
// `grid` (at 1:1000, scaled by k) replaces the reed grid.
struct ReedLayout {
  bool as_in_file = false;
  std::optional<GridSteps> grid;
};

// Reed tufts at the grid's inside nodes, laid out as `layout` says.
SymbolGeometry build_reed_geometry(const Polyline& outline, double k, const std::optional<ReedTuft>& reed,
                                   const ReedLayout& layout = {});

// Blade `blade` of the tuft at `tuft` of a reed pattern, in place.
Polyline reed_polygon(const SymbolGeometry& g, std::size_t tuft, std::size_t blade);

// The smoothed landslide outline: one cubic Bezier of `samples` steps per
// side (tension 0.5, one-sided tangents at the ends), then closed. The
// closing side gets a span of its own only with `closing_span` and when the
// last point lies 0.001 m or more from the first (its tangents from the
// neighbours across the seam); otherwise the path is closed by a straight
// segment. Fewer than three points come back unchanged.
Polyline smooth_landslide_outline(const Polyline& outline, int samples = 8, bool closing_span = false);

// A circle's radius as drawn: the radius itself, or one pixel in metres when
// it would map to less than one pixel at `pixels_per_metre`; 0 for a radius
// that is not above 0 or a view that is not valid (the circle is skipped).
double ensure_min_radius(double radius, double pixels_per_metre, bool valid_view);

// A grid of `column_step` by `row_step` reaching `margin` steps beyond the
// box on every side, odd columns lifted by half a row.
GridSteps grown_grid(double column_step, double row_step, double margin);
// The stone tile at 1:1000, metres.
constexpr double kStoneTileWidth = 16.5;
constexpr double kStoneTileHeight = 8.9;
// The gravel and boulder grids at scale factor k (laid out while drawing).
GridSteps gravel_grid(double k);
GridSteps boulder_grid(double k);
// The gravel triangle about its node, unturned (apex north), at k.
std::array<Vec2, 3> gravel_triangle(double k);
// Turn of the n-th used node, degrees (negative: clockwise on the map).
constexpr double kGravelTurnDeg = -25.0;
constexpr double kBoulderTurnDeg = -42.0;
// The boulder outline from its file, centred on the middle of its own box
// and scaled by k.
Polyline centred_boulder(const Polyline& pattern, double k);
// `shape` turned by `degrees` about the origin and moved to `at`.
Polyline place_turned(const Polyline& shape, double degrees, Vec2 at);

}  // namespace karvel
