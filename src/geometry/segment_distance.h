#pragma once
// The distance from a point to a segment in the plane. Inline: ring and
// pick queries call it once per side they look at.
#include <algorithm>
#include <cmath>

#include "core/records.h"

namespace karvel {

// Distance from p to the closed segment a-b (to a when they coincide).
inline double distance_to_segment(Vec2 p, Vec2 a, Vec2 b) {
  const double dx = b.x - a.x;
  const double dy = b.y - a.y;
  const double len2 = dx * dx + dy * dy;
  double t = 0.0;
  if (len2 > 0.0) t = std::clamp(((p.x - a.x) * dx + (p.y - a.y) * dy) / len2, 0.0, 1.0);
  return std::hypot(p.x - (a.x + t * dx), p.y - (a.y + t * dy));
}

}  // namespace karvel
