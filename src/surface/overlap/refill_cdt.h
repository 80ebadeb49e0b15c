#pragma once
// The refill's own constrained triangulation, straight on CGAL rather than
// through constrained_triangulation.h: the refill walks the triangulation's
// faces and locates points in it, which the plain wrapper does not offer.
// With it the small helpers every stage of the refill shares. Internal to
// the refill.
#include <CGAL/Constrained_Delaunay_triangulation_2.h>
#include <CGAL/Exact_predicates_inexact_constructions_kernel.h>
#include <CGAL/Spatial_sort_traits_adapter_2.h>
#include <CGAL/Triangulation_face_base_with_info_2.h>
#include <CGAL/Triangulation_vertex_base_with_info_2.h>
#include <CGAL/hilbert_sort.h>
#include <CGAL/property_map.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstddef>
#include <set>
#include <utility>
#include <vector>

#include "core/large_buffer.h"
#include "surface/constrained_triangulation.h"
#include "surface/overlap/refill.h"

namespace karvel::overlap::refill_detail {

using Kernel = CGAL::Exact_predicates_inexact_constructions_kernel;

// A vertex's point number; kNone where two constraints cross.
struct VertexInfo {
  std::size_t id = kNone;
  std::size_t placed = kNone;    // its place in the order of insertion
  std::size_t crossing = kNone;  // its number among the outline's crossings
};
// 1 ground, 0 not, -1 not yet known.
struct FaceInfo {
  int state = -1;
  int piece = 0;  // the piece of bare faces it belongs to
};

using VertexBase = CGAL::Triangulation_vertex_base_with_info_2<VertexInfo, Kernel>;
using FaceBase =
    CGAL::Triangulation_face_base_with_info_2<FaceInfo, Kernel, CGAL::Constrained_triangulation_face_base_2<Kernel>>;
using Tds = CGAL::Triangulation_data_structure_2<VertexBase, FaceBase>;
// Exact predicates; constraints that cross meet at a new vertex.
using Cdt = CGAL::Constrained_Delaunay_triangulation_2<Kernel, Tds, CGAL::Exact_predicates_tag>;
using CgalPoint = Kernel::Point_2;
using Vertex = Cdt::Vertex_handle;
using Face = Cdt::Face_handle;

// Vertices in the order they were put in (along the spatial sort), then
// by number: an order by handle would follow where the memory lay, and the
// refill would differ from one run to the next.
inline bool by_id(const Vertex& a, const Vertex& b) {
  const VertexInfo &x = a->info(), &y = b->info();
  return x.placed != y.placed ? x.placed < y.placed : x.id < y.id;
}
inline bool by_ids(const std::pair<Vertex, Vertex>& a, const std::pair<Vertex, Vertex>& b) {
  return a.first != b.first ? by_id(a.first, b.first) : by_id(a.second, b.second);
}

inline Vec2 at(const Vertex& v) {
  return {v->point().x(), v->point().y()};
}

// Positions with the order they are put in: along a Hilbert curve.
struct SortedPositions {
  std::vector<CgalPoint> points;
  std::vector<std::size_t> order;
};

inline SortedPositions sorted_positions(const std::vector<Vec2>& positions) {
  SortedPositions sorted;
  large_reserve(sorted.points, positions.size());
  for (const Vec2& v : positions) sorted.points.emplace_back(v.x, v.y);
  sorted.order.resize(sorted.points.size());
  for (std::size_t i = 0; i < sorted.order.size(); ++i) sorted.order[i] = i;
  using Map = CGAL::Pointer_property_map<CgalPoint>::type;
  CGAL::hilbert_sort(sorted.order.begin(), sorted.order.end(),
                     CGAL::Spatial_sort_traits_adapter_2<Kernel, Map>(CGAL::make_property_map(sorted.points)));
  return sorted;
}

// Inserts the positions in their order, each located from the face of the
// one before; returns the vertex of each, in the order given.
inline std::vector<Vertex> insert_sorted(Cdt& cdt, const SortedPositions& sorted, const std::vector<std::size_t>& ids) {
  std::vector<Vertex> handles(sorted.points.size());
  Face hint;
  for (std::size_t i : sorted.order) {
    Vertex v = cdt.insert(sorted.points[i], hint);
    v->info().id = ids[i];
    if (v->info().placed == kNone) v->info().placed = cdt.number_of_vertices();
    handles[i] = v;
    hint = v->face();
  }
  return handles;
}

inline std::vector<Vertex> insert_sorted(Cdt& cdt, const std::vector<Vec2>& positions,
                                         const std::vector<std::size_t>& ids) {
  return insert_sorted(cdt, sorted_positions(positions), ids);
}

// The sides of exactly one side's triangles: a side with triangles on both
// hands lies inside their union, so the union's outline runs along the
// others. Flat triangles cover nothing and give none.
inline std::vector<std::pair<std::size_t, std::size_t>> one_sided(const std::vector<Triple>& triangles,
                                                                  const std::vector<Vec2>& coords) {
  struct Directed {
    std::size_t lo, hi;
    bool left;  // the triangle lies left of lo -> hi
  };
  std::vector<Directed> sides;
  large_reserve(sides, triangles.size() * 3);
  for (const Triple& t : triangles) {
    const int turn = turn_of({coords[t[0]], coords[t[1]], coords[t[2]]});
    if (turn == 0) continue;
    const Triple ccw = turn > 0 ? t : Triple{t[0], t[2], t[1]};
    for (std::size_t k = 0; k < 3; ++k) {
      const std::size_t u = ccw[k], v = ccw[(k + 1) % 3];
      sides.push_back({std::min(u, v), std::max(u, v), u < v});
    }
  }
  std::sort(sides.begin(), sides.end(),
            [](const Directed& a, const Directed& b) { return a.lo != b.lo ? a.lo < b.lo : a.hi < b.hi; });
  std::vector<std::pair<std::size_t, std::size_t>> out;
  for (std::size_t i = 0; i < sides.size();) {
    std::size_t j = i;
    bool left = false, right = false;
    for (; j < sides.size() && sides[j].lo == sides[i].lo && sides[j].hi == sides[i].hi; ++j)
      (sides[j].left ? left : right) = true;
    if (!(left && right)) out.emplace_back(sides[i].lo, sides[i].hi);
    i = j;
  }
  return out;
}

// The arrangement of the outlines of the removed and the covering
// triangles: every face lies wholly in the ground or wholly outside it.
struct Arrangement {
  Cdt cdt;

