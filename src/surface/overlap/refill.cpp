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
#include <limits>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <cstdio>
#include <cstdlib>
#include <tuple>

#include "core/large_buffer.h"
#include "surface/constrained_triangulation.h"

namespace karvel::overlap {

namespace {

using Kernel = CGAL::Exact_predicates_inexact_constructions_kernel;

// A vertex's point number; kNone where two constraints cross.
struct VertexInfo {
  std::size_t id = kNone;
  std::size_t crossing = kNone;  // its number among the outline's crossings
};
// 1 ground, 0 not, -1 not yet known.
struct FaceInfo {
  int state = -1;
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

Vec2 at(const Vertex& v) {
  return {v->point().x(), v->point().y()};
}

// Inserts the positions in spatial order, each located from the face of
// the one before; returns the vertex of each, in the order given.
std::vector<Vertex> insert_sorted(Cdt& cdt, const std::vector<Vec2>& positions, const std::vector<std::size_t>& ids) {
  std::vector<CgalPoint> points;
  large_reserve(points, positions.size());
  for (const Vec2& v : positions) points.emplace_back(v.x, v.y);
  std::vector<std::size_t> order(points.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  using Map = CGAL::Pointer_property_map<CgalPoint>::type;
  CGAL::hilbert_sort(order.begin(), order.end(),
                     CGAL::Spatial_sort_traits_adapter_2<Kernel, Map>(CGAL::make_property_map(points)));
  std::vector<Vertex> handles(points.size());
  Face hint;
  for (std::size_t i : order) {
    Vertex v = cdt.insert(points[i], hint);
    v->info().id = ids[i];
    handles[i] = v;
    hint = v->face();
  }
  return handles;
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

// Triangles in a grid, asked whether they hold a point.
class Cover {
 public:
  Cover(const std::vector<Triple>& triangles, const std::vector<Vec2>& coords) {
    corners_.reserve(triangles.size());
    std::vector<Box> boxes;
    boxes.reserve(triangles.size());
    for (const Triple& t : triangles) {
      corners_.push_back(counter_clockwise({coords[t[0]], coords[t[1]], coords[t[2]]}));
      boxes.push_back(turn_of(corners_.back()) == 0 ? Box{} : box_of(corners_.back()));
    }
    grid_ = BoxGrid(boxes);
  }
  bool holds(const Vec2& p) const {
    bool found = false;
    Box b;
    b.add(p);
    grid_.visit(b, 0.0, [&](std::size_t k) { found = found || holds_closed(corners_[k], p); });
    return found;
  }
  const Corners& corners(std::size_t k) const { return corners_[k]; }
  const BoxGrid& grid() const { return grid_; }

 private:
  std::vector<Corners> corners_;
  BoxGrid grid_;
};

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
  void classify(const Cover& removed, const Cover& covering) {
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

  // The constrained edges with the ground on one hand only.
  template <typename Visit>
  void outline(const Visit& visit) const {
    for (auto e = cdt.finite_edges_begin(); e != cdt.finite_edges_end(); ++e) {
      const Face f = e->first;
      const int k = e->second;
      if (!cdt.is_constrained(*e)) continue;
      if ((state(f) == 1) == (state(f->neighbor(k)) == 1)) continue;
      visit(f->vertex(Cdt::cw(k)), f->vertex(Cdt::ccw(k)));
    }
  }
};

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

}  // namespace

RefillResult refill_ground(const RefillInput& in) {
  const std::vector<Vec2>& coords = *in.coords;
  RefillResult out;
  std::vector<Triple> removed = in.removed, covering = in.covering;

  // Survey points by position, to keep a crossing's triangle only where
  // it holds none off its corners.
  std::vector<Box> point_boxes;
  point_boxes.reserve(in.points.size());
  for (std::size_t i : in.points) {
    Box b;
    b.add(coords[i]);
    point_boxes.push_back(b);
  }
  const BoxGrid point_grid(point_boxes);

  auto arrangement = std::make_unique<Arrangement>();
  arrangement->build(removed, covering, coords);
  if (arrangement->cdt.dimension() < 2) return out;
  bool any_chosen = false;
  {
    const Cover removed_cover(removed, coords), covering_cover(covering, coords);
    arrangement->classify(removed_cover, covering_cover);

    // At each crossing on the outline, a removed triangle standing on one
    // of the crossing sides stays, where it can.
    std::vector<char> chosen(removed.size(), 0);
    std::vector<Vertex> crossings;
    // The crossings beside each survey point of the outline, and whether
    // all its outline neighbours are crossings (it is pinched between them:
    // only a triangle kept at one of them can keep it a corner).
    std::vector<std::pair<std::size_t, std::size_t>> beside;  // (point, crossing)
    std::vector<char> next_to_survey(coords.size(), 0);
    arrangement->outline([&](const Vertex& a, const Vertex& b) {
      for (const Vertex& v : {a, b})
        if (v->info().id == kNone && v->info().crossing == kNone) {
          v->info().crossing = crossings.size();
          crossings.push_back(v);
        }
      for (const auto& [v, w] : {std::make_pair(a, b), std::make_pair(b, a)}) {
        if (v->info().id == kNone) continue;
        if (w->info().id == kNone)
          beside.emplace_back(v->info().id, w->info().crossing);
        else
          next_to_survey[v->info().id] = 1;
      }
    });
    std::sort(beside.begin(), beside.end());
    beside.erase(std::unique(beside.begin(), beside.end()), beside.end());
    // The candidates at each crossing: removed triangles standing on one of
    // its sides, over no covering triangle. A side crossed twice is crossed
    // by the tip of the other ring: the triangles of the tip are taken
    // first, so that it stays covered. Then the one whose side ends nearest
    // beyond the crossing, then the first in order.
    struct Candidate {
      int beyond = 1;           // 0 where its side's far end lies in the other side's triangle
      std::size_t crossed = 0;  // crossings on its side through this one
      double reach = 0.0;       // from the crossing to its side's far end
      std::size_t r = 0, side = 0;
    };
    std::vector<std::vector<Candidate>> at_crossing(crossings.size());
    std::map<std::pair<std::size_t, std::size_t>, std::size_t> crossed;  // (triangle, side) -> crossings on it
    for (std::size_t k = 0; k < crossings.size(); ++k) {
      const Vec2 p = at(crossings[k]);
      Box around;
      around.add(p);
      std::vector<std::pair<std::size_t, std::size_t>> through;  // (triangle, side) on the crossing
      removed_cover.grid().visit(around, 0.0, [&](std::size_t r) {
        const Corners& c = removed_cover.corners(r);
        for (std::size_t e = 0; e < 3; ++e) {
          if (!near_side(c[e], c[(e + 1) % 3], p)) continue;
          ++crossed[{r, e}];
          through.emplace_back(r, e);
        }
      });
      // A triangle kept here leaves bare the other side's ground beyond
      // its side, from the crossing to the side's end within the other
      // side's triangle: that stretch is short, and stays in the other
      // triangle, where the end lies in it.
      for (const auto& [r, e] : through) {
        const Corners& c = removed_cover.corners(r);
        bool clear = true;
        covering_cover.grid().visit(box_of(c), 0.0, [&](std::size_t q) {
          clear = clear && !interiors_overlap(c, covering_cover.corners(q));
        });
        if (!clear) continue;
        const Vec2 &u = c[e], &v = c[(e + 1) % 3];
        Candidate best{1, 0, std::numeric_limits<double>::infinity(), r, e};
        for (const auto& [o, f] : through) {
          const Corners& d = removed_cover.corners(o);
          const Vec2 &a = d[f], &b = d[(f + 1) % 3], &apex = d[(f + 2) % 3];
          const int su = orientation_sign(a, b, u), sv = orientation_sign(a, b, v);
          if (su == sv || su == 0 || sv == 0) continue;  // not crossing this side
          const Vec2& far = su == orientation_sign(a, b, apex) ? u : v;
          // The other side's end off the kept triangle's hand.
          const int own = orientation_sign(u, v, c[(e + 2) % 3]);
          const Vec2& off = orientation_sign(u, v, a) == own ? b : a;
          const double wedge =
              std::abs((far.x - p.x) * (off.y - p.y) - (far.y - p.y) * (off.x - p.x)) / 2.0;
          const Candidate here{holds_closed(d, far) ? 0 : 1, 0, wedge, r, e};
          if (std::tie(here.beyond, here.reach) < std::tie(best.beyond, best.reach)) best = here;
        }
        at_crossing[k].push_back(best);
      }
    }
    std::vector<std::size_t> kept_at(crossings.size(), kNone), uses(removed.size(), 0);
    const auto clear_of_kept = [&](std::size_t r, std::size_t besides) {
      bool clear = true;
      removed_cover.grid().visit(box_of(removed_cover.corners(r)), 0.0, [&](std::size_t q) {
        clear = clear && (q == besides || uses[q] == 0 ||
                          !interiors_overlap(removed_cover.corners(q), removed_cover.corners(r)));
      });
      return clear;
    };
    for (std::size_t k = 0; k < crossings.size(); ++k) {
      std::vector<Candidate>& list = at_crossing[k];
      for (Candidate& c : list) c.crossed = crossed[{c.r, c.side}];
      std::sort(list.begin(), list.end(), [](const Candidate& a, const Candidate& b) {
        if (a.beyond != b.beyond) return a.beyond < b.beyond;
        if (a.reach != b.reach) return a.reach < b.reach;
        return a.r < b.r;
      });
      for (const Candidate& c : list) {
        if (uses[c.r] == 0 && !clear_of_kept(c.r, kNone)) continue;
        kept_at[k] = c.r;
        ++uses[c.r];
        break;
      }
    }
    // A pinched point that no kept triangle has for a corner would be a
    // corner of nothing: at a crossing beside it, a candidate with it for a
    // corner takes the place of the one kept there, where that one's
    // pinched corners have another kept triangle.
    const auto corner_of_kept = [&](std::size_t w, std::size_t besides) {
      for (auto it = std::lower_bound(beside.begin(), beside.end(), std::make_pair(w, std::size_t{0}));
           it != beside.end() && it->first == w; ++it)
        if (kept_at[it->second] != kNone && it->second != besides) {
          const Triple& t = removed[kept_at[it->second]];
          if (t[0] == w || t[1] == w || t[2] == w) return true;
        }
      return false;
    };
    for (std::size_t b = 0; b < beside.size();) {
      const std::size_t w = beside[b].first;
      std::size_t e = b;
      while (e < beside.size() && beside[e].first == w) ++e;
      if (!next_to_survey[w] && !corner_of_kept(w, kNone)) {
        for (std::size_t i = b; i < e; ++i) {
          const std::size_t k = beside[i].second;
          const std::size_t old = kept_at[k];
          bool others_kept = true;
          if (old != kNone)
            for (std::size_t v : removed[old])
              if (v != w && !next_to_survey[v] &&
                  std::binary_search(beside.begin(), beside.end(), std::make_pair(v, k)))
                others_kept = others_kept && corner_of_kept(v, k);
          if (!others_kept) continue;
          const Candidate* found = nullptr;
          for (const Candidate& c : at_crossing[k]) {
            const Triple& t = removed[c.r];
            if ((t[0] == w || t[1] == w || t[2] == w) &&
                clear_of_kept(c.r, old != kNone && uses[old] == 1 ? old : kNone)) {
              found = &c;
              break;
            }
          }
          if (!found) continue;
          if (old != kNone) --uses[old];
          kept_at[k] = found->r;
          ++uses[found->r];
          break;
        }
      }
      b = e;
    }
    for (std::size_t r = 0; r < removed.size(); ++r) chosen[r] = uses[r] > 0;
    // A triangle kept so that holds survey points off its corners is split
    // at them: its pieces come in its place.
    std::vector<Triple> still_removed;
    still_removed.reserve(removed.size());
    for (std::size_t r = 0; r < removed.size(); ++r) {
      if (!chosen[r]) {
        still_removed.push_back(removed[r]);
        continue;
      }
      covering.push_back(removed[r]);
      const Corners& c = removed_cover.corners(r);
      std::vector<std::size_t> held;
      point_grid.visit(box_of(c), 0.0, [&](std::size_t n) {
        if (holds_off_corner(c, coords[in.points[n]])) held.push_back(in.points[n]);
      });
      if (held.empty()) {
        out.kept_at_crossings.push_back(r);
        continue;
      }
      still_removed.push_back(removed[r]);
      const Triple& t = removed[r];
      std::vector<std::size_t> numbers{t[0], t[1], t[2]};
      numbers.insert(numbers.end(), held.begin(), held.end());
      std::vector<Vec2> vertices;
      for (std::size_t i : numbers) vertices.push_back(coords[i]);
      for (const IndexTriangle& piece : constrained_triangulation(vertices, {{0, 1}, {1, 2}, {2, 0}})) {
        Triple p{numbers[static_cast<std::size_t>(piece[0])], numbers[static_cast<std::size_t>(piece[1])],
                 numbers[static_cast<std::size_t>(piece[2])]};
        if (turn_of({coords[p[0]], coords[p[1]], coords[p[2]]}) < 0) std::swap(p[1], p[2]);
        out.added.push_back(p);
      }
    }
    removed = std::move(still_removed);
    any_chosen = std::find(chosen.begin(), chosen.end(), 1) != chosen.end();
  }
  const Cover removed_cover(removed, coords), covering_cover(covering, coords);
  if (any_chosen) {
    arrangement = std::make_unique<Arrangement>();
    arrangement->build(removed, covering, coords);
    if (arrangement->cdt.dimension() < 2) return out;
    arrangement->classify(removed_cover, covering_cover);
  }
  Cdt& cdt = arrangement->cdt;

  // The survey points in the ground. One on an outline side splits it, so
  // that the outline's sides hold no point between their ends.
  std::vector<char> in_ground(coords.size(), 0);
  std::vector<Vec2> on_outline;
  std::vector<std::size_t> on_outline_ids;
  {
    std::vector<Vec2> positions;
    positions.reserve(in.points.size());
    for (std::size_t i : in.points) positions.push_back(coords[i]);
    std::vector<std::size_t> order(positions.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::vector<CgalPoint> points;
    points.reserve(positions.size());
    for (const Vec2& v : positions) points.emplace_back(v.x, v.y);
    using Map = CGAL::Pointer_property_map<CgalPoint>::type;
    CGAL::hilbert_sort(order.begin(), order.end(),
                       CGAL::Spatial_sort_traits_adapter_2<Kernel, Map>(CGAL::make_property_map(points)));
    Face hint;
    for (std::size_t n : order) {
      const std::size_t id = in.points[n];
      Cdt::Locate_type lt;
      int li = 0;
      const Face f = cdt.locate(points[n], lt, li, hint);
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
            on_outline.push_back(positions[n]);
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
  if (outline.empty()) return out;
  // Where an outline side crosses a side inside the ground, the outline
  // runs straight on: that crossing is no corner, and the side is whole.
  const std::size_t n = coords.size();
  // Edges the refill keeps inside the ground where they cross no outline
  // side: the locked edges, and the chains beside convex crossings.
  std::vector<std::pair<std::size_t, std::size_t>> inner;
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
  arrangement.reset();
  std::sort(outline.begin(), outline.end());
  outline.erase(std::unique(outline.begin(), outline.end()), outline.end());

  // The refill: the outline and the inner edges as constraints. An inner
  // edge that would cross the outline (or another) is left out.
  for (const auto& [a, b] : in.locked)
    if (a != b && a < coords.size() && b < coords.size() && in_ground[a] && in_ground[b]) inner.emplace_back(a, b);
  Cdt refill;
  for (int attempt = 0; attempt < 2; ++attempt) {
    refill.clear();
    const std::vector<Vertex> handles = insert_sorted(refill, positions, ids);
    const auto handle = [&](std::size_t id) {
      return handles[static_cast<std::size_t>(std::lower_bound(ids.begin(), ids.end(), id) - ids.begin())];
    };
    for (const auto& [a, b] : outline)
      if (handle(a) != handle(b)) refill.insert_constraint(handle(a), handle(b));
    std::vector<std::pair<std::size_t, std::size_t>> clear;
    for (const auto& [a, b] : inner) {
      const std::size_t before = refill.number_of_vertices();
      if (handle(a) == handle(b)) continue;
      refill.insert_constraint(handle(a), handle(b));
      if (refill.number_of_vertices() == before) clear.push_back({a, b});
    }
    if (clear.size() == inner.size()) break;
    inner = std::move(clear);
  }
  if (refill.dimension() < 2) return out;

  // The ground's faces: crossing an outline side changes hands.
  for (auto f = refill.all_faces_begin(); f != refill.all_faces_end(); ++f) f->info().state = -1;
  std::vector<Face> queue{refill.infinite_face()};
  refill.infinite_face()->info().state = 0;
  for (std::size_t n = 0; n < queue.size(); ++n) {
    const Face f = queue[n];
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
  std::vector<char> bare(crossing_at.size(), 0);
  {
    std::size_t differ = 0, faces = 0;
    for (auto f = refill.finite_faces_begin(); f != refill.finite_faces_end(); ++f) {
      const Vec2 a = at(f->vertex(0)), b = at(f->vertex(1)), c = at(f->vertex(2));
      const Vec2 centroid{(a.x + b.x + c.x) / 3.0, (a.y + b.y + c.y) / 3.0};
      const int st = removed_cover.holds(centroid) && !covering_cover.holds(centroid) ? 1 : 0;
      ++faces;
      if (st != f->info().state) ++differ;
      if (std::getenv("KARVEL_CENTROID")) f->info().state = st;
    }
    if (std::getenv("KARVEL_REFILL_DEBUG")) fprintf(stderr, "refill faces %zu parity/centroid differ %zu\n", faces, differ);
  }
  if (const char* dir = std::getenv("KARVEL_REFILL_DUMP")) {
    static int n = 0;
    FILE* o = fopen((std::string(dir) + "/refill" + std::to_string(++n) + ".txt").c_str(), "w");
    for (const Triple& t : removed) fprintf(o, "removed %.17g %.17g %.17g %.17g %.17g %.17g\n", coords[t[0]].x, coords[t[0]].y, coords[t[1]].x, coords[t[1]].y, coords[t[2]].x, coords[t[2]].y);
    for (const Triple& t : covering) fprintf(o, "covering %.17g %.17g %.17g %.17g %.17g %.17g\n", coords[t[0]].x, coords[t[0]].y, coords[t[1]].x, coords[t[1]].y, coords[t[2]].x, coords[t[2]].y);
    for (auto f = refill.finite_faces_begin(); f != refill.finite_faces_end(); ++f) {
      bool temp = false;
      for (int k = 0; k < 3; ++k) temp = temp || f->vertex(k)->info().id >= coords.size();
      fprintf(o, "face%d%s %.17g %.17g %.17g %.17g %.17g %.17g\n", f->info().state, temp ? "t" : "", at(f->vertex(0)).x, at(f->vertex(0)).y, at(f->vertex(1)).x, at(f->vertex(1)).y, at(f->vertex(2)).x, at(f->vertex(2)).y);
    }
    fclose(o);
  }
  const auto within_limit = [&](const Triple& t) {
    for (std::size_t k = 0; k < 3; ++k) {
      const Vec2& u = coords[t[k]];
      const Vec2& v = coords[t[(k + 1) % 3]];
      if (std::hypot(u.x - v.x, u.y - v.y) > in.side_limit) return false;
    }
    return true;
  };
  // A crossing's fan stays bare, but not all of it need: going round the
  // crossing, a survey point of the fan's far chain that lies beyond the
  // line between its neighbours on the chain (seen from the crossing) is
  // the tip of a triangle on survey points inside the fan. Such triangles
  // are taken until the chain bends towards the crossing everywhere, as the
  // hull of the chain seen from the crossing; what is left is what no
  // triangle on survey points can cover without the crossing for a corner.
  for (auto v = refill.finite_vertices_begin(); v != refill.finite_vertices_end(); ++v) {
    if (v->info().id < coords.size()) continue;
    std::vector<Face> around;
    auto c = refill.incident_faces(v), done = c;
    do {
      around.push_back(c);
    } while (++c != done);
    const auto ground = [&](const Face& f) { return !refill.is_infinite(f) && f->info().state == 1; };
    const std::size_t m = around.size();
    std::size_t start = m;
    for (std::size_t i = 0; i < m && start == m; ++i)
      if (ground(around[i]) && !ground(around[(i + m - 1) % m])) start = i;
    if (start == m) continue;
    const Vec2 x = at(v);
    std::vector<std::size_t> stack;
    const auto take = [&](std::size_t q) {
      if (q >= coords.size()) {
        stack.clear();
        return;
      }
      while (stack.size() >= 2) {
        const std::size_t s2 = stack[stack.size() - 2], s1 = stack.back();
        if (orientation_sign(x, coords[s2], coords[q]) <= 0 ||
            orientation_sign(coords[s2], coords[s1], coords[q]) <= 0 || !within_limit({s2, s1, q}))
          break;
        out.added.push_back({s2, s1, q});
        stack.pop_back();
      }
      stack.push_back(q);
    };
    for (std::size_t i = 0; i < m; ++i) {
      const Face& f = around[(start + i) % m];
      if (!ground(f)) {
        stack.clear();
        continue;
      }
      const int j = f->index(v);
      if (stack.empty()) take(f->vertex(Cdt::ccw(j))->info().id);
      take(f->vertex(Cdt::cw(j))->info().id);
    }
  }
  for (auto f = refill.finite_faces_begin(); f != refill.finite_faces_end(); ++f) {
    if (f->info().state != 1) continue;
    const Triple t{f->vertex(0)->info().id, f->vertex(1)->info().id, f->vertex(2)->info().id};
    bool temporary = false;
    for (std::size_t id : t)
      if (id >= coords.size()) {
        temporary = true;
        bare[id - coords.size()] = 1;
      }
    if (temporary) continue;
    if (!within_limit(t)) {
      ++out.long_sides;
      continue;
    }
    out.added.push_back(t);
  }
  out.bare_crossings = static_cast<std::size_t>(std::count(bare.begin(), bare.end(), 1));
  return out;
}

}  // namespace karvel::overlap
