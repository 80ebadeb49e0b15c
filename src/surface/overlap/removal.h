#pragma once
// The removal: which triangles of the TIN the overlap regions take out.
#include <cstddef>
#include <functional>
#include <vector>

#include "surface/overlap/plane.h"
#include "surface/overlap/regions.h"

namespace karvel::overlap {

// The TIN by point numbers (positions in the point list).
struct TinByNumbers {
  std::vector<Vec2> coords;       // by point number
  std::vector<std::size_t> same;  // the first number at the same position; kNone where not finite
  std::vector<Triple> triangles;  // kNone for a corner that is no point of the list
  // The corners at their first numbers, when all three are finite points.
  bool usable(const Triple& t) const {
    for (std::size_t i : t)
      if (i == kNone || same[i] == kNone) return false;
    return true;
  }
  Triple same_corners(const Triple& t) const { return {same[t[0]], same[t[1]], same[t[2]]}; }
  Corners corners(const Triple& t) const { return {coords[t[0]], coords[t[1]], coords[t[2]]}; }
};

struct Removal {
  std::vector<std::size_t> owner;  // per triangle: the first region whose inside its inside meets
  std::vector<char> gone;          // per triangle: taken out
  std::vector<char> covering;      // per triangle: kept, over ground of one taken out
  std::vector<char> dropped;       // per triangle: taken out as bringing nothing (see MergedSides)
};

// After a merge: which triangles are the project's and which the file's,
// and which points the project had. A triangle of the file brings nothing
// when its corners are all the project's points and its inside lies on the
// project's ground (no outer side of the project's TIN passes through it):
// the project holds that ground on those points already.
struct MergedSides {
  std::size_t first_file_triangle = kNone;  // kNone: not a merge
  std::size_t first_file_point = 0;
  // The project's triangles the file repeats (by triangle, may be empty).
  std::vector<char> repeated;
};

// Every triangle whose inside meets a region's inside goes (a flat one:
// when a corner lies in the region), except one with a locked edge whose
// ends lie outside every region (`locked(a, b)` tells a locked edge by
// point numbers). Then no two kept triangles near the regions or within
// `reach` (where boundaries can overlap, see shared_boxes) may lie over
// each other (asked exactly, whatever the area): of such a pair the one a
// locked edge keeps stays, else both go. Kept triangles that still lie over a removed one are `covering`.
// After a merge (`sides`): a triangle of the file that brings nothing is
// `dropped` (its ground is the project's already); a triangle of the
// project the file repeats stays as a locked one does, wherever it lies (it
// is kept once, not taken out and made again); and one of the project's
// whose inside meets only the insides of the file's dropped triangles (one
// at least) stays: where the file brings nothing, the project's surface
// stays as it was. When the file brought no point at all (its points all
// come before `first_file_point`), no triangle of the project goes for a
// region: the file brings at most ground beyond the project's.
Removal choose_removed(const TinByNumbers& tin, const std::vector<RegionShape>& regions,
                       const std::function<bool(std::size_t, std::size_t)>& locked, const MergedSides& sides = {},
                       const std::vector<Box>& reach = {});

// Whether the point lies in or on any region.
bool in_any_region(const std::vector<RegionShape>& regions, const Vec2& p);

}  // namespace karvel::overlap
