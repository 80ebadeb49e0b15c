#pragma once
// Plane helpers the overlap repair's stages share: boxes, triangles asked
// whether they hold a point, and exact tests on triangles given by their
// corners.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

#include "core/records.h"
#include "geometry/box_grid.h"
#include "surface/exact_orientation.h"

namespace karvel::overlap {

constexpr std::size_t kNone = std::numeric_limits<std::size_t>::max();

using Triple = std::array<std::size_t, 3>;
using Corners = std::array<Vec2, 3>;

using Box = PlaneBox;
using BoxGrid = karvel::BoxGrid;

inline Box box_of(const Corners& c) {
  Box b;
  for (const Vec2& v : c) b.add(v);
  return b;
}

inline bool finite(const Vec2& v) {
  return std::isfinite(v.x) && std::isfinite(v.y);
}

// +1 when the corners turn counter-clockwise, -1 clockwise, 0 flat: exact.
inline int turn_of(const Corners& c) {
  return orientation_sign(c[0], c[1], c[2]);
}

// The corners counter-clockwise (a flat triangle as it is).
inline Corners counter_clockwise(const Corners& c) {
  return turn_of(c) < 0 ? Corners{c[0], c[2], c[1]} : c;
}

// Whether p lies in the closed counter-clockwise triangle.
inline bool holds_closed(const Corners& c, const Vec2& p) {
  return orientation_sign(c[0], c[1], p) >= 0 && orientation_sign(c[1], c[2], p) >= 0 &&
         orientation_sign(c[2], c[0], p) >= 0;
}

// Whether p lies strictly inside the counter-clockwise triangle.
inline bool holds_strictly(const Corners& c, const Vec2& p) {
  return orientation_sign(c[0], c[1], p) > 0 && orientation_sign(c[1], c[2], p) > 0 &&
         orientation_sign(c[2], c[0], p) > 0;
}

// Whether p lies in the closed triangle without being one of its corners:
// a survey point there would have to be a corner instead.
inline bool holds_off_corner(const Corners& c, const Vec2& p) {
  return holds_closed(c, p) && p != c[0] && p != c[1] && p != c[2];
}

// Triangles in a grid, asked whether they hold a point or meet another
// triangle. Their corners are kept counter-clockwise; one of no area, or
// with a corner that is no finite number, holds and meets nothing. Asking
// changes nothing: several threads may ask at once.
class TriangleCover {
 public:
  TriangleCover() = default;
  explicit TriangleCover(const std::vector<Corners>& triangles);
  // Triangles by their corners' numbers in `coords`.
  TriangleCover(const std::vector<Triple>& triangles, const std::vector<Vec2>& coords);

  const Corners& corners(std::size_t k) const { return corners_[k]; }
  // The corners' numbers counter-clockwise (triangles given by numbers).
  const Triple& ids(std::size_t k) const { return ids_[k]; }
  // The triangles' boxes (empty for one that holds nothing).
  const BoxGrid& grid() const { return grid_; }

  // Whether p lies on a triangle (its sides included).
  bool holds(const Vec2& p) const;
  // Whether p lies on a triangle or within `reach` of one's sides.
  bool within(const Vec2& p, double reach) const;
  // Whether the inside of `t` (counter-clockwise, with area) meets the
  // inside of a triangle.
  bool meets_inside(const Corners& t) const;

 private:
  void grid_usable();

  std::vector<Corners> corners_;
  std::vector<Triple> ids_;
  BoxGrid grid_;
};

// Whether the two segments cross at one point inside both.
inline bool cross_properly(const Vec2& a, const Vec2& b, const Vec2& c, const Vec2& d) {
  const int o1 = orientation_sign(a, b, c), o2 = orientation_sign(a, b, d);
  if (o1 * o2 >= 0) return false;
  const int o3 = orientation_sign(c, d, a), o4 = orientation_sign(c, d, b);
  return o3 * o4 < 0;
}

// Whether p lies on the closed segment ab.
inline bool on_segment(const Vec2& a, const Vec2& b, const Vec2& p) {
  return orientation_sign(a, b, p) == 0 && p.x >= std::min(a.x, b.x) && p.x <= std::max(a.x, b.x) &&
         p.y >= std::min(a.y, b.y) && p.y <= std::max(a.y, b.y);
}

// Whether the interiors of two triangles share area: exactly, no side of
// either has the other wholly on its outer side (a flat one has none).
bool interiors_overlap(const Corners& p, const Corners& q);

// A convex polygon, counter-clockwise.
using Convex = std::vector<Vec2>;

// The part of `poly` on the left of the line a -> b (or on it).
Convex clipped(const Convex& poly, const Vec2& a, const Vec2& b);

// The area of a polygon.
double area_of(const Convex& poly);

}  // namespace karvel::overlap
