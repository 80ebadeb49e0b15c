#pragma once
// The two fallback contourings of a TIN build, used only when the contour
// generator finds no line at all: plain marching triangles over the TIN's
// own vertices, and marching triangles over a 200 x 200 grid interpolated
// linearly from the TIN's vertex positions.
#include <array>
#include <cstddef>
#include <vector>

#include "core/records.h"

namespace karvel {

// Nodes of the fallback grid along each axis.
constexpr std::size_t kFallbackGridSize = 200;

// A surface given by numbered vertices and triangles of vertex numbers.
// Heights may be NaN (no surface there): triangles touching such a vertex
// are left out.
struct IndexedSurface {
  std::vector<Vec2> xy;
  std::vector<double> z;
  std::vector<std::array<int, 3>> triangles;
};

// One record per level in ascending order; a vertex counts as above a level
// when its height is greater. Lines run through the crossings of the surface
// edges and are joined where they share an edge; points that repeat are
// dropped and a line left with fewer than two points is left out.
std::vector<ElevationContour> contour_indexed_surface(const IndexedSurface& surface, const std::vector<double>& levels);

// The TIN as an indexed surface: every distinct Point object once, numbered
// in order of first appearance over the triangles' a, b, c.
IndexedSurface surface_of_triangles(const std::vector<TinTriangle>& triangles);

// The 200 x 200 grid from the lowest to the highest vertex east and north,
// heights interpolated linearly over the Delaunay triangulation of the
// distinct vertex positions (the first vertex at a position gives its
// height); nodes outside their convex hull get no height. Cells are split
// into two triangles. Empty without vertices. `zmin` and `zmax` receive the
// lowest and highest height of the distinct positions.
IndexedSurface gridded_surface_of_triangles(const std::vector<TinTriangle>& triangles, double& zmin, double& zmax);

// The lowest and highest height of the surface's vertices (NaN heights
// ignored); false when it has none.
bool height_range(const IndexedSurface& surface, double& zmin, double& zmax);

}  // namespace karvel
