#pragma once
// Checks of a TIN as one surface, shared by the tests of the overlap repair
// and of the merge: whether two triangles lie over each other (exactly),
// and the ground of triangles and of boundary rings as polygons; rings as
// outlines (a point inside, its distance, two rings crossing); and the
// copy of a project moved, for merging it back.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <limits>
#include <map>
#include <vector>

#include "core/plan_model.h"
#include "core/records.h"
#include "geometry/geos_scope.h"
#include "surface/exact_orientation.h"

namespace karvel::testing {

inline Vec2 at(const Point* p) {
  return {p->east, p->north};
}

// Whether two triangles share interior, judged exactly: no side of either
// has the other wholly on its outer side.
inline bool interiors_meet(const TinTriangle& s, const TinTriangle& t) {
  const std::array<Vec2, 3> a{at(s.a()), at(s.b()), at(s.c())};
  const std::array<Vec2, 3> b{at(t.a()), at(t.b()), at(t.c())};
  const auto separated_by_side_of = [](const std::array<Vec2, 3>& p, const std::array<Vec2, 3>& q) {
    const int turn = orientation_sign(p[0], p[1], p[2]);
    if (turn == 0) return true;
    for (std::size_t k = 0; k < 3; ++k) {
      bool all_outside = true;
      for (const Vec2& w : q)
        if (orientation_sign(p[k], p[(k + 1) % 3], w) * turn > 0) all_outside = false;
      if (all_outside) return true;
    }
    return false;
  };
  return !separated_by_side_of(a, b) && !separated_by_side_of(b, a);
}

// The union of the triangles (flat ones left out).
inline GeosScope::Geom ground_of(const GeosScope& g, const std::vector<TinTriangle>& tin) {
  std::vector<GeosScope::Geom> parts;
  for (const TinTriangle& t : tin) {
    const TriangleCoords c{
        {{t.a()->east, t.a()->north, 0.0}, {t.b()->east, t.b()->north, 0.0}, {t.c()->east, t.c()->north, 0.0}}};
    if (g.triangle_valid(c)) parts.push_back(g.triangle(c));
  }
  return g.unite(std::move(parts));
}

// The union of the boundaries' rings.
inline GeosScope::Geom rings_of(GeosScope& g, const std::vector<SurfaceBoundary>& boundaries) {
  std::vector<GeosScope::Geom> parts;
  for (const SurfaceBoundary& b : boundaries) {
    Polyline ring;
    for (const Point* p : b) ring.push_back(at(p));
    parts.push_back(g.hold(GEOSGeom_clone_r(g.h(), g.kept_polygon(ring))));
  }
  return g.unite(std::move(parts));
}

inline Polyline ring_of(const SurfaceBoundary& b) {
  Polyline ring;
  for (const Point* p : b) ring.push_back(at(p));
  return ring;
}

// Whether `p` lies inside the ring (even-odd rule).
inline bool inside_ring(const Polyline& ring, const Vec2& p) {
  bool in = false;
  for (std::size_t i = 0, j = ring.size() - 1; i < ring.size(); j = i++) {
    const Vec2& a = ring[i];
    const Vec2& b = ring[j];
    if ((a.y > p.y) != (b.y > p.y) && p.x < (b.x - a.x) * (p.y - a.y) / (b.y - a.y) + a.x) in = !in;
  }
  return in;
}

inline double distance_to_ring(const Polyline& ring, const Vec2& p) {
  double best = std::numeric_limits<double>::infinity();
  for (std::size_t i = 0; i < ring.size(); ++i) {
    const Vec2& a = ring[i];
    const Vec2& b = ring[(i + 1) % ring.size()];
    const double dx = b.x - a.x, dy = b.y - a.y;
    const double t = std::clamp(((p.x - a.x) * dx + (p.y - a.y) * dy) / (dx * dx + dy * dy), 0.0, 1.0);
    best = std::min(best, std::hypot(p.x - a.x - t * dx, p.y - a.y - t * dy));
  }
  return best;
}

// Whether a side of one ring crosses a side of the other at a point inside
// both sides (not merely touching or running along), judged exactly.
inline bool rings_cross(const Polyline& r, const Polyline& s) {
  for (std::size_t i = 0; i < r.size(); ++i)
    for (std::size_t j = 0; j < s.size(); ++j) {
      const Vec2 &a0 = r[i], &a1 = r[(i + 1) % r.size()], &b0 = s[j], &b1 = s[(j + 1) % s.size()];
      if (orientation_sign(a0, a1, b0) * orientation_sign(a0, a1, b1) < 0 &&
          orientation_sign(b0, b1, a0) * orientation_sign(b0, b1, a1) < 0)
        return true;
    }
  return false;
}

// `copy` gets the points of `m` moved by (de, dn) (named "C" and the name),
// its boundaries and its TIN through the moved points.
inline void copy_moved(const PlanModel& m, double de, double dn, PlanModel& copy) {
  std::map<const Point*, Point*> moved;
  for (const Point* p : m.points) {
    copy.points.push_back(copy.new_point(QStringLiteral("C") + p->name, p->north + dn, p->east + de, p->height));
    moved[p] = copy.points.back();
  }
  for (const SurfaceBoundary& b : m.completed_contours) {
    SurfaceBoundary ring;
    for (const Point* p : b) ring.push_back(moved[p]);
    copy.completed_contours.push_back(ring);
  }
  for (const TinTriangle& t : m.tin_triangles)
    copy.tin_triangles.emplace_back(moved[t.a()], moved[t.b()], moved[t.c()]);
}

}  // namespace karvel::testing