  void build(const std::vector<Triple>& removed, const std::vector<Triple>& covering, const std::vector<Vec2>& coords) {
    std::vector<std::pair<std::size_t, std::size_t>> sides = one_sided(removed, coords);
    const std::vector<std::pair<std::size_t, std::size_t>> more = one_sided(covering, coords);
    sides.insert(sides.end(), more.begin(), more.end());
    std::vector<std::size_t> ends;
    ends.reserve(sides.size() * 2);
    for (const auto& s : sides) {
      ends.push_back(s.first);
      ends.push_back(s.second);
    }
    std::sort(ends.begin(), ends.end());
    ends.erase(std::unique(ends.begin(), ends.end()), ends.end());
    std::vector<Vec2> positions;
    positions.reserve(ends.size());
    for (std::size_t i : ends) positions.push_back(coords[i]);
    const std::vector<Vertex> handles = insert_sorted(cdt, positions, ends);
    const auto handle = [&](std::size_t id) {
      return handles[static_cast<std::size_t>(std::lower_bound(ends.begin(), ends.end(), id) - ends.begin())];
    };
    for (const auto& s : sides)
      if (handle(s.first) != handle(s.second)) cdt.insert_constraint(handle(s.first), handle(s.second));
  }

  // Each piece of faces joined across free edges lies wholly in or out of
  // the ground: one face of it (the largest) is asked.
  void classify(const TriangleCover& removed, const TriangleCover& covering) {
    for (auto f = cdt.all_faces_begin(); f != cdt.all_faces_end(); ++f) f->info().state = -1;
    std::vector<Face> piece;
    for (auto start = cdt.all_faces_begin(); start != cdt.all_faces_end(); ++start) {
      if (start->info().state != -1) continue;
      piece.clear();
      piece.push_back(start);
      start->info().state = 2;  // taken
      bool unbounded = false;
      Face largest;
      double largest_area = -1.0;
      for (std::size_t n = 0; n < piece.size(); ++n) {
        const Face f = piece[n];
        if (cdt.is_infinite(f)) {
          unbounded = true;
        } else {
          const double area = std::abs(CGAL::area(f->vertex(0)->point(), f->vertex(1)->point(), f->vertex(2)->point()));
          if (area > largest_area) {
            largest_area = area;
            largest = f;
          }
        }
        for (int k = 0; k < 3; ++k) {
          const Face g = f->neighbor(k);
          if (g->info().state != -1 || cdt.is_constrained(Cdt::Edge(f, k))) continue;
          g->info().state = 2;
          piece.push_back(g);
        }
      }
      bool ground = false;
      if (!unbounded && largest != Face()) {
        const Vec2 a = at(largest->vertex(0)), b = at(largest->vertex(1)), c = at(largest->vertex(2));
        const Vec2 centroid{(a.x + b.x + c.x) / 3.0, (a.y + b.y + c.y) / 3.0};
        ground = removed.holds(centroid) && !covering.holds(centroid);
      }
      for (const Face& f : piece) f->info().state = ground ? 1 : 0;
    }
  }

