// CGAL directly, not through constrained_triangulation.h: the refill walks
// the triangulation's faces and locates points in it, which the plain
// wrapper does not offer.
#include "surface/overlap/refill.h"

#include <CGAL/Constrained_Delaunay_triangulation_2.h>
#include <CGAL/Exact_predicates_inexact_constructions_kernel.h>
#include <CGAL/Spatial_sort_traits_adapter_2.h>
#include <CGAL/Triangulation_face_base_with_info_2.h>
#include <CGAL/Triangulation_vertex_base_with_info_2.h>
#include <CGAL/hilbert_sort.h>
#include <CGAL/property_map.h>

#include <algorithm>
#include <cfloat>
#include <exception>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <thread>
#include <tuple>

#include "core/large_buffer.h"
#include "core/run_shares.h"
#include "surface/constrained_triangulation.h"

namespace karvel::overlap {

namespace {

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
bool by_id(const Vertex& a, const Vertex& b) {
  const VertexInfo &x = a->info(), &y = b->info();
  return x.placed != y.placed ? x.placed < y.placed : x.id < y.id;
}
bool by_ids(const std::pair<Vertex, Vertex>& a, const std::pair<Vertex, Vertex>& b) {
  return a.first != b.first ? by_id(a.first, b.first) : by_id(a.second, b.second);
}

Vec2 at(const Vertex& v) {
  return {v->point().x(), v->point().y()};
}

// Positions with the order they are put in: along a Hilbert curve.
struct SortedPositions {
  std::vector<CgalPoint> points;
  std::vector<std::size_t> order;
};

SortedPositions sorted_positions(const std::vector<Vec2>& positions) {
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
std::vector<Vertex> insert_sorted(Cdt& cdt, const SortedPositions& sorted, const std::vector<std::size_t>& ids) {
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

std::vector<Vertex> insert_sorted(Cdt& cdt, const std::vector<Vec2>& positions, const std::vector<std::size_t>& ids) {
  return insert_sorted(cdt, sorted_positions(positions), ids);
}

// The sides of exactly one side's triangles: a side with triangles on both
// hands lies inside their union, so the union's outline runs along the
// others. Flat triangles cover nothing and give none.
std::vector<std::pair<std::size_t, std::size_t>> one_sided(const std::vector<Triple>& triangles,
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
constexpr std::size_t kMostPieceCorners = 1024;
// The most survey points near each corner of a piece that the triangles it
// tries beyond its ears and its own triangulation take with it.
constexpr std::size_t kMostNear = 24;

// The most survey points of a piece, or of a region of the bare ground
// left in it, whose every triangle is tried last, and the most work
// (triangles tried times the piece's corners and sides) a round spends so:
// past it the pieces left keep what the passes before gave them.
constexpr std::size_t kMostEveryTriple = 40;
constexpr std::size_t kEveryTripleWork = std::size_t{1} << 26;

// The last round of the refill: every crossing's first side, every next
// side, the better at each, then twice the crossings beside survey points
// left in no triangle turned.
constexpr int kLastRound = 4;

// Areas closer than this (m²) are alike: sums of the same ground taken
// apart in other ways differ in their last digits, and by where the plan
// lies; they must not decide.
constexpr double kLess = 1e-6;

// Whether a covering leaving `a` (survey points in no triangle, ground
// bare) fares better than one leaving `b`.
bool fares_better(const std::pair<std::size_t, double>& a, const std::pair<std::size_t, double>& b) {
  return a.first != b.first ? a.first < b.first : a.second < b.second - kLess;
}

double area_of(const Vec2& a, const Vec2& b, const Vec2& c) {
  return std::abs((b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x)) / 2.0;
}
using overlap::area_of;

// The area of triangle t within the convex polygon `poly` (both
// counter-clockwise).
double area_within(const Corners& t, const Convex& poly) {
  Convex part(t.begin(), t.end());
  for (std::size_t i = 0; i < poly.size() && part.size() >= 3; ++i)
    part = clipped(part, poly[i], poly[(i + 1) % poly.size()]);
  return part.size() >= 3 ? area_of(part) : 0.0;
}

// Whether p lies on the side uv within the rounding of a constructed crossing.
bool near_side(const Vec2& u, const Vec2& v, const Vec2& p) {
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
std::vector<Edge> clear_edges(const std::vector<Edge>& outline, const std::vector<Edge>& edges, const Where& where,
                              const std::vector<Vec2>& vertices) {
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

}  // namespace

namespace {

// A round is the refill with the side chosen at each crossing: all it
// makes follows from that choice alone, so rounds may be made side by
// side and a choice made again is taken from the first.
struct Round {
  RefillResult out;
  std::pair<std::size_t, double> fared{0, 0.0};
  std::vector<std::pair<std::size_t, double>> at_crossing;
  bool flat = false;  // no triangulation of two dimensions: the refill is empty
};

// What every round shares: the ground's outline and points, the crossings
// and the sides each may run on along.
struct RoundInput {
  const RefillInput& in;
  const std::vector<Vec2>& crossing_at;  // by crossing number; not finite where the outline runs straight on
  const std::vector<std::vector<std::size_t>>& options;  // at each crossing, the vertices its sides run on to
  const std::vector<std::vector<Edge>>& option_sides;    // and those sides, by their ends
  const std::vector<std::vector<Convex>>& wedges;        // at each crossing, corners no triangle reaches all of
  const std::vector<Edge>& outline;                      // sorted
  const std::vector<Edge>& inner;                        // the locked edges in the ground
  const std::vector<std::size_t>& ids;                   // the vertices: survey points, then crossings
  const std::vector<Vec2>& positions;                    // of each
  SortedPositions sorted;                                // the order they are put in
  double well_within;                                    // a side whose square is below this is within the limit
};

// Whether no side of the triangle is longer than the limit; a side whose
// square is below `well_within` needs no hypot.
bool within_side_limit(const Triple& t, const std::vector<Vec2>& coords, double well_within, double side_limit) {
  for (std::size_t k = 0; k < 3; ++k) {
    const Vec2& u = coords[t[k]];
    const Vec2& v = coords[t[(k + 1) % 3]];
    const double dx = u.x - v.x, dy = u.y - v.y;
    if (dx * dx + dy * dy <= well_within) continue;
    if (std::hypot(dx, dy) > side_limit) return false;
  }
  return true;
}

// The covering of one piece of bare faces round crossings in a round's
// triangulation: triangles on its survey points that fit are taken into the
// round's result, and `bare` keeps the ground the piece still leaves bare.
// Made and used within one piece's turn; it holds the round's state by
// reference.
struct PieceCovering {
  Cdt& refill;
  const RefillInput& in;
  const std::vector<Vec2>& coords;
  const std::size_t n;  // crossings are numbered from here
  const std::vector<Vec2>& crossing_at;
  const std::vector<std::size_t>& runs_to;  // the vertex the side at each crossing runs on to
  const std::vector<Edge>& runs_along;      // and that side
  const std::vector<std::vector<Convex>>& wedges;
  const double well_within;
  RefillResult& out;
  std::size_t& every_triple_work;  // the round's, spent by every piece
  const int piece_number;
  const std::vector<Face>& piece;
  // Its corners, the corners next to each, and its outline's sides.
  const std::vector<Vertex> corners;
  const std::vector<std::pair<Vertex, Vertex>> next_to, outline_sides;
  double& bare;                               // ground it leaves bare
  const std::vector<std::size_t>& crossings;  // its crossings' numbers
  // Points of the piece alone: every face at them is bare.
  std::vector<Vertex> alone;
  // The candidates: triangles on survey points of the piece near one another.
  struct Candidate {
    bool at_alone;
    double area;
    std::array<Vertex, 3> v;
  };
  std::vector<Candidate> candidates;
  // Whether a bound cut the covering of this piece short: what it leaves
  // bare is then told.
  bool bounded = false;
  // The side running on through the crossing whose ears are taken, where
  // it runs on to another crossing.
  std::vector<std::pair<Vec2, Vec2>> running_on;
  std::vector<Corners> taken;

  Vec2 where(const Vertex& v) const { return v->info().id < n ? coords[v->info().id] : at(v); }
  bool survey(const Vertex& v) const { return v->info().id < n; }
  bool within_limit(const Triple& t) const { return within_side_limit(t, coords, well_within, in.side_limit); }
  // Its number among the crossings, for a vertex that is no survey point.
  std::size_t crossing_of(const Vertex& v) const {
    const std::size_t id = v->info().id;
    if (id < n || id - n >= crossing_at.size()) throw std::logic_error("refill: a vertex of no crossing");
    return id - n;
  }

  bool in_piece(const Face& f) const {
    return !refill.is_infinite(f) && f->info().state == 3 && f->info().piece == piece_number;
  }

  std::vector<Vertex> neighbours(const Vertex& v) const {
    std::vector<Vertex> out_;
    for (auto it = std::lower_bound(next_to.begin(), next_to.end(), std::make_pair(v, v),
                                    [](const auto&p, const auto&q) { return by_id(p.first, q.first); });
         it != next_to.end() && it->first == v; ++it)
      out_.push_back(it->second);
    return out_;
  }

  // The points alone and the candidates.
  void gather() {
    for (const Vertex& v : corners) {
      if (!survey(v)) continue;
      bool all_bare = true;
      auto f = refill.incident_faces(v), done = f;
      do {
        all_bare = all_bare && (refill.is_infinite(f) || f->info().state != 1);
      } while (++f != done);
      if (all_bare) alone.push_back(v);
    }
    // The survey points of the piece near each: those within two steps
    // of it, and the nearest within reach, the nearest kept. Through a
    // crossing every point of its fan is two steps from every other, so
    // the steps alone could give a number growing with the cube of the
    // piece's; the nearest alone could miss a point beyond a crossing on
    // the side running on through it.
    std::vector<Vertex> survey_corners;
    std::vector<Box> corner_boxes;
    for (const Vertex& v : corners)
      if (survey(v)) {
        survey_corners.push_back(v);
        corner_boxes.emplace_back();
        corner_boxes.back().add(where(v));
      }
    const BoxGrid corner_grid(corner_boxes);
    Box piece_box;
    for (const Box& b : corner_boxes) piece_box.add_box(b);
    const double first_reach = survey_corners.empty() ? 0.0
                                                      : 2.0 * std::sqrt((piece_box.max_x - piece_box.min_x) *
                                                                        (piece_box.max_y - piece_box.min_y) /
                                                                        static_cast<double>(survey_corners.size()));
    std::vector<std::vector<Vertex>> near_of;
    for (const Vertex& a : survey_corners) {
      const Vec2 pa = where(a);
      std::vector<Vertex> near;
      for (const Vertex& b : neighbours(a)) {
        near.push_back(b);
        for (const Vertex& c : neighbours(b)) near.push_back(c);
      }
      Box at_a;
      at_a.add(pa);
      std::size_t found = 0;
      for (double reach = std::max(first_reach, 1e-3);; reach *= 2.0) {
        const double r = std::min(reach, in.side_limit);
        const bool last = !(r < in.side_limit) || !std::isfinite(reach);
        found = 0;
        corner_grid.visit(at_a, r, [&](std::size_t) { ++found; });
        if (found > kMostNear || last) {
          corner_grid.visit(at_a, r, [&](std::size_t m) { near.push_back(survey_corners[m]); });
          break;
        }
      }
      std::sort(near.begin(), near.end(), by_id);
      near.erase(std::unique(near.begin(), near.end()), near.end());
      near.erase(std::remove_if(near.begin(), near.end(), [&](const Vertex& v) { return !survey(v) || !by_id(a, v); }),
                 near.end());
      const auto squared = [&](const Vertex& v) {
        const Vec2 p = where(v);
        return (p.x - pa.x) * (p.x - pa.x) + (p.y - pa.y) * (p.y - pa.y);
      };
      if (near.size() > kMostNear) {
        std::nth_element(near.begin(), near.begin() + static_cast<std::ptrdiff_t>(kMostNear), near.end(),
                         [&](const Vertex& x, const Vertex& y) {
                           const double dx = squared(x), dy = squared(y);
                           return dx != dy ? dx < dy : by_id(x, y);
                         });
        near.resize(kMostNear);
        std::sort(near.begin(), near.end(), by_id);
      }
      near.insert(near.begin(), a);  // first: the corner they are near
      near_of.push_back(std::move(near));
    }
    for (std::vector<Vertex>& with_corner : near_of) {
      const Vertex a = with_corner.front();
      const std::vector<Vertex> near(with_corner.begin() + 1, with_corner.end());
      for (std::size_t i = 0; i < near.size(); ++i)
        for (std::size_t j = i + 1; j < near.size(); ++j) {
          std::array<Vertex, 3> t{a, near[i], near[j]};
          const int turn = orientation_sign(where(t[0]), where(t[1]), where(t[2]));
          if (turn == 0) continue;
          if (turn < 0) std::swap(t[1], t[2]);
          const Vec2 p0 = where(t[0]), p1 = where(t[1]), p2 = where(t[2]);
          const bool at_alone = std::binary_search(alone.begin(), alone.end(), t[0], by_id) ||
                                std::binary_search(alone.begin(), alone.end(), t[1], by_id) ||
                                std::binary_search(alone.begin(), alone.end(), t[2], by_id);
          candidates.push_back({at_alone, std::abs((p1.x - p0.x) * (p2.y - p0.y) - (p1.y - p0.y) * (p2.x - p0.x)), t});
        }
    }
    std::sort(candidates.begin(), candidates.end(), [](const Candidate& x, const Candidate& y) {
      if (x.at_alone != y.at_alone) return x.at_alone;
      if (x.area != y.area) return x.area > y.area;
      return std::lexicographical_compare(x.v.begin(), x.v.end(), y.v.begin(), y.v.end(), by_id);
    });
  }

  // Whether the triangle (a, b, c), counter-clockwise, lies in the piece.
  bool fits(const Vertex& a, const Vertex& b, const Vertex& c) {
    const Vec2 pa = where(a), pb = where(b), pc = where(c);
    if (!within_limit({a->info().id, b->info().id, c->info().id})) return false;
    const Corners t{pa, pb, pc};
    // Its sides through crossings: a crossing is placed only to the
    // rounding of its construction, so one on a side counts as inside
    // but where the side through it runs straight on and the ground
    // missing at it lies off the triangle's hand.
    std::array<bool, 3> straight_side{};
    for (const Vertex& v : corners) {
      if (v == a || v == b || v == c) continue;
      const Vec2 p = where(v);
      if (!survey(v)) {
        bool on = false;
        for (std::size_t e = 0; e < 3; ++e)
          if (near_side(t[e], t[(e + 1) % 3], p)) on = true, straight_side[e] = true;
        if (on) continue;
      }
      if (holds_closed(t, p)) return false;
    }
    for (const auto& [u, w] : outline_sides) {
      const bool u_end = u == a || u == b || u == c, w_end = w == a || w == b || w == c;
      if (u_end && w_end) continue;
      const Vec2 pu = where(u), pw = where(w);
      bool touching = false;
      for (std::size_t e = 0; e < 3; ++e) {
        const Vec2 &s0 = t[e], &s1 = t[(e + 1) % 3], &apex = t[(e + 2) % 3];
        const bool u_on = !survey(u) && straight_side[e] && near_side(s0, s1, pu);
        const bool w_on = !survey(w) && straight_side[e] && near_side(s0, s1, pw);
        if (!u_on && !w_on) continue;
        touching = true;
        const int hand = orientation_sign(s0, s1, apex);
        if ((u_on && !w_on && orientation_sign(s0, s1, pw) == hand) ||
            (w_on && !u_on && orientation_sign(s0, s1, pu) == hand))
          return false;
      }
      if (touching || u_end || w_end) {
        // A side from a corner of the triangle must not run into it.
        if (u_end != w_end) {
          const Vertex& end = u_end ? u : w;
          const Vec2 other = u_end ? pw : pu;
          const std::size_t k = end == a ? 0 : end == b ? 1 : 2;
          const Vec2 &prev = t[(k + 2) % 3], &here = t[k], &next = t[(k + 1) % 3];
          const Vertex& far_end = u_end ? w : u;
          const bool along = !survey(far_end) && (near_side(here, next, other) || near_side(prev, here, other));
          if (!along && orientation_sign(here, next, other) > 0 && orientation_sign(prev, here, other) > 0)
            return false;
        }
        continue;
      }
      for (std::size_t e = 0; e < 3; ++e)
        if (cross_properly(t[e], t[(e + 1) % 3], pu, pw)) return false;
    }
    // Nor, while the ears round crossings are taken, may it cross a
    // side running on through a crossing to another: the triangle on
    // that side comes first.
    for (const auto& [q0, q1] : running_on)
      for (std::size_t e = 0; e < 3; ++e) {
        const Vec2 &s0 = t[e], &s1 = t[(e + 1) % 3];
        if (near_side(s0, s1, q0) || near_side(s0, s1, q1)) continue;
        if (cross_properly(s0, s1, q0, q1)) return false;
      }
    // Walked from a face at a corner: from nowhere in particular the
    // walk crosses the whole refill, along a long border every time.
    Cdt::Locate_type lt;
    int li = 0;
    const Face f = refill.locate(CgalPoint((pa.x + pb.x + pc.x) / 3.0, (pa.y + pb.y + pc.y) / 3.0), lt, li, a->face());
    // Its middle on a side between two faces: both in the piece.
    if (lt == Cdt::EDGE) return in_piece(f) && in_piece(f->neighbor(li));
    return lt == Cdt::FACE && in_piece(f);
  }

  bool take(const Vertex& a, const Vertex& b, const Vertex& c) {
    const Corners t{where(a), where(b), where(c)};
    for (const Corners& o : taken)
      if (interiors_overlap(t, o)) return false;
    if (!fits(a, b, c)) return false;
    taken.push_back(t);
    bare -= area_of(t[0], t[1], t[2]);
    out.added.push_back({a->info().id, b->info().id, c->info().id});
    return true;
  }

  // Round each crossing, the tips of the chain of points round it that
  // lie beyond the line between their neighbours on it, and the
  // triangles on the sides running on to another crossing.
  void ears() {
    // Going round each crossing, the tips of the chain of points
    // round it that lie beyond the line between their neighbours on it:
    // what is left then bends towards the crossing everywhere, the least
    // a crossing leaves bare on its hand.
    for (const Vertex& x : corners) {
      if (survey(x)) continue;
      std::vector<Face> around;
      auto f = refill.incident_faces(x), done = f;
      do {
        around.push_back(f);
      } while (++f != done);
      const std::size_t m = around.size();
      std::size_t first = m;
      for (std::size_t i = 0; i < m && first == m; ++i)
        if (in_piece(around[i]) && !in_piece(around[(i + m - 1) % m])) first = i;
      if (first == m) first = 0;
      const Vec2 px = where(x);
      const std::size_t straight_end = runs_to[crossing_of(x)];
      running_on.clear();
      if (straight_end != kNone && straight_end >= n) running_on.emplace_back(px, crossing_at[straight_end - n]);
      std::vector<Vertex> stack;
      const auto next = [&](const Vertex& q) {
        if (!survey(q)) return;  // another crossing: whether an ear may pass it, the ear's fit tells
        while (stack.size() >= 2) {
          const Vertex &s2 = stack[stack.size() - 2], &s1 = stack.back();
          if (s1->info().id == straight_end) break;  // the side running on stays whole
          const Vec2 p2 = where(s2), p1 = where(s1), pq = where(q);
          if (orientation_sign(p2, p1, pq) <= 0) break;
          if (orientation_sign(px, p2, pq) <= 0 && !near_side(p2, pq, px)) break;
          if (!take(s2, s1, q)) break;
          stack.pop_back();
        }
        stack.push_back(q);
      };
      for (std::size_t i = 0; i < m; ++i) {
        const Face& g = around[(first + i) % m];
        if (!in_piece(g)) {
          stack.clear();
          continue;
        }
        const int j = g->index(x);
        if (stack.empty()) next(g->vertex(Cdt::ccw(j)));
        next(g->vertex(Cdt::cw(j)));
      }
    }
    running_on.clear();
    // Where the side a crossing runs on along meets another crossing
    // before a survey point, the ears round the crossing cannot reach
    // along it: on each hand, the triangle standing on that side
    // between the survey points of the piece on it nearest the
    // crossing, where one fits, covers that hand up to the side.
    for (const Vertex& x : corners) {
      if (survey(x)) continue;
      const auto [u, v] = runs_along[crossing_of(x)];
      if (u == kNone || runs_to[crossing_of(x)] < n) continue;
      const Vec2 px = where(x), pu = coords[u], pv = coords[v];
      const Vec2 along{pv.x - pu.x, pv.y - pu.y};
      Vertex ends[2];
      double nearest[2] = {std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity()};
      std::vector<Vertex> off_line;
      for (const Vertex& w : corners) {
        if (!survey(w)) continue;
        const Vec2 p = where(w);
        if (orientation_sign(pu, pv, p) != 0) {
          off_line.push_back(w);
          continue;
        }
        const double d = (p.x - px.x) * along.x + (p.y - px.y) * along.y;
        const int e = d > 0 ? 1 : 0;
        if (d != 0.0 && std::abs(d) < nearest[e]) nearest[e] = std::abs(d), ends[e] = w;
      }
      if (ends[0] == Vertex() || ends[1] == Vertex()) continue;
      const Vec2 p0 = where(ends[0]), p1 = where(ends[1]);
      const auto height = [&](const Vertex& w) {
        const Vec2 p = where(w);
        return std::abs((p1.x - p0.x) * (p.y - p0.y) - (p1.y - p0.y) * (p.x - p0.x));
      };
      std::sort(off_line.begin(), off_line.end(), [&](const Vertex& a, const Vertex& b) {
        const double ha = height(a), hb = height(b);
        return ha != hb ? ha < hb : by_id(a, b);
      });
      for (const int hand : {1, -1})
        for (const Vertex& w : off_line) {
          if (orientation_sign(p0, p1, where(w)) != hand) continue;
          if (hand > 0 ? take(ends[0], ends[1], w) : take(ends[1], ends[0], w)) break;
        }
    }
  }

  void own_triangles() {
    // The piece's survey points triangulated among themselves, the
    // piece's outline sides between them kept: what stays bare then lies
    // between that triangulation and the crossings (a long piece, whose
    // crossing's fan reaches far, is covered as the ground round it is).
    // Each of its triangles that fits is taken.
    {
      std::vector<Vec2> positions;
      std::vector<std::size_t> ids;
      std::vector<Vertex> of;  // by place: the piece's vertex
      for (const Vertex& v : corners)
        if (survey(v)) {
          positions.push_back(where(v));
          ids.push_back(v->info().id);
          of.push_back(v);
        }
      if (positions.size() >= 3) {
        Cdt own;
        const std::vector<Vertex> handles = insert_sorted(own, positions, ids);
        // The place of each point number among them.
        std::vector<std::pair<std::size_t, std::size_t>> place(ids.size());
        for (std::size_t i = 0; i < ids.size(); ++i) place[i] = {ids[i], i};
        std::sort(place.begin(), place.end());
        const auto place_of = [&](std::size_t id) {
          const auto it = std::lower_bound(place.begin(), place.end(), std::make_pair(id, std::size_t{0}));
          return it != place.end() && it->first == id ? it->second : kNone;
        };
        for (const auto& [u, w] : outline_sides) {
          const std::size_t a = place_of(u->info().id), b = place_of(w->info().id);
          if (a != kNone && b != kNone && handles[a] != handles[b]) own.insert_constraint(handles[a], handles[b]);
        }
        for (auto f = own.finite_faces_begin(); f != own.finite_faces_end(); ++f) {
          const std::size_t a = place_of(f->vertex(0)->info().id), b = place_of(f->vertex(1)->info().id),
                            c = place_of(f->vertex(2)->info().id);
          if (a != kNone && b != kNone && c != kNone) take(of[a], of[b], of[c]);
        }
      }
    }
  }

  // Any other that fits, the larger first.
  void largest() {
    for (const Candidate& c : candidates) {
      const Corners t{where(c.v[0]), where(c.v[1]), where(c.v[2])};
      bool clear = true;
      for (const Corners& o : taken) clear = clear && !interiors_overlap(t, o);
      if (!clear || !fits(c.v[0], c.v[1], c.v[2])) continue;
      taken.push_back(t);
      bare -= area_of(t[0], t[1], t[2]);
      out.added.push_back({c.v[0]->info().id, c.v[1]->info().id, c.v[2]->info().id});
    }
  }

  // Last, every triangle on the survey points of the piece (or of each
  // region of bare ground left in a larger one) that still fits, the
  // larger first: none that could still be taken is left (taking one
  // only ever rules others out). Past a count of points the cube of it
  // would be too many to try.
  void every_triple(const std::vector<Vertex>& points) {
    if (points.size() < 3) return;
    if (points.size() > kMostEveryTriple) {
      bounded = true;
      return;
    }
    const std::size_t triples = points.size() * (points.size() - 1) * (points.size() - 2) / 6;
    const std::size_t work = triples * (corners.size() + outline_sides.size() + taken.size() + 1);
    if (work > kEveryTripleWork - every_triple_work) {
      bounded = true;
      return;
    }
    every_triple_work += work;
    std::vector<Candidate> all;
    for (std::size_t i = 0; i < points.size(); ++i)
      for (std::size_t j = i + 1; j < points.size(); ++j)
        for (std::size_t k = j + 1; k < points.size(); ++k) {
          std::array<Vertex, 3> t{points[i], points[j], points[k]};
          const int turn = orientation_sign(where(t[0]), where(t[1]), where(t[2]));
          if (turn == 0) continue;
          if (turn < 0) std::swap(t[1], t[2]);
          all.push_back({false, area_of(where(t[0]), where(t[1]), where(t[2])), t});
        }
    std::sort(all.begin(), all.end(), [](const Candidate& x, const Candidate& y) {
      if (x.area != y.area) return x.area > y.area;
      return std::lexicographical_compare(x.v.begin(), x.v.end(), y.v.begin(), y.v.end(), by_id);
    });
    for (const Candidate& c : all) take(c.v[0], c.v[1], c.v[2]);
  }

  // The bare ground the passes left, split by the triangles taken into
  // regions, each with the survey points on it: a triangle that still
  // fits lies in one region, its corners on that region's points.
  std::vector<std::vector<Vertex>> bare_regions(std::size_t first_added) {
    std::vector<std::vector<Vertex>> regions;
    Cdt sub;
    std::vector<Vertex> placed(corners.size());
    for (std::size_t i = 0; i < corners.size(); ++i) {
      const Vec2 p = where(corners[i]);
      placed[i] = sub.insert(CgalPoint(p.x, p.y));
      placed[i]->info().id = i;
    }
    const auto place_of = [&](const Vertex& v) {
      return static_cast<std::size_t>(std::lower_bound(corners.begin(), corners.end(), v, by_id) - corners.begin());
    };
    std::vector<std::pair<std::size_t, std::size_t>> by_number;  // survey point number, its place
    for (std::size_t i = 0; i < corners.size(); ++i)
      if (survey(corners[i])) by_number.emplace_back(corners[i]->info().id, i);
    std::sort(by_number.begin(), by_number.end());
    const auto place_of_number = [&](std::size_t id) {
      const auto it = std::lower_bound(by_number.begin(), by_number.end(), std::make_pair(id, std::size_t{0}));
      return it != by_number.end() && it->first == id ? it->second : kNone;
    };
    for (const auto& [u, w] : outline_sides) {
      const Vertex a = placed[place_of(u)], b = placed[place_of(w)];
      if (a != b) sub.insert_constraint(a, b);
    }
    for (std::size_t k = first_added; k < out.added.size(); ++k)
      for (std::size_t e = 0; e < 3; ++e) {
        const std::size_t a = place_of_number(out.added[k][e]), b = place_of_number(out.added[k][(e + 1) % 3]);
        if (a != kNone && b != kNone && placed[a] != placed[b]) sub.insert_constraint(placed[a], placed[b]);
      }
    if (sub.dimension() < 2) return regions;
    // A face of the bare ground left: its middle in the piece and in no
    // triangle taken.
    for (auto f = sub.all_faces_begin(); f != sub.all_faces_end(); ++f) f->info().state = 0;
    for (auto f = sub.finite_faces_begin(); f != sub.finite_faces_end(); ++f) {
      const Vec2 a = at(f->vertex(0)), b = at(f->vertex(1)), c = at(f->vertex(2));
      const Vec2 m{(a.x + b.x + c.x) / 3.0, (a.y + b.y + c.y) / 3.0};
      if (!in_piece(refill.locate(CgalPoint(m.x, m.y), piece.front()))) continue;
      bool under = false;
      for (const Corners& t : taken) under = under || holds_closed(counter_clockwise(t), m);
      if (!under) f->info().state = 1;
    }
    for (auto start = sub.finite_faces_begin(); start != sub.finite_faces_end(); ++start) {
      if (start->info().state != 1) continue;
      std::vector<Face> region{start};
      start->info().state = 2;
      std::vector<std::size_t> points;
      for (std::size_t i = 0; i < region.size(); ++i)
        for (int k = 0; k < 3; ++k) {
          const std::size_t id = region[i]->vertex(k)->info().id;
          if (id < corners.size() && survey(corners[id])) points.push_back(id);
          const Face g = region[i]->neighbor(k);
          if (!sub.is_infinite(g) && g->info().state == 1) {
            g->info().state = 2;
            region.push_back(g);
          }
        }
      std::sort(points.begin(), points.end());
      points.erase(std::unique(points.begin(), points.end()), points.end());
      regions.emplace_back();
      for (std::size_t i : points) regions.back().push_back(corners[i]);
    }
    return regions;
  }

  // Survey points left in no triangle, then the ground covered outside
  // the crossings' wedges (as less: more is better), then the ground
  // left bare.
  std::tuple<std::size_t, double, double> fared(std::size_t first_added,
                                                const std::vector<const Convex*>& piece_wedges) const {
    double outside = 0.0;
    for (std::size_t k = first_added; k < out.added.size(); ++k) {
      const Corners t =
          counter_clockwise(Corners{coords[out.added[k][0]], coords[out.added[k][1]], coords[out.added[k][2]]});
      double in_wedges = 0.0;
      for (const Convex* w : piece_wedges) in_wedges += area_within(t, *w);
      outside += std::max(0.0, area_of(t[0], t[1], t[2]) - in_wedges);
    }
    std::vector<std::size_t> corners_taken;
    corners_taken.reserve(3 * (out.added.size() - first_added));
    for (std::size_t k = first_added; k < out.added.size(); ++k)
      corners_taken.insert(corners_taken.end(), out.added[k].begin(), out.added[k].end());
    std::sort(corners_taken.begin(), corners_taken.end());
    std::size_t left = 0;
    for (const Vertex& v : alone) {
      const std::size_t id = v->info().id;
      if (id < in.kept_corner.size() && in.kept_corner[id]) continue;
      if (!std::binary_search(corners_taken.begin(), corners_taken.end(), id)) ++left;
    }
    return std::make_tuple(left, -outside, bare);
  }

  void cover() {
    gather();
    // Both orders are tried, the ears first (what stays bare bends towards
    // the crossing) and the piece's own triangulation first (a long piece
    // is covered as the ground round it is); the one leaving fewer of the
    // piece's points in no triangle, then less ground bare, is kept, the
    // ears first where they fare alike.
    const std::size_t first_added = out.added.size();
    const double bare_before = bare;
    std::vector<const Convex*> piece_wedges;
    for (std::size_t k : crossings)
      for (const Convex& w : wedges[k]) piece_wedges.push_back(&w);
    ears();
    own_triangles();
    largest();
    const std::vector<Triple> ears_first(out.added.begin() + static_cast<std::ptrdiff_t>(first_added), out.added.end());
    const std::tuple<std::size_t, double, double> ears_fared = fared(first_added, piece_wedges);
    out.added.resize(first_added);
    bare = bare_before;
    taken.clear();
    own_triangles();
    ears();
    largest();
    const std::tuple<std::size_t, double, double> own_fared = fared(first_added, piece_wedges);
    // More points left alone rule the own triangulation out: the rounds
    // turn the crossings beside such points and may do better.
    const bool own_better = std::get<0>(own_fared) > std::get<0>(ears_fared) ? false
                            : std::abs(std::get<1>(own_fared) - std::get<1>(ears_fared)) > kLess
                                ? std::get<1>(own_fared) < std::get<1>(ears_fared)
                                : std::get<2>(own_fared) < std::get<2>(ears_fared) - kLess;
    if (!own_better) {
      out.added.resize(first_added);
      out.added.insert(out.added.end(), ears_first.begin(), ears_first.end());
      bare = std::get<2>(ears_fared);
    }
    taken.clear();
    for (std::size_t k = first_added; k < out.added.size(); ++k)
      taken.push_back({coords[out.added[k][0]], coords[out.added[k][1]], coords[out.added[k][2]]});
    std::vector<Vertex> points;
    for (const Vertex& v : corners)
      if (survey(v)) points.push_back(v);
    if (points.size() <= kMostEveryTriple)
      every_triple(points);
    else
      for (const std::vector<Vertex>& region : bare_regions(first_added)) every_triple(region);
    if (bounded) out.bare_left_by_bounds += bare;
  }
};

// One round's constrained triangulation: every survey point in the ground
// and every crossing a vertex, the outline and the inner edges that meet it
// only at vertices (the locked edges, and at each crossing the side chosen
// running on through it) constraints. Gives the side each crossing runs on
// along; false where the triangulation spans no area. Throws where it holds
// a vertex not put in.
bool triangulate_round(const RoundInput& r, const std::vector<std::size_t>& choice, Cdt& refill,
                       std::vector<std::size_t>& runs_to, std::vector<Edge>& runs_along) {
  const std::vector<Vec2>& coords = *r.in.coords;
  const std::size_t n = coords.size();
  const std::vector<Vec2>& crossing_at = r.crossing_at;
  const std::vector<Edge>& outline = r.outline;
  const std::vector<std::size_t>& ids = r.ids;
  const auto where_id = [&](std::size_t id) { return id < n ? coords[id] : crossing_at[id - n]; };
  std::vector<Edge> edges = r.inner;
  runs_to.assign(crossing_at.size(), kNone);
  runs_along.assign(crossing_at.size(), {kNone, kNone});
  for (std::size_t k = 0; k < crossing_at.size(); ++k)
    if (choice[k] < r.options[k].size()) {
      runs_to[k] = r.options[k][choice[k]];
      runs_along[k] = r.option_sides[k][choice[k]];
      edges.emplace_back(n + k, runs_to[k]);
    }
  const std::vector<Vertex> handles = insert_sorted(refill, r.sorted, ids);
  const std::size_t vertices_put_in = refill.number_of_vertices();
  const auto handle = [&](std::size_t id) {
    const auto it = std::lower_bound(ids.begin(), ids.end(), id);
    return it != ids.end() && *it == id ? handles[static_cast<std::size_t>(it - ids.begin())] : Vertex();
  };
  for (const auto& [a, b] : outline)
    if (handle(a) != handle(b)) refill.insert_constraint(handle(a), handle(b));
  for (const auto& [a, b] : clear_edges(outline, edges, where_id, r.positions))
    if (handle(a) != Vertex() && handle(b) != Vertex() && handle(a) != handle(b))
      refill.insert_constraint(handle(a), handle(b));
  // Two constraints met off the vertices put in (outline sides crossing
  // each other): a vertex with no survey point and no crossing behind it
  // would stand in the refill.
  bool unknown = refill.number_of_vertices() != vertices_put_in;
  for (auto v = refill.finite_vertices_begin(); v != refill.finite_vertices_end() && !unknown; ++v)
    unknown = v->info().id == kNone || v->info().id >= n + crossing_at.size();
  if (unknown) throw std::runtime_error("refill: two constraints crossed off the vertices put in");
  return refill.dimension() == 2;
}

// Marks the ground's faces 1, the rest 0: crossing an outline side changes
// hands.
void mark_ground(Cdt& refill, const std::vector<Edge>& outline) {
  for (auto f = refill.all_faces_begin(); f != refill.all_faces_end(); ++f) f->info().state = -1;
  std::vector<Face> queue{refill.infinite_face()};
  refill.infinite_face()->info().state = 0;
  for (std::size_t q = 0; q < queue.size(); ++q) {
    const Face f = queue[q];
    for (int k = 0; k < 3; ++k) {
      const Face g = f->neighbor(k);
      if (g->info().state != -1) continue;
      const Vertex a = f->vertex(Cdt::cw(k)), b = f->vertex(Cdt::ccw(k));
      bool side = false;
      if (!refill.is_infinite(a) && !refill.is_infinite(b) && refill.is_constrained(Cdt::Edge(f, k))) {
        const std::pair<std::size_t, std::size_t> key{std::min(a->info().id, b->info().id),
                                                      std::max(a->info().id, b->info().id)};
        side = std::binary_search(outline.begin(), outline.end(), key);
      }
      g->info().state = side ? 1 - f->info().state : f->info().state;
      queue.push_back(g);
    }
  }
}

// One round: the refill with the side chosen at each crossing (`choice`,
// an index into its options), its bare pieces covered again where they can
// be, and how it fared. Throws on failure.
Round make_round(const RoundInput& r, const std::vector<std::size_t>& choice) {
  const RefillInput& in = r.in;
  const std::vector<Vec2>& coords = *in.coords;
  const std::size_t n = coords.size();
  const std::vector<Vec2>& crossing_at = r.crossing_at;
  const std::vector<std::vector<Convex>>& wedges = r.wedges;
  const std::vector<Edge>& outline = r.outline;
  const double well_within = r.well_within;
  Round made;
  RefillResult& out = made.out;
  std::vector<std::size_t> runs_to;  // the vertex the side at each crossing runs on to
  std::vector<Edge> runs_along;      // and that side
  Cdt refill;
  if (!triangulate_round(r, choice, refill, runs_to, runs_along)) {
    made.flat = true;
    return made;
  }
  mark_ground(refill, outline);
  const auto within_limit = [&](const Triple& t) { return within_side_limit(t, coords, well_within, in.side_limit); };
  // The faces at crossings stay bare, but not all of their ground need:
  // in each piece of them, triangles on its survey points that lie in it
  // (holding none of its corners, crossing none of its outline's sides, a
  // crossing allowed on a side where the side through it runs straight on)
  // and over none taken before are taken, those at points of the piece
  // alone first, then the larger first. One pass leaves none that could
  // still be taken: taking one only ever rules others out.
  for (auto f = refill.finite_faces_begin(); f != refill.finite_faces_end(); ++f)
    if (f->info().state == 1)
      for (int k = 0; k < 3; ++k)
        if (f->vertex(k)->info().id >= coords.size()) f->info().state = 2;
  std::size_t bare_crossings = 0;
  std::size_t every_triple_work = 0;
  std::vector<std::vector<std::size_t>> piece_crossings{{}};  // by piece number
  std::vector<double> piece_bare{0.0};                        // ground each leaves bare
  {
    const auto survey = [&](const Vertex& v) { return v->info().id < n; };
    // Its number among the crossings, for a vertex that is no survey point.
    const auto crossing_of = [&](const Vertex& v) {
      const std::size_t id = v->info().id;
      if (id < n || id - n >= crossing_at.size()) throw std::logic_error("refill: a vertex of no crossing");
      return id - n;
    };
    std::vector<Face> piece;
    int piece_number = 0;
    for (auto start = refill.finite_faces_begin(); start != refill.finite_faces_end(); ++start) {
      if (start->info().state != 2) continue;
      ++piece_number;
      piece.assign(1, start);
      start->info().state = 3;  // bare, in a piece
      start->info().piece = piece_number;
      for (std::size_t i = 0; i < piece.size(); ++i)
        for (int k = 0; k < 3; ++k) {
          const Face g = piece[i]->neighbor(k);
          if (!refill.is_infinite(g) && g->info().state == 2) {
            g->info().state = 3;
            g->info().piece = piece_number;
            piece.push_back(g);
          }
        }
      const auto in_piece = [&](const Face& f) {
        return !refill.is_infinite(f) && f->info().state == 3 && f->info().piece == piece_number;
      };
      // Its corners, the corners next to each, and its outline's sides.
      std::vector<Vertex> corners;
      std::vector<std::pair<Vertex, Vertex>> next_to, outline_sides;
      for (const Face& f : piece)
        for (int k = 0; k < 3; ++k) {
          corners.push_back(f->vertex(k));
          next_to.emplace_back(f->vertex(k), f->vertex(Cdt::ccw(k)));
          next_to.emplace_back(f->vertex(Cdt::ccw(k)), f->vertex(k));
          if (!in_piece(f->neighbor(k))) outline_sides.emplace_back(f->vertex(Cdt::ccw(k)), f->vertex(Cdt::cw(k)));
        }
      std::sort(corners.begin(), corners.end(), by_id);
      corners.erase(std::unique(corners.begin(), corners.end()), corners.end());
      std::sort(next_to.begin(), next_to.end(), by_ids);
      next_to.erase(std::unique(next_to.begin(), next_to.end()), next_to.end());
      piece_crossings.emplace_back();
      piece_bare.push_back(0.0);
      for (const Face& f : piece) piece_bare.back() += area_of(at(f->vertex(0)), at(f->vertex(1)), at(f->vertex(2)));
      for (const Vertex& v : corners)
        if (!survey(v)) {
          ++bare_crossings;
          piece_crossings.back().push_back(crossing_of(v));
        }
      if (corners.size() > kMostPieceCorners) {
        out.bare_left_by_bounds += piece_bare.back();
        continue;
      }
      PieceCovering covering{refill,
                             in,
                             coords,
                             n,
                             crossing_at,
                             runs_to,
                             runs_along,
                             wedges,
                             well_within,
                             out,
                             every_triple_work,
                             piece_number,
                             piece,
                             std::move(corners),
                             std::move(next_to),
                             std::move(outline_sides),
                             piece_bare.back(),
                             piece_crossings.back(),
                             {},
                             {},
                             false,
                             {},
                             {}};
      covering.cover();
    }
  }
  for (auto f = refill.finite_faces_begin(); f != refill.finite_faces_end(); ++f) {
    if (f->info().state != 1) continue;
    const Triple t{f->vertex(0)->info().id, f->vertex(1)->info().id, f->vertex(2)->info().id};
    if (!within_limit(t)) {
      ++out.long_sides;
      continue;
    }
    out.added.push_back(t);
  }

  out.bare_crossings = bare_crossings;
  // How this round fared, as a whole and at each crossing: survey points
  // in no triangle (beside it), then the ground left bare (in its pieces).
  std::vector<char> corner(n, 0);
  for (const Triple& t : out.added)
    for (std::size_t id : t) corner[id] = 1;
  std::pair<std::size_t, double> fared{0, 0.0};
  std::vector<std::pair<std::size_t, double>> at_crossing(crossing_at.size(), {0, 0.0});
  for (std::size_t p = 1; p < piece_bare.size(); ++p) {
    fared.second += piece_bare[p];
    for (std::size_t k : piece_crossings[p]) at_crossing[k].second += piece_bare[p];
  }
  for (auto v = refill.finite_vertices_begin(); v != refill.finite_vertices_end(); ++v) {
    const std::size_t id = v->info().id;
    if (id >= n || corner[id] || (id < in.kept_corner.size() && in.kept_corner[id])) continue;
    ++fared.first;
    auto f = refill.incident_faces(v), done = f;
    do {
      if (!refill.is_infinite(f) && f->info().state == 3)
        for (std::size_t k : piece_crossings[static_cast<std::size_t>(f->info().piece)]) ++at_crossing[k].first;
    } while (++f != done);
  }
  made.fared = fared;
  made.at_crossing = std::move(at_crossing);
  return made;
}

// The rounds made and the best kept: every crossing's first side, every
// next side, the better at each, then twice the crossings beside survey
// points left in no triangle turned; the one leaving fewest points in no
// triangle, then least ground bare.
RefillResult best_round(const RoundInput& r) {
  const std::vector<std::vector<std::size_t>>& options = r.options;
  const std::vector<Vec2>& crossing_at = r.crossing_at;
  struct Made {
    std::vector<std::size_t> choice;
    Round round;
    std::exception_ptr failure;
  };
  std::vector<Made> tried;
  const auto round_of = [&](const std::vector<std::size_t>& choice) {
    auto it = std::find_if(tried.begin(), tried.end(), [&](const Made& m) { return m.choice == choice; });
    if (it == tried.end()) {
      tried.push_back({choice, make_round(r, choice), nullptr});
      it = tried.end() - 1;
    }
    if (it->failure) std::rethrow_exception(it->failure);
    return static_cast<std::size_t>(it - tried.begin());
  };
  std::vector<std::size_t> choice(crossing_at.size(), 0);
  {
    // The first two rounds (every crossing's first side, every next side)
    // are known before either is made: they are made side by side.
    std::vector<std::size_t> next = choice;
    for (std::size_t k = 0; k < next.size(); ++k)
      if (options[k].size() > 1) next[k] = 1;
    tried.resize(next == choice ? 1 : 2);
    tried[0].choice = choice;
    if (tried.size() > 1) tried[1].choice = next;
    // With two crossings to choose at there are but four choices: every
    // first side, every next one and the two mixed ones, all a later round
    // can take. Where the machine has the threads the mixed ones are made
    // beside the first two (one never asked for only cost a spare thread).
    std::vector<std::size_t> choosing;
    for (std::size_t k = 0; k < options.size(); ++k)
      if (options[k].size() > 1) choosing.push_back(k);
    if (choosing.size() == 2 && std::thread::hardware_concurrency() >= 4)
      for (const std::size_t turned : choosing) {
        tried.push_back({choice, Round{}, nullptr});
        tried.back().choice[turned] = 1;
      }
    run_shares(tried.size(), tried.size(), [&](std::size_t share, std::size_t, std::size_t) {
      try {
        tried[share].round = make_round(r, tried[share].choice);
      } catch (...) {
        tried[share].failure = std::current_exception();
      }
    });
  }
  std::pair<std::size_t, double> best_fared{0, 0.0};
  std::size_t best = 0;
  std::vector<std::size_t> best_choice;
  std::vector<std::pair<std::size_t, double>> best_at_crossing, first_at_crossing;
  for (int round = 0;; ++round) {
    const std::size_t this_round = round_of(choice);
    if (tried[this_round].round.flat) return {};
    const std::pair<std::size_t, double> fared = tried[this_round].round.fared;
    const std::vector<std::pair<std::size_t, double>> at_crossing = tried[this_round].round.at_crossing;
    // A round that is not the best never will be (made again, it fares the
    // same): its triangles go.
    if (round == 0 || fares_better(fared, best_fared)) {
      if (best != this_round) tried[best].round.out = RefillResult{};
      best_fared = fared;
      best = this_round;
      best_choice = choice;
      best_at_crossing = at_crossing;
    } else if (this_round != best) {
      tried[this_round].round.out = RefillResult{};
    }
    bool again = false;
    if (round == 0) {
      // Every crossing's next side.
      first_at_crossing = at_crossing;
      for (std::size_t k = 0; k < choice.size(); ++k)
        if (options[k].size() > 1) choice[k] = 1, again = true;
    } else if (round == 1) {
      // Each crossing's side that fared better at it.
      for (std::size_t k = 0; k < choice.size(); ++k)
        if (options[k].size() > 1) {
          choice[k] = fares_better(at_crossing[k], first_at_crossing[k]) ? 1 : 0;
          again = true;
        }
    } else if (round < kLastRound && best_fared.first > 0) {
      // From the best so far, the crossings beside points in no triangle
      // turn to their other side.
      choice = best_choice;
      for (std::size_t k = 0; k < choice.size(); ++k)
        if (best_at_crossing[k].first > 0 && options[k].size() > 1) choice[k] = 1 - choice[k], again = true;
      best_at_crossing.assign(best_at_crossing.size(), {0, 0.0});  // turned once
    }
    if (!again) return std::move(tried[best].round.out);
  }
}

}  // namespace

namespace {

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
std::optional<Ground> find_ground(const RefillInput& in) {
  const std::vector<Vec2>& coords = *in.coords;
  const std::vector<Triple>& removed = in.removed;
  const std::vector<Triple>& covering = in.covering;

  // Survey points by position, to find those on a side running on through
  // a crossing.
  std::vector<Box> point_boxes;
  point_boxes.reserve(in.points.size());
  for (std::size_t i : in.points) {
    Box b;
    b.add(coords[i]);
    point_boxes.push_back(b);
  }
  // The outlines' arrangement is made while the points and both sets of
  // triangles are gridded beside it, and the points put in the order they
  // are located in it.
  BoxGrid point_grid;
  auto arrangement = std::make_unique<Arrangement>();
  std::optional<TriangleCover> removed_grid, covering_grid;
  SortedPositions located;
  run_shares(3, 3, [&](std::size_t share, std::size_t, std::size_t) {
    if (share == 0) {
      arrangement->build(removed, covering, coords);
    } else if (share == 1) {
      removed_grid.emplace(removed, coords);
    } else {
      covering_grid.emplace(covering, coords);
      point_grid = BoxGrid(point_boxes);
      std::vector<Vec2> positions;
      positions.reserve(in.points.size());
      for (std::size_t i : in.points) positions.push_back(coords[i]);
      located = sorted_positions(positions);
    }
  });
  if (arrangement->cdt.dimension() < 2) return {};
  const TriangleCover &removed_cover = *removed_grid, &covering_cover = *covering_grid;
  arrangement->classify(removed_cover, covering_cover);
  Cdt& cdt = arrangement->cdt;

  // The survey points in the ground. One on an outline side splits it, so
  // that the outline's sides hold no point between their ends.
  std::vector<char> in_ground(coords.size(), 0);
  std::vector<Vec2> on_outline;
  std::vector<std::size_t> on_outline_ids;
  {
    Face hint;
    for (std::size_t n : located.order) {
      const std::size_t id = in.points[n];
      Cdt::Locate_type lt;
      int li = 0;
      const Face f = cdt.locate(located.points[n], lt, li, hint);
      if (f != Face()) hint = f;
      switch (lt) {
        case Cdt::VERTEX: {
          const Vertex v = f->vertex(li);
          // A crossing that falls on a survey point is that point.
          if (v->info().id == kNone) v->info().id = id;
          if (v->info().id == id && arrangement->touches_ground(v)) in_ground[id] = 1;
          break;
        }
        case Cdt::FACE:
          if (Arrangement::state(f) == 1) in_ground[id] = 1;
          break;
        case Cdt::EDGE: {
          const int a = Arrangement::state(f), b = Arrangement::state(f->neighbor(li));
          if (a == 1 || b == 1) in_ground[id] = 1;
          if (a != b && cdt.is_constrained(Cdt::Edge(f, li))) {
            on_outline.push_back(coords[id]);
            on_outline_ids.push_back(id);
          }
          break;
        }
        default:
          break;
      }
    }
  }
  if (!on_outline.empty()) {
    insert_sorted(cdt, on_outline, on_outline_ids);
    arrangement->classify(removed_cover, covering_cover);
  }

  // The outline, its crossings numbered after the survey points.
  std::size_t next_temporary = coords.size();
  std::vector<std::pair<std::size_t, std::size_t>> outline;
  std::vector<Vec2> crossing_at;
  arrangement->outline([&](const Vertex& a, const Vertex& b) {
    for (const Vertex& v : {a, b})
      if (v->info().id == kNone) {
        v->info().id = next_temporary++;
        crossing_at.push_back(at(v));
      }
    outline.emplace_back(std::min(a->info().id, b->info().id), std::max(a->info().id, b->info().id));
  });
  if (outline.empty()) return {};
  // Where an outline side crosses a side inside the ground, the outline
  // runs straight on: that crossing is no corner, and the side is whole.
  const std::size_t n = coords.size();
  {
    std::vector<std::vector<std::size_t>> next_to(crossing_at.size());
    for (const auto& [a, b] : outline) {
      if (a >= n) next_to[a - n].push_back(b);
      if (b >= n) next_to[b - n].push_back(a);
    }
    const auto where = [&](std::size_t id) { return id < n ? coords[id] : crossing_at[id - n]; };
    std::vector<char> through(crossing_at.size(), 0);
    for (std::size_t k = 0; k < crossing_at.size(); ++k)
      through[k] = next_to[k].size() == 2 && next_to[k][0] != next_to[k][1] &&
                   near_side(where(next_to[k][0]), where(next_to[k][1]), crossing_at[k]);
    const auto is_through = [&](std::size_t id) { return id >= n && through[id - n]; };
    std::vector<std::pair<std::size_t, std::size_t>> joined;
    joined.reserve(outline.size());
    for (const auto& [a, b] : outline) {
      if (is_through(a) && is_through(b)) continue;  // within a run, given by its ends
      std::size_t from = is_through(a) ? b : a, to = is_through(a) ? a : b, before = from;
      for (std::size_t steps = 0; is_through(to) && steps <= crossing_at.size(); ++steps) {
        const std::vector<std::size_t>& next = next_to[to - n];
        const std::size_t after = next[0] == before ? next[1] : next[0];
        before = to;
        to = after;
      }
      if (is_through(to)) throw std::runtime_error("refill: an outline without a corner");
      joined.emplace_back(std::min(from, to), std::max(from, to));
    }
    outline = std::move(joined);
    for (std::size_t k = 0; k < crossing_at.size(); ++k)
      if (through[k]) crossing_at[k] = {std::numeric_limits<double>::quiet_NaN(), 0.0};
  }
  std::vector<Vec2> positions;
  std::vector<std::size_t> ids;
  for (const auto& [a, b] : outline)
    for (std::size_t id : {a, b})
      if (id < coords.size()) in_ground[id] = 1;
  for (std::size_t i = 0; i < coords.size(); ++i)
    if (in_ground[i]) {
      positions.push_back(coords[i]);
      ids.push_back(i);
    }
  for (std::size_t k = 0; k < crossing_at.size(); ++k)
    if (finite(crossing_at[k])) {
      positions.push_back(crossing_at[k]);
      ids.push_back(n + k);
    }
  return Ground{std::move(point_grid),  std::move(removed_grid), std::move(in_ground), std::move(outline),
                std::move(crossing_at), std::move(positions),    std::move(ids)};
}

// At each crossing, the sides that may run on through it, best first, and
// the corners there no triangle on survey points may reach all of.
struct Crossings {
  std::vector<std::vector<std::size_t>> options;  // the vertex each side runs on to
  std::vector<std::vector<Convex>> wedges;
  std::vector<std::vector<Edge>> option_sides;  // each option's side, by its ends
};

Crossings crossing_options(const RefillInput& in, const Ground& ground) {
  const std::vector<Vec2>& coords = *in.coords;
  const std::vector<Triple>& removed = in.removed;
  const std::size_t n = coords.size();
  const std::vector<Vec2>& crossing_at = ground.crossing_at;
  const std::vector<char>& in_ground = ground.in_ground;
  const TriangleCover& removed_cover = *ground.removed_cover;
  const BoxGrid& point_grid = ground.point_grid;
  // At a crossing, the ground on one hand of one of the two crossing sides
  // can be covered up to that side by triangles on survey points, the side
  // running on through the crossing as an edge; only the other side's
  // corner then stays bare. The sides at each crossing are ranked: first
  // those whose far end lies in the other side's triangle (the bare corner
  // then stays within that triangle), and whose other side's end keeps
  // ground off the triangles on the crossing (else it would be a corner of
  // no triangle); then by the bare corner, the triangle from the crossing
  // to the far ends of the two sides. Each is kept as the vertex it runs on
  // to, best first.
  std::vector<std::vector<std::size_t>> options(crossing_at.size());
  // At each crossing, the two wedges between one side's part inside the
  // other survey's ground and the other side's part outside it: the ground
  // there is a corner no triangle on survey points may reach all of.
  std::vector<std::vector<Convex>> wedges(crossing_at.size());
  std::vector<std::vector<std::pair<std::size_t, std::size_t>>> option_sides(crossing_at.size());  // by ends
  std::vector<std::size_t> removed_at_point(coords.size(), 0);
  for (const Triple& t : removed)
    for (std::size_t i : t) ++removed_at_point[i];
  for (std::size_t k = 0; k < crossing_at.size(); ++k) {
    const Vec2 x = crossing_at[k];
    if (!finite(x)) continue;
    struct Through {
      std::size_t u, v, apex;  // the side and its triangle's third corner
    };
    std::vector<Through> sides;
    Box around;
    around.add(x);
    removed_cover.grid().visit(around, 0.0, [&](std::size_t r) {
      const Triple& t = removed_cover.ids(r);
      for (std::size_t e = 0; e < 3; ++e)
        if (near_side(coords[t[e]], coords[t[(e + 1) % 3]], x)) sides.push_back({t[e], t[(e + 1) % 3], t[(e + 2) % 3]});
    });
    for (std::size_t ci = 0; ci < sides.size(); ++ci)
      for (std::size_t oi = ci + 1; oi < sides.size(); ++oi) {
        const Through &c = sides[ci], &o = sides[oi];
        const Vec2 &u = coords[c.u], &v = coords[c.v], &a = coords[o.u], &b = coords[o.v];
        const int su = orientation_sign(a, b, u), sv = orientation_sign(a, b, v);
        const int sa = orientation_sign(u, v, a), sb = orientation_sign(u, v, b);
        if (su == sv || su == 0 || sv == 0 || sa == sb || sa == 0 || sb == 0) continue;  // not crossing
        const int o_in = orientation_sign(a, b, coords[o.apex]), c_in = orientation_sign(u, v, coords[c.apex]);
        const Vec2 &c_inside = su == o_in ? u : v, &c_outside = su == o_in ? v : u;
        const Vec2 &o_inside = sa == c_in ? a : b, &o_outside = sa == c_in ? b : a;
        for (const auto& w : {Corners{x, c_inside, o_outside}, Corners{x, c_outside, o_inside}})
          if (turn_of(w) != 0) {
            const Corners ccw = counter_clockwise(w);
            wedges[k].push_back(Convex(ccw.begin(), ccw.end()));
          }
      }
    // (score, bare corner, far end, side)
    std::vector<std::tuple<int, double, std::size_t, std::size_t>> ranked;
    for (std::size_t ci = 0; ci < sides.size(); ++ci) {
      const Through& c = sides[ci];
      const Vec2 &u = coords[c.u], &v = coords[c.v];
      std::tuple<int, double, std::size_t, std::size_t> best{4, 0.0, kNone, ci};
      for (const Through& o : sides) {
        const Vec2 &a = coords[o.u], &b = coords[o.v], &apex = coords[o.apex];
        const int su = orientation_sign(a, b, u), sv = orientation_sign(a, b, v);
        if (su == sv || su == 0 || sv == 0) continue;  // not crossing this one
        const std::size_t far = su == orientation_sign(a, b, apex) ? c.u : c.v;
        const int own = orientation_sign(u, v, coords[c.apex]);
        const std::size_t off_id = orientation_sign(u, v, a) == own ? o.v : o.u;
        const Vec2& off = coords[off_id];
        const Vec2& f = coords[far];
        const double wedge = std::abs((f.x - x.x) * (off.y - x.y) - (f.y - x.y) * (off.x - x.x)) / 2.0;
        int beyond = holds_closed(counter_clockwise({a, b, apex}), f) ? 0 : 1;
        // The other side's end is left in no triangle where all its ground
        // lies in triangles standing on the crossing.
        std::size_t at_crossing = 0;
        for (const Through& w : sides) at_crossing += w.u == off_id || w.v == off_id || w.apex == off_id;
        if (at_crossing >= removed_at_point[off_id]) beyond += 2;
        best = std::min(best, std::make_tuple(beyond, wedge, far, ci));
      }
      if (std::get<2>(best) != kNone) ranked.push_back(best);
    }
    std::sort(ranked.begin(), ranked.end());
    for (const auto& entry : ranked) {
      // Named apart: a lambda below needs them.
      const std::size_t far = std::get<2>(entry), ci = std::get<3>(entry);
      // The edge runs to the nearest vertex along the side: a survey point
      // on it, another crossing on it, or its far end.
      const std::size_t u = sides[ci].u, v = sides[ci].v;
      const Vec2 f = coords[far];
      const auto ahead = [&](const Vec2& p) { return (p.x - x.x) * (f.x - x.x) + (p.y - x.y) * (f.y - x.y); };
      std::size_t to = far;
      double nearest = ahead(f);
      Box span;
      span.add(x);
      span.add(f);
      point_grid.visit(span, 0.0, [&](std::size_t m) {
        const std::size_t id = in.points[m];
        const Vec2& p = coords[id];
        if (id == far || !in_ground[id] || orientation_sign(coords[u], coords[v], p) != 0) return;
        const double d = ahead(p);
        if (d > 0.0 && d < nearest) nearest = d, to = id;
      });
      for (std::size_t j = 0; j < crossing_at.size(); ++j) {
        if (j == k || !finite(crossing_at[j]) || !near_side(coords[u], coords[v], crossing_at[j])) continue;
        const double d = ahead(crossing_at[j]);
        if (d > 0.0 && d < nearest) nearest = d, to = n + j;
      }
      if (to < n && !in_ground[to]) continue;
      if (std::find(options[k].begin(), options[k].end(), to) == options[k].end()) {
        options[k].push_back(to);
        option_sides[k].emplace_back(u, v);
      }
    }
  }
  return Crossings{std::move(options), std::move(wedges), std::move(option_sides)};
}

// The refill of `in` at the coordinates it is given.
RefillResult refill_at_hand(const RefillInput& in) {
  std::optional<Ground> found = find_ground(in);
  if (!found) return {};
  Ground& ground = *found;
  const Crossings crossings = crossing_options(in, ground);
  const std::vector<Vec2>& coords = *in.coords;
  std::vector<Edge>& outline = ground.outline;
  const std::vector<char>& in_ground = ground.in_ground;
  std::sort(outline.begin(), outline.end());
  outline.erase(std::unique(outline.begin(), outline.end()), outline.end());

  // The refill: the outline and the inner edges (the locked edges in the
  // ground) as constraints; an inner edge that would cross the outline (or
  // another) is left out. Where a survey point is left in no triangle, the
  // crossings of its bare piece run on along their next side instead, and
  // the refill is made again; the round that left fewest points in no
  // triangle, then least ground bare, is kept.
  std::vector<Edge> inner;
  for (const auto& [a, b] : in.locked)
    if (a != b && a < coords.size() && b < coords.size() && in_ground[a] && in_ground[b]) inner.emplace_back(a, b);
  const RoundInput rounds{in, ground.crossing_at, crossings.options, crossings.option_sides, crossings.wedges, outline,
                          inner, ground.ids, ground.positions, sorted_positions(ground.positions),
                          // Sides whose square is this far below the limit's need no hypot
                          // (the margin is far above the rounding of either).
                          in.side_limit * in.side_limit * (1.0 - 1e-9)};
  return best_round(rounds);
}

}  // namespace

// The refill's crossings, areas and tolerances are all taken from the
// points' exact local origin: at survey coordinates the same surveys give
// the same refill as near zero, not one that rounds a thousand times
// coarser.
RefillResult refill_ground(const RefillInput& in) {
  const std::vector<Vec2>& coords = *in.coords;
  Box box;
  for (const Vec2& v : coords)
    if (finite(v)) box.add(v);
  const Vec2 origin = exact_local_origin(box);
  if (origin.x == 0.0 && origin.y == 0.0) return refill_at_hand(in);
  std::vector<Vec2> local;
  local.reserve(coords.size());
  for (const Vec2& v : coords) local.push_back({v.x - origin.x, v.y - origin.y});
  RefillInput moved = in;
  moved.coords = &local;
  return refill_at_hand(moved);
}

}  // namespace karvel::overlap
