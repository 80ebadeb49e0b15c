/*
 * Holds triangles counter-clockwise, each with its bounding box in a BoxGrid, and answers three
 * queries against them: does any triangle hold a point, does any lie within a reach of it, and
 * does any overlap a given triangle inside. Each query visits only the triangles whose boxes the
 * query's box meets, then runs the exact test. The free functions below test two triangles'
 * interiors, clip a convex polygon to a half-plane, and measure a polygon's area.
 */
#include "surface/overlap/plane.h"

#include "geometry/segment_distance.h"

namespace karvel::overlap {

TriangleCover::TriangleCover(const std::vector<Corners>& triangles) {
  corners_.reserve(triangles.size());
  for (const Corners& c : triangles) corners_.push_back(counter_clockwise(c));
  grid_usable();
}

TriangleCover::TriangleCover(const std::vector<Triple>& triangles, const std::vector<Vec2>& coords) {
  corners_.reserve(triangles.size());
  ids_.reserve(triangles.size());
  for (const Triple& t : triangles) {
    const bool clockwise = turn_of({coords[t[0]], coords[t[1]], coords[t[2]]}) < 0;
    // A clockwise triple has its last two swapped, so ids_[k] and corners_[k] both run
    // counter-clockwise and name the same triangle.
    ids_.push_back(clockwise ? Triple{t[0], t[2], t[1]} : t);
    corners_.push_back({coords[ids_.back()[0]], coords[ids_.back()[1]], coords[ids_.back()[2]]});
  }
  grid_usable();
}

void TriangleCover::grid_usable() {
  std::vector<Box> boxes;
  boxes.reserve(corners_.size());
  for (const Corners& c : corners_) {
    // A triangle with a non-finite corner or no turn gets a default Box, which keeps every box at
    // the same index as its triangle in corners_.
    const bool usable = finite(c[0]) && finite(c[1]) && finite(c[2]) && turn_of(c) != 0;
    boxes.push_back(usable ? box_of(c) : Box{});
  }
  grid_ = BoxGrid(std::move(boxes));
}

bool TriangleCover::holds(const Vec2& p) const {
  if (!finite(p)) return false;
  Box b;
  b.add(p);
  bool found = false;
  // With reach 0 only boxes holding p are visited; the closed test counts a point on a side as
  // held.
  grid_.visit(b, 0.0, [&](std::size_t k) { found = found || holds_closed(corners_[k], p); });
  return found;
}

bool TriangleCover::within(const Vec2& p, double reach) const {
  if (!finite(p)) return false;
  Box b;
  b.add(p);
  bool found = false;
  grid_.visit(b, reach, [&](std::size_t k) {
    // Once one triangle is near enough, the remaining visits do nothing.
    if (found) return;
    const Corners& c = corners_[k];
    found = holds_closed(c, p) || distance_to_segment(p, c[0], c[1]) <= reach ||
            distance_to_segment(p, c[1], c[2]) <= reach || distance_to_segment(p, c[2], c[0]) <= reach;
  });
  return found;
}

bool TriangleCover::meets_inside(const Corners& t) const {
  bool found = false;
  grid_.visit(box_of(t), 0.0, [&](std::size_t k) { found = found || interiors_overlap(t, corners_[k]); });
  return found;
}

bool interiors_overlap(const Corners& p, const Corners& q) {
  // Boxes whose interiors are apart settle most pairs before the exact sides.
  const auto apart = [](double p0, double p1, double p2, double q0, double q1, double q2) {
    // Touching boxes count as apart: with x in [0,1] and [1,2], 1 <= 1, so triangles meeting only
    // along a line never overlap.
    return std::max({p0, p1, p2}) <= std::min({q0, q1, q2}) || std::max({q0, q1, q2}) <= std::min({p0, p1, p2});
  };
  if (apart(p[0].x, p[1].x, p[2].x, q[0].x, q[1].x, q[2].x) || apart(p[0].y, p[1].y, p[2].y, q[0].y, q[1].y, q[2].y))
    return false;
  const auto separated_by = [](const Corners& s, const Corners& t) {
    const int turn = turn_of(s);
    // A triangle with no turn has no interior to overlap.
    if (turn == 0) return true;
    for (std::size_t k = 0; k < 3; ++k) {
      const Vec2& u = s[k];
      const Vec2& v = s[(k + 1) % 3];
      bool all_outside = true;
      for (const Vec2& w : t)
        if (orientation_sign(u, v, w) * turn > 0) all_outside = false;
      if (all_outside) return true;
    }
    return false;
  };
  return !separated_by(p, q) && !separated_by(q, p);
}

// The part of `poly` on the left of the line a -> b (or on it).
Convex clipped(const Convex& poly, const Vec2& a, const Vec2& b) {
  Convex out;
  const auto side = [&](const Vec2& p) { return (b.x - a.x) * (p.y - a.y) - (b.y - a.y) * (p.x - a.x); };
  for (std::size_t i = 0; i < poly.size(); ++i) {
    const Vec2 &p = poly[i], &q = poly[(i + 1) % poly.size()];
    const double sp = side(p), sq = side(q);
    if (sp >= 0.0) out.push_back(p);
    // Only strict sign changes add a point: with sp = 2 and sq = -1, t = 2/3.
    if ((sp > 0.0 && sq < 0.0) || (sp < 0.0 && sq > 0.0)) {
      const double t = sp / (sp - sq);
      out.push_back({p.x + t * (q.x - p.x), p.y + t * (q.y - p.y)});
    }
  }
  return out;
}

// A fan from the first corner: the products then stay as small as the
// polygon, where from the plan's origin they would be as large as its
// coordinates and their rounding larger than a sliver's area.
double area_of(const Convex& poly) {
  if (poly.size() < 3) return 0.0;
  const Vec2& o = poly[0];
  double twice = 0.0;
  for (std::size_t i = 1; i + 1 < poly.size(); ++i) {
    const double px = poly[i].x - o.x, py = poly[i].y - o.y;
    const double qx = poly[i + 1].x - o.x, qy = poly[i + 1].y - o.y;
    twice += px * qy - qx * py;
  }
  // The absolute value gives the same area for either winding.
  return std::abs(twice) / 2.0;
}

}  // namespace karvel::overlap