  static int state(const Face& f) { return f->info().state; }

  bool touches_ground(const Vertex& v) const {
    auto f = cdt.incident_faces(v), done = f;
    if (f == nullptr) return false;
    do {
      if (f->info().state == 1) return true;
    } while (++f != done);
    return false;
  }

  // The constrained edges with the ground on one hand only, each seen from
  // its ground face, in the order of the faces. (CGAL's edge iterator takes
  // each edge from the face at the lower address: the crossings, numbered
  // in this order, would follow where the memory lay, and so would the
  // refill.)
  template <typename Visit>
  void outline(const Visit& visit) const {
    for (auto f = cdt.finite_faces_begin(); f != cdt.finite_faces_end(); ++f) {
      if (state(f) != 1) continue;
      for (int k = 0; k < 3; ++k)
        if (state(f->neighbor(k)) != 1 && cdt.is_constrained(Cdt::Edge(f, k)))
          visit(f->vertex(Cdt::cw(k)), f->vertex(Cdt::ccw(k)));
    }
  }
};

// A piece of bare faces with more corners than this is left bare whole:
// each triangle tried in it is checked against all of them.
inline constexpr std::size_t kMostPieceCorners = 1024;
// The most survey points near each corner of a piece that the triangles it
// tries beyond its ears and its own triangulation take with it.
inline constexpr std::size_t kMostNear = 24;

// The most survey points of a piece, or of a region of the bare ground
// left in it, whose every triangle is tried last, and the most work
// (triangles tried times the piece's corners and sides) a round spends so:
// past it the pieces left keep what the passes before gave them.
inline constexpr std::size_t kMostEveryTriple = 40;
inline constexpr std::size_t kEveryTripleWork = std::size_t{1} << 26;

// The last round of the refill: every crossing's first side, every next
// side, the better at each, then twice the crossings beside survey points
// left in no triangle turned.
inline constexpr int kLastRound = 4;

// Areas closer than this (m²) are alike: sums of the same ground taken
// apart in other ways differ in their last digits, and by where the plan
// lies; they must not decide.
inline constexpr double kLess = 1e-6;

// Whether a covering leaving `a` (survey points in no triangle, ground
// bare) fares better than one leaving `b`.
inline bool fares_better(const std::pair<std::size_t, double>& a, const std::pair<std::size_t, double>& b) {
  return a.first != b.first ? a.first < b.first : a.second < b.second - kLess;
}

inline double area_of(const Vec2& a, const Vec2& b, const Vec2& c) {
  return std::abs((b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x)) / 2.0;
}
using overlap::area_of;

// The area of triangle t within the convex polygon `poly` (both
// counter-clockwise).
inline double area_within(const Corners& t, const Convex& poly) {
  Convex part(t.begin(), t.end());
  for (std::size_t i = 0; i < poly.size() && part.size() >= 3; ++i)
    part = clipped(part, poly[i], poly[(i + 1) % poly.size()]);
  return part.size() >= 3 ? area_of(part) : 0.0;
}

// Whether p lies on the side uv within the rounding of a constructed crossing.
inline bool near_side(const Vec2& u, const Vec2& v, const Vec2& p) {
  const double scale = std::abs(u.x) + std::abs(u.y) + std::abs(v.x) + std::abs(v.y) + std::abs(p.x) + std::abs(p.y);
  const double tol = 256.0 * DBL_EPSILON * scale;
  if (p.x < std::min(u.x, v.x) - tol || p.x > std::max(u.x, v.x) + tol || p.y < std::min(u.y, v.y) - tol ||
      p.y > std::max(u.y, v.y) + tol)
    return false;
  const double length = std::hypot(v.x - u.x, v.y - u.y);
  if (!(length > 0.0)) return false;
  const double cross = (v.x - u.x) * (p.y - u.y) - (v.y - u.y) * (p.x - u.x);
  return std::abs(cross) / length <= tol;
}

using Edge = std::pair<std::size_t, std::size_t>;

// The inner edges that can stand as constraints beside the outline without
// the triangulation adding a vertex for them: each, in the order given,
// crossing no outline side nor edge taken before it, and passing through no
// vertex. Constraints then meet only at vertices put in, so every vertex
// has a survey point or a crossing behind it. Decided by exact turns on the
// very positions the triangulation gets; each edge asked once, against
// what lies near it.
template <typename Where>
inline std::vector<Edge> clear_edges(const std::vector<Edge>& outline, const std::vector<Edge>& edges,
                                     const Where& where, const std::vector<Vec2>& vertices) {
  const auto ordered = [](const Edge& e) { return Edge{std::min(e.first, e.second), std::max(e.first, e.second)}; };
  std::vector<Edge> sides;  // the outline's, then the edges' (each once, the first kept)
  sides.reserve(outline.size() + edges.size());
  for (const Edge& e : outline) sides.push_back(ordered(e));
  std::set<Edge> seen(sides.begin(), sides.end());
  std::vector<Edge> wanted;  // as given: the direction shapes the triangulation's face order
  for (const Edge& e : edges) {
    const Edge o = ordered(e);
    if (o.first == o.second || where(o.first) == where(o.second)) continue;
    if (seen.insert(o).second) wanted.push_back(e);
  }
  if (wanted.empty()) return {};
  sides.insert(sides.end(), wanted.begin(), wanted.end());
  const auto box_of_side = [&](const Edge& e) {
    Box b;
    b.add(where(e.first));
    b.add(where(e.second));
    return b;
  };
  std::vector<Box> boxes;
  boxes.reserve(sides.size());
  for (const Edge& e : sides) boxes.push_back(box_of_side(e));
  const BoxGrid side_grid(boxes);
  std::vector<char> taken(sides.size(), 0);
  std::fill(taken.begin(), taken.begin() + static_cast<std::ptrdiff_t>(outline.size()), 1);
  std::vector<Box> points;
  points.reserve(vertices.size());
  for (const Vec2& v : vertices) {
    Box b;
    b.add(v);
    points.push_back(b);
  }
  const BoxGrid point_grid(points);
  std::vector<Edge> out;
  for (std::size_t k = outline.size(); k < sides.size(); ++k) {
    const Vec2 a = where(sides[k].first), b = where(sides[k].second);
    bool clear = true;
    point_grid.visit(boxes[k], 0.0, [&](std::size_t m) {
      const Vec2& p = vertices[m];
      clear = clear && !(p != a && p != b && on_segment(a, b, p));
    });
    if (!clear) continue;
    side_grid.visit(boxes[k], 0.0, [&](std::size_t m) {
      clear = clear && !(taken[m] && cross_properly(a, b, where(sides[m].first), where(sides[m].second)));
    });
    if (!clear) continue;
    taken[k] = 1;
    out.push_back(sides[k]);
  }
  return out;
}

// Whether no side of the triangle is longer than the limit; a side whose
// square is below `well_within` needs no hypot.
inline bool within_side_limit(const Triple& t, const std::vector<Vec2>& coords, double well_within, double side_limit) {
  for (std::size_t k = 0; k < 3; ++k) {
    const Vec2& u = coords[t[k]];
    const Vec2& v = coords[t[(k + 1) % 3]];
    const double dx = u.x - v.x, dy = u.y - v.y;
    if (dx * dx + dy * dy <= well_within) continue;
    if (std::hypot(dx, dy) > side_limit) return false;
  }
  return true;
}

}  // namespace karvel::overlap::refill_detail
