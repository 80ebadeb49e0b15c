#pragma once
// The refill: the ground the removed triangles covered that no kept
// triangle covers, triangulated anew on the survey points in it.
#include <cstddef>
#include <utility>
#include <vector>

#include "core/records.h"
#include "surface/overlap/plane.h"

namespace karvel::overlap {

struct RefillInput {
  const std::vector<Vec2>* coords = nullptr;  // by point number; finite where used
  std::vector<Triple> removed;                // the triangles taken out
  std::vector<Triple> covering;               // kept triangles that lie over some of them
  // Survey points that may lie in the ground, each position once (the
  // corners of the triangles above among them); the rest are found in it.
  std::vector<std::size_t> points;
  std::vector<std::pair<std::size_t, std::size_t>> locked;  // edges to keep where they lie in the ground
  std::vector<char> kept_corner;  // by point number: a corner of a triangle that stays; empty: none known
  double side_limit = 0.0;        // no new side longer
};

struct RefillResult {
  std::vector<Triple> added;       // counter-clockwise
  std::size_t bare_crossings = 0;  // corners at outline crossings left bare
  std::size_t long_sides = 0;      // triangles left out for a side over the limit
  // Ground (m²) left bare in the pieces at crossings whose covering a bound
  // on its work cut short: the most those bounds cost.
  double bare_left_by_bounds = 0.0;
};

// The ground is the union of `removed` less that of `covering`. Its outline
// runs along the sides of those triangles; where two such sides cross at no
// survey point, the crossing is a corner no triangle on survey points can
// have. The ground is one constrained Delaunay triangulation: every survey
// point in it a vertex, the outline, the locked edges inside and, at each
// crossing, the inner part of one crossing side as constraints, the
// crossings as vertices of their own. The faces at crossings are then
// covered again, wherever they can be, by triangles on their survey points:
// those round each crossing up to the side running on through it (so that
// only the other side's corner stays bare), those of the piece's own survey
// points triangulated among themselves, then any other that fits; the ears
// first, or the piece's own triangulation first where that leaves no more
// points alone and more ground covered outside the crossings' wedges; last,
// on the few survey points of a piece, or of each region of bare ground
// left in a larger one, every triangle on them that still fits.
// A survey point left in no triangle makes the crossings beside it run on
// along their other side, and the triangulation is made again.
// Throws on failure.
RefillResult refill_ground(const RefillInput& in);

}  // namespace karvel::overlap
