// The plane geometry of the overlap repair that is too large to inline:
// boundary polygons and convex rings, clipping, exact sides, shared and
// uncovered areas.
#include "surface/overlap/plane.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <vector>

#include "surface/exact_orientation.h"

namespace karvel {
namespace overlap_detail {

// Inside the closed ring, or within `radius` of it.
bool path_contains(const Polyline& ring, const Vec2& p, double radius) {
  const size_t n = ring.size();
  if (n < 3) return false;
  bool inside = false;
  for (size_t i = 0, j = n - 1; i < n; j = i++) {
    const Vec2& a = ring[i];
    const Vec2& b = ring[j];
    if (distance_to_segment(p, a, b) <= radius) return true;
    if ((a.y > p.y) != (b.y > p.y) && p.x < (b.x - a.x) * (p.y - a.y) / (b.y - a.y) + a.x) inside = !inside;
  }
  return inside;
}

// A boundary as a polygon: its finite vertices in ring order, repaired by a
// zero-width buffer when invalid; null when absent.
GEOSGeometry* boundary_polygon(GeosScope& geos, const SurfaceBoundary& boundary) {
  Polyline ring;
  ring.reserve(boundary.size());
  for (const Point* p : boundary) {
    if (p && std::isfinite(p->east) && std::isfinite(p->north)) ring.push_back({p->east, p->north});
  }
  if (ring.size() < 3) return nullptr;
  GEOSGeometry* g = geos.kept_polygon(ring);
  if (!g) return nullptr;
  if (GEOSisValid_r(geos.h(), g) != 1) g = geos.keep(GEOSBuffer_r(geos.h(), g, 0.0, kQuadrantSegments));
  if (!g || GEOSisEmpty_r(geos.h(), g) != 0 || geos.area_or_zero(g) < kMinOverlapArea) return nullptr;
  return g;
}

// The parts of an intersection: the polygon itself, or the non-empty
// members of a multi-part result.
std::vector<const GEOSGeometry*> parts_of(GeosScope& geos, const GEOSGeometry* g) {
  std::vector<const GEOSGeometry*> parts;
  const int type = GEOSGeomTypeId_r(geos.h(), g);
  if (type == GEOS_POLYGON) {
    parts.push_back(g);
  } else if (type == GEOS_MULTIPOLYGON || type == GEOS_GEOMETRYCOLLECTION || type == GEOS_MULTILINESTRING ||
             type == GEOS_MULTIPOINT) {
    const int n = GEOSGetNumGeometries_r(geos.h(), g);
    for (int k = 0; k < n; ++k) {
      const GEOSGeometry* member = GEOSGetGeometryN_r(geos.h(), g, k);
      if (member && GEOSisEmpty_r(geos.h(), member) == 0) parts.push_back(member);
    }
  }
  return parts;
}

// The exterior ring of a polygon without holes, counter-clockwise and open,
// when it is convex (collinear runs allowed); empty otherwise.
Polyline convex_ring_of(GeosScope& geos, const GEOSGeometry* g) {
  const GEOSContextHandle_t h = geos.h();
  if (!g || GEOSGeomTypeId_r(h, g) != GEOS_POLYGON || GEOSGetNumInteriorRings_r(h, g) != 0) return {};
  const GEOSGeometry* shell = GEOSGetExteriorRing_r(h, g);
  const GEOSCoordSequence* seq = shell ? GEOSGeom_getCoordSeq_r(h, shell) : nullptr;
  unsigned int size = 0;
  if (!seq || GEOSCoordSeq_getSize_r(h, seq, &size) == 0 || size < 4) return {};
  Polyline ring(size - 1);  // the closing vertex repeats the first
  for (unsigned int k = 0; k + 1 < size; ++k)
    if (GEOSCoordSeq_getXY_r(h, seq, k, &ring[k].x, &ring[k].y) == 0) return {};
  double twice_area = 0.0;
  for (size_t k = 0; k < ring.size(); ++k) {
    const Vec2& a = ring[k];
    const Vec2& b = ring[(k + 1) % ring.size()];
    twice_area += (a.x - ring[0].x) * (b.y - ring[0].y) - (b.x - ring[0].x) * (a.y - ring[0].y);
  }
  if (!(twice_area != 0.0)) return {};
  if (twice_area < 0.0) std::reverse(ring.begin(), ring.end());
  for (size_t k = 0; k < ring.size(); ++k) {
    const Vec2& a = ring[k];
    const Vec2& b = ring[(k + 1) % ring.size()];
    const Vec2& c = ring[(k + 2) % ring.size()];
    const double ux = b.x - a.x, uy = b.y - a.y, vx = c.x - b.x, vy = c.y - b.y;
    // A turn to the right beyond rounding makes it concave.
    if (ux * vy - uy * vx < -1e-9 * std::hypot(ux, uy) * std::hypot(vx, vy)) return {};
  }
  return ring;
}

// One step of clipping a shape: the `n` vertices of `shape` on the inner
// (left) side of the line from -> to, or on it, and the points where its
// sides cross the line, written to `next` (room for 2n); their count. Each
// vertex's side is taken once, into `sides` (room for n).
size_t clip_step(const Vec2* shape, size_t n, const Vec2& from, const Vec2& to, double* sides, Vec2* next) {
  for (size_t i = 0; i < n; ++i)
    sides[i] = (to.x - from.x) * (shape[i].y - from.y) - (to.y - from.y) * (shape[i].x - from.x);
  size_t m = 0;
  for (size_t i = 0; i < n; ++i) {
    const size_t j = i + 1 < n ? i + 1 : 0;
    const Vec2& u = shape[i];
    const Vec2& v = shape[j];
    const double su = sides[i], sv = sides[j];
    if (su >= 0.0) next[m++] = u;
    if ((su >= 0.0) != (sv >= 0.0)) {
      const double t = su / (su - sv);
      next[m++] = {u.x + t * (v.x - u.x), u.y + t * (v.y - u.y)};
    }
  }
  return m;
}

// The triangle clipped by the convex counter-clockwise ring, computed in
// coordinates taken from the triangle's first corner. It runs for most
// triangle pairs the repair looks at, so it works in two buffers kept
// between calls and takes each vertex's side of a line once.
Clipped clipped_part(const Polyline& convex, const Vec2& a, const Vec2& b, const Vec2& c) {
  thread_local std::vector<Vec2> shape, next;
  thread_local std::vector<double> sides;
  shape.resize(3);
  local_triangle(a, b, c, shape.data());
  for (size_t k = 0; k < convex.size() && !shape.empty(); ++k) {
    const Vec2 from{convex[k].x - a.x, convex[k].y - a.y};
    const Vec2& q0 = convex[(k + 1) % convex.size()];
    const Vec2 to{q0.x - a.x, q0.y - a.y};
    sides.resize(shape.size());
    next.resize(2 * shape.size());
    next.resize(clip_step(shape.data(), shape.size(), from, to, sides.data(), next.data()));
    shape.swap(next);
  }
  Clipped part;
  part.area = std::fabs(twice_area_of(shape.data(), shape.size())) / 2.0;
  for (size_t i = 0; i < shape.size(); ++i) {
    const Vec2& u = shape[i];
    const Vec2& v = shape[(i + 1) % shape.size()];
    part.perimeter += std::hypot(v.x - u.x, v.y - u.y);
  }
  return part;
}

// The box of a boundary's finite vertices; empty (min above max) when it has
// fewer than three, as it then has no polygon. A polygon, also one repaired
// by a buffer of width 0, lies within this box.
Box boundary_box(const SurfaceBoundary& boundary) {
  Box box;
  size_t count = 0;
  for (const Point* p : boundary) {
    if (!p || !std::isfinite(p->east) || !std::isfinite(p->north)) continue;
    box.add({p->east, p->north});
    ++count;
  }
  return count >= 3 ? box : Box{};
}

// The side of the line a→b on which c lies, exactly: a plain determinant
// where its rounding cannot change the sign (the error bound of
// Shewchuk's first stage), the exact predicate otherwise. A corner shared
// with the line, the common case between neighbours, is on it at once.
int orientation(const Vec2& a, const Vec2& b, const Vec2& c) {
  if (c == a || c == b || a == b) return 0;
  const double left = (a.x - c.x) * (b.y - c.y);
  const double right = (a.y - c.y) * (b.x - c.x);
  const double det = left - right;
  const double bound = 3.3306690738754716e-16 * (std::fabs(left) + std::fabs(right));
  if (det > bound) return 1;
  if (det < -bound) return -1;
  return orientation_sign(a, b, c);
}

// Whether the interiors of two triangles share area: no side of either,
// judged exactly, has the other wholly on its outer side.
// A triangle's corners with their heights; not numbers for a missing point.
TriangleCoords coords_of(const TinTriangle& t) {
  constexpr double kNone = std::numeric_limits<double>::quiet_NaN();
  TriangleCoords c{};
  for (size_t k = 0; k < 3; ++k)
    c[k] = t.v[k] ? std::array<double, 3>{t.v[k]->east, t.v[k]->north, t.v[k]->height}
                  : std::array<double, 3>{kNone, kNone, kNone};
  return c;
}

// Whether p lies in the triangle or on its outline (a piece split from a
// triangle holds its points so in every piece it was split from).
bool holds_closed(const Corners& c, const Vec2& p) {
  const int turn = orientation(c[0], c[1], c[2]);
  if (turn == 0) return false;
  for (size_t k = 0; k < 3; ++k)
    if (orientation(c[k], c[(k + 1) % 3], p) * turn < 0) return false;
  return true;
}

// Whether `p` lies in the triangle or on one of its sides without being one
// of its corners: a survey point there must be a corner of the TIN instead.
bool holds_off_corner(const Corners& c, const Vec2& p) {
  return holds_closed(c, p) && !(p == c[0] || p == c[1] || p == c[2]);
}

bool interiors_overlap(const Corners& p, const Corners& q) {
  // Boxes whose interiors are apart settle it at once: most pairs a grid
  // cell offers are such, and the exact sides cost far more.
  const auto apart = [](double p0, double p1, double p2, double q0, double q1, double q2) {
    return std::max({p0, p1, p2}) <= std::min({q0, q1, q2}) || std::max({q0, q1, q2}) <= std::min({p0, p1, p2});
  };
  if (apart(p[0].x, p[1].x, p[2].x, q[0].x, q[1].x, q[2].x) || apart(p[0].y, p[1].y, p[2].y, q[0].y, q[1].y, q[2].y))
    return false;
  const auto separated_by = [](const Corners& s, const Corners& t) {
    const int turn = orientation(s[0], s[1], s[2]);
    if (turn == 0) return true;  // a flat triangle has no interior
    for (int k = 0; k < 3; ++k) {
      const Vec2& u = s[static_cast<size_t>(k)];
      const Vec2& v = s[static_cast<size_t>((k + 1) % 3)];
      bool all_outside = true;
      for (const Vec2& w : t)
        if (orientation(u, v, w) * turn > 0) all_outside = false;
      if (all_outside) return true;
    }
    return false;
  };
  return !separated_by(p, q) && !separated_by(q, p);
}

// The area two triangles share: `q` clipped by `p` as `clipped_part` clips
// it, the very same sums in the same order, with the shapes on the stack
// (three steps from three vertices leave at most 24). The repair asks it
// for millions of pairs.
double shared_area(const Corners& p, const Corners& q) {
  // Most pairs a grid offers lie apart: a gap between their boxes leaves
  // nothing to share (as does a corner that is no number, which a box
  // leaves out).
  if (boxes_apart(box_of_corners(p), box_of_corners(q))) return 0.0;
  const double twice = twice_area(p[0], p[1], p[2]);
  if (!(twice != 0.0)) return 0.0;
  const Vec2 ring[3] = {p[0], twice > 0.0 ? p[1] : p[2], twice > 0.0 ? p[2] : p[1]};
  const Vec2& a = q[0];
  Vec2 buffers[2][24];
  double sides[12];
  Vec2* shape = buffers[0];
  Vec2* next = buffers[1];
  local_triangle(a, q[1], q[2], shape);
  size_t n = 3;
  for (size_t k = 0; k < 3 && n > 0; ++k) {
    const Vec2 from{ring[k].x - a.x, ring[k].y - a.y};
    const Vec2& q0 = ring[(k + 1) % 3];
    const Vec2 to{q0.x - a.x, q0.y - a.y};
    n = clip_step(shape, n, from, to, sides, next);
    std::swap(shape, next);
  }
  return std::fabs(twice_area_of(shape, n)) / 2.0;
}

// Splits the convex counter-clockwise polygon `shape` by the line through p
// and q: its part on the right goes to `right` as a piece, its part on the
// left replaces `left` (empty when less than a polygon). A vertex on the
// line goes to both sides.
void split_by_line(const Vec2* shape, size_t n, const Vec2& p, const Vec2& q, Pieces& right, std::vector<Vec2>& left) {
  // Pieces rarely have more than a few vertices: their sides on the stack.
  thread_local std::vector<double> many;
  double few[16];
  double* sides = few;
  if (n > 16) {
    many.resize(n);
    sides = many.data();
  }
  size_t below = 0, above = 0;
  for (size_t i = 0; i < n; ++i) {
    sides[i] = (q.x - p.x) * (shape[i].y - p.y) - (q.y - p.y) * (shape[i].x - p.x);
    below += sides[i] < 0.0;
    above += sides[i] > 0.0;
  }
  const size_t from = right.vertices.size();
  // Wholly on one side, as most pieces lie against a line far off: copied
  // whole, as the walk below would.
  if (below == n) {
    right.vertices.insert(right.vertices.end(), shape, shape + n);
    right.close(from);
    left.clear();
    return;
  }
  if (above == n) {
    left.assign(shape, shape + n);
    if (left.size() < 3) left.clear();
    return;
  }
  left.clear();
  for (size_t i = 0; i < n; ++i) {
    const size_t j = i + 1 < n ? i + 1 : 0;
    const Vec2& u = shape[i];
    const Vec2& v = shape[j];
    const double su = sides[i], sv = sides[j];
    if (su <= 0.0) right.vertices.push_back(u);
    if (su >= 0.0) left.push_back(u);
    if ((su > 0.0 && sv < 0.0) || (su < 0.0 && sv > 0.0)) {
      // The same point from either side: negating both sides leaves the
      // quotient as it is.
      const double t = su / (su - sv);
      const Vec2 x{u.x + t * (v.x - u.x), u.y + t * (v.y - u.y)};
      right.vertices.push_back(x);
      left.push_back(x);
    }
  }
  right.close(from);
  if (left.size() < 3) left.clear();
}

// The area of the triangle `t` that none of the triangles `cover` covers
// (they may lie over each other): the triangle less each in turn, as
// convex pieces, in coordinates taken from its first corner. Infinite when
// the pieces grow beyond reason.
double uncovered_area(const Corners& t, const std::vector<Corners>& cover) {
  constexpr size_t kMaxPieces = 4096;
  const Vec2 o = t[0];
  const auto local = [&](const Vec2& v) { return Vec2{v.x - o.x, v.y - o.y}; };
  std::array<Vec2, 3> first{local(t[0]), local(t[1]), local(t[2])};
  if (twice_area(first[0], first[1], first[2]) < 0.0) std::swap(first[1], first[2]);
  thread_local Pieces pieces, next;
  thread_local std::vector<Vec2> rest, rest_next;
  pieces.clear();
  pieces.vertices.assign(first.begin(), first.end());
  pieces.start.push_back(3);
  for (const Corners& r : cover) {
    std::array<Vec2, 3> ring{local(r[0]), local(r[1]), local(r[2])};
    const double twice = twice_area(ring[0], ring[1], ring[2]);
    if (!(twice != 0.0)) continue;
    if (twice < 0.0) std::swap(ring[1], ring[2]);
    next.clear();
    for (size_t k = 0; k < pieces.size(); ++k) {
      // The first side reads the piece where it lies.
      split_by_line(pieces.vertices.data() + pieces.start[k], pieces.start[k + 1] - pieces.start[k], ring[0], ring[1],
                    next, rest);
      for (size_t e = 1; e < 3 && !rest.empty(); ++e) {
        split_by_line(rest.data(), rest.size(), ring[e], ring[(e + 1) % 3], next, rest_next);
        rest.swap(rest_next);
      }
    }
    std::swap(pieces, next);
    if (pieces.size() == 0) return 0.0;
    if (pieces.size() > kMaxPieces) return std::numeric_limits<double>::infinity();
  }
  double area = 0.0;
  for (size_t k = 0; k < pieces.size(); ++k) {
    double twice = 0.0;
    const size_t begin = pieces.start[k], end = pieces.start[k + 1];
    for (size_t i = begin; i < end; ++i) {
      const Vec2& u = pieces.vertices[i];
      const Vec2& v = pieces.vertices[i + 1 < end ? i + 1 : begin];
      twice += u.x * v.y - v.x * u.y;
    }
    area += std::fabs(twice) / 2.0;
  }
  return area;
}

}  // namespace overlap_detail
}  // namespace karvel
