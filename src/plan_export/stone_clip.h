#pragma once
// The stone pattern's tile triangles cut to an area's outline. Three
// clippers in turn: GEOS (the outline repaired by a zero buffer when it is
// not valid, and prepared, so a triangle wholly inside or wholly outside
// costs no intersection), then Clipper (integer coordinates, micrometres),
// then a Sutherland-Hodgman routine of our own. The last one cuts by the
// outline's edges as half-planes, so with a concave outline it keeps only
// what lies on the inner side of every edge: triangles in a bay are lost.
#include <array>
#include <memory>
#include <vector>

#include "core/records.h"

namespace karvel {

struct StoneClipChoice {
  bool geos = true;
  bool clipper = true;  // used only when the program is built with Clipper
};

// Whether the program is built with Clipper.
bool clipper_built_in();

// Sutherland-Hodgman clipping of `subject` against each edge of `boundary`
// in turn (the last edge back to the first vertex). The boundary's
// orientation comes from its shoelace area. Consecutive vertices closer than
// 1e-9 in both coordinates are merged. Empty for an empty subject or
// boundary, or once a step leaves nothing.
Polyline fallback_clip_polygon(const Polyline& subject, const Polyline& boundary);

// The intersection of the triangle with the ring by Clipper, even-odd on
// both, scaled by 1e6 and rounded to integers: every contour of the result
// (holes too, depth first) of at least three vertices, scaled back. Empty
// without Clipper, on a Clipper failure or for coordinates beyond its range.
std::vector<Polyline> clipper_clip(const std::array<Vec2, 3>& triangle, const Polyline& ring);

class StoneClipper {
 public:
  // `outline` as stored (not closed).
  StoneClipper(const Polyline& outline, StoneClipChoice choice);
  ~StoneClipper();
  StoneClipper(const StoneClipper&) = delete;
  StoneClipper& operator=(const StoneClipper&) = delete;

  // The pieces of the triangle inside the outline, in the first clipper's
  // order that answers: each of at least three vertices, rounded to 6
  // decimals, not closed.
  std::vector<Polyline> pieces(const std::array<Vec2, 3>& triangle) const;

 private:
  struct GeosShape;
  // Through GEOS: true when it answered (pieces appended, maybe none).
  bool geos_pieces(const std::array<Vec2, 3>& triangle, std::vector<Polyline>& out) const;

  Polyline outline_;
  bool clipper_ = false;
  std::unique_ptr<GeosShape> geos_;
};

}  // namespace karvel
