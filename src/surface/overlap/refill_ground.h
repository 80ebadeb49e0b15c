#pragma once
// The ground the refill covers: from the arrangement of the removed and the
// covering triangles' outlines, its outline, the crossings of those outlines
// and the sides that may run on through each.
#include <cstddef>
#include <optional>
#include <vector>

#include "surface/overlap/refill_cdt.h"

namespace karvel::overlap::refill_detail {

// The ground: where the removed triangles lay and no covering one lies, from
// the arrangement of the two sets' outlines, with its outline, the crossings
// of those outlines at no survey point, and the refill's vertices.
struct Ground {
  BoxGrid point_grid;                          // in.points by position
  std::optional<TriangleCover> removed_cover;  // the removed triangles
  std::vector<char> in_ground;                 // by point number
  std::vector<Edge> outline;                   // its sides by their ends: survey points, then crossings after them
  std::vector<Vec2> crossing_at;               // by crossing number; not finite where the outline runs straight on
  std::vector<Vec2> positions;                 // the refill's vertices: the survey points in the ground, then crossings
  std::vector<std::size_t> ids;                // of each
};

// None where the ground spans no area.
std::optional<Ground> find_ground(const RefillInput& in);

// At each crossing, the sides that may run on through it, best first, and
// the corners there no triangle on survey points may reach all of.
struct Crossings {
  std::vector<std::vector<std::size_t>> options;  // the vertex each side runs on to
  std::vector<std::vector<Convex>> wedges;
  std::vector<std::vector<Edge>> option_sides;  // each option's side, by its ends
};

Crossings crossing_options(const RefillInput& in, const Ground& ground);

}  // namespace karvel::overlap::refill_detail
