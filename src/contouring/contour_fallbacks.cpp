/*
 * Turns a TIN into an indexed surface and contours it by marching triangles. The surface is either
 * the TIN's own vertices, or a square grid of nodes whose heights are interpolated linearly over a
 * Delaunay triangulation of the distinct vertex positions. contour_indexed_surface gives each
 * crossed triangle one segment per level, tagged with the two surface edges it crosses.
 * join_segments then chains segments that share an edge key into polylines. Edge keys are
 * unordered pairs of vertex numbers, so the two triangles beside an edge agree on it, and the
 * levels must be ascending for the lower_bound search.
 */
#include "contouring/contour_fallbacks.h"

#include <CGAL/Delaunay_triangulation_2.h>
#include <CGAL/Exact_predicates_inexact_constructions_kernel.h>
#include <CGAL/Triangulation_vertex_base_with_info_2.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <unordered_map>

namespace karvel {
namespace {

using Kernel = CGAL::Exact_predicates_inexact_constructions_kernel;
using VertexBase = CGAL::Triangulation_vertex_base_with_info_2<double, Kernel>;  // info: height
using Tds = CGAL::Triangulation_data_structure_2<VertexBase>;
using Delaunay = CGAL::Delaunay_triangulation_2<Kernel, Tds>;

// Marks grid nodes outside the hull: contour_indexed_surface skips any triangle touching one, and
// height_range ignores it.
constexpr double kNoHeight = std::numeric_limits<double>::quiet_NaN();

struct EdgeKey {
  int a, b;
  bool operator==(const EdgeKey& o) const { return a == o.a && b == o.b; }
};
struct EdgeKeyHash {
  std::size_t operator()(const EdgeKey& k) const {
    // Puts a in the high 32 bits and b, as unsigned, in the low ones: {3, 7} hashes 3 << 32 ^ 7.
    return std::hash<long long>()((static_cast<long long>(k.a) << 32) ^ static_cast<unsigned>(k.b));
  }
};
// Orders the pair so that (7, 3) and (3, 7), met from neighbouring triangles, give one key.
EdgeKey edge_key(int a, int b) {
  return a < b ? EdgeKey{a, b} : EdgeKey{b, a};
}

// A level's segments, each joining the crossings of two surface edges.
struct CrossSeg {
  EdgeKey e[2];
  Vec2 p[2];
};

Vec2 crossing(const IndexedSurface& s, int i, int j, double level) {
  // Measured from vertex i toward j: z[i] = 10, z[j] = 20 and level 12.5 give t = 0.25. The caller
  // passes only edges whose ends lie on opposite sides of the level, so the heights differ.
  const double t = (level - s.z[i]) / (s.z[j] - s.z[i]);
  return {s.xy[i].x + t * (s.xy[j].x - s.xy[i].x), s.xy[i].y + t * (s.xy[j].y - s.xy[i].y)};
}

// Joins segments that share a surface edge into lines.
std::vector<Polyline> join_segments(const std::vector<CrossSeg>& segs) {
  std::unordered_map<EdgeKey, std::vector<int>, EdgeKeyHash> at_edge;
  for (int s = 0; s < static_cast<int>(segs.size()); ++s)
    for (const EdgeKey& e : segs[s].e) at_edge[e].push_back(s);
  std::vector<char> used(segs.size(), 0);
  auto next_at = [&](const EdgeKey& e) {
    for (int s : at_edge[e])
      if (!used[s]) return s;
    return -1;
  };
  // Walks on from edge `e`, appending the crossing points met.
  auto walk = [&](EdgeKey e, Polyline& out) {
    for (int s = next_at(e); s >= 0; s = next_at(e)) {
      used[s] = 1;
      // The end of segment s that is not on edge e; the walk goes on across that edge.
      const int far = segs[s].e[0] == e ? 1 : 0;
      out.push_back(segs[s].p[far]);
      e = segs[s].e[far];
    }
  };
  std::vector<Polyline> lines;
  for (int s = 0; s < static_cast<int>(segs.size()); ++s) {
    if (used[s]) continue;
    used[s] = 1;
    // Extended both ways from the seed. On a closed loop the forward walk uses every segment and
    // comes back to the seed's first point, so the backward walk finds nothing and the line ends
    // where it began.
    Polyline forward{segs[s].p[0], segs[s].p[1]}, backward;
    walk(segs[s].e[1], forward);
    walk(segs[s].e[0], backward);
    std::reverse(backward.begin(), backward.end());
    backward.insert(backward.end(), forward.begin(), forward.end());
    Polyline line;
    for (const Vec2& p : backward)
      if (line.empty() || line.back() != p) line.push_back(p);
    if (line.size() >= 2) lines.push_back(std::move(line));
  }
  return lines;
}

}  // namespace

bool height_range(const IndexedSurface& surface, double& zmin, double& zmax) {
  bool any = false;
  for (double z : surface.z) {
    if (std::isnan(z)) continue;
    // The first non-NaN height sets both bounds, so the caller's values are never read.
    zmin = any ? std::min(zmin, z) : z;
    zmax = any ? std::max(zmax, z) : z;
    any = true;
  }
  return any;
}

std::vector<ElevationContour> contour_indexed_surface(const IndexedSurface& surface,
                                                      const std::vector<double>& levels) {
  std::vector<std::vector<CrossSeg>> per_level(levels.size());
  for (const auto& t : surface.triangles) {
    const double z[3] = {surface.z[t[0]], surface.z[t[1]], surface.z[t[2]]};
    if (std::isnan(z[0]) || std::isnan(z[1]) || std::isnan(z[2])) continue;
    // A level crosses the triangle when some vertex lies above it and some not.
    const double lo = std::min({z[0], z[1], z[2]}), hi = std::max({z[0], z[1], z[2]});
    // A level equal to the lowest vertex is taken and one equal to the highest is not. For heights
    // 10, 10, 20 and levels 10, 15, 20, only 10 and 15 cross.
    for (auto it = std::lower_bound(levels.begin(), levels.end(), lo); it != levels.end() && *it < hi; ++it) {
      const double level = *it;
      // The lone vertex on its side of the level faces the two crossed edges.
      int above = 0;
      for (int k = 0; k < 3; ++k) above += z[k] > level;
      int lone = 0;
      // With one vertex above, lone is that vertex; with two above, it is the one not above.
      // Either way, its two edges are the crossed ones.
      for (int k = 0; k < 3; ++k)
        if ((z[k] > level) == (above == 1)) lone = k;
      const int a = t[lone], b = t[(lone + 1) % 3], c = t[(lone + 2) % 3];
      per_level[it - levels.begin()].push_back(
          {{edge_key(a, b), edge_key(a, c)}, {crossing(surface, a, b, level), crossing(surface, a, c, level)}});
    }
  }
  std::vector<ElevationContour> out(levels.size());
  for (std::size_t i = 0; i < levels.size(); ++i) {
    out[i].elevation = levels[i];
    out[i].polylines = join_segments(per_level[i]);
  }
  return out;
}

IndexedSurface surface_of_triangles(const std::vector<TinTriangle>& triangles) {
  IndexedSurface s;
  // Keyed on the pointer, so two Point objects at the same position get separate numbers.
  std::unordered_map<const Point*, int> number;
  for (const TinTriangle& t : triangles) {
    std::array<int, 3> tri{};
    for (int k = 0; k < 3; ++k) {
      const Point* p = t.v[k];
      auto [it, fresh] = number.emplace(p, static_cast<int>(s.xy.size()));
      if (fresh) {
        s.xy.push_back({p->east, p->north});
        s.z.push_back(p->height);
      }
      tri[k] = it->second;
    }
    s.triangles.push_back(tri);
  }
  return s;
}

IndexedSurface gridded_surface_of_triangles(const std::vector<TinTriangle>& triangles, double& zmin, double& zmax) {
  IndexedSurface grid;
  // Distinct positions, the first vertex at a position giving its height.
  std::map<std::pair<double, double>, double> height_at;
  std::vector<std::pair<Kernel::Point_2, double>> sites;
  for (const TinTriangle& t : triangles) {
    for (const Point* p : t.v) {
      if (height_at.emplace(std::make_pair(p->east, p->north), p->height).second)
        sites.emplace_back(Kernel::Point_2(p->east, p->north), p->height);
    }
  }
  // With no vertices, zmin and zmax are left as the caller passed them.
  if (sites.empty()) return grid;
  double emin = sites[0].first.x(), emax = emin, nmin = sites[0].first.y(), nmax = nmin;
  zmin = zmax = sites[0].second;
  for (const auto& [pt, h] : sites) {
    emin = std::min(emin, pt.x());
    emax = std::max(emax, pt.x());
    nmin = std::min(nmin, pt.y());
    nmax = std::max(nmax, pt.y());
    zmin = std::min(zmin, h);
    zmax = std::max(zmax, h);
  }
  Delaunay dt(sites.begin(), sites.end());

  auto interpolate = [&](const Kernel::Point_2& q, Delaunay::Face_handle& hint) {
    // With fewer than three non-collinear sites there are no faces, and every node gets no height.
    if (dt.dimension() < 2) return kNoHeight;
    Delaunay::Locate_type lt;
    int li = 0;
    // Nodes are visited row by row, so the face of the previous node is a close starting point for
    // the search.
    Delaunay::Face_handle f = dt.locate(q, lt, li, hint);
    if (lt == Delaunay::OUTSIDE_CONVEX_HULL || lt == Delaunay::OUTSIDE_AFFINE_HULL) return kNoHeight;
    if (lt == Delaunay::VERTEX) return f->vertex(li)->info();
    // A point on a hull edge can be located in the infinite face beyond it; the face across edge
    // li is used instead.
    if (dt.is_infinite(f)) f = f->neighbor(li);  // on a hull edge: the finite side
    if (dt.is_infinite(f)) return kNoHeight;
    hint = f;
    const auto &a = f->vertex(0)->point(), &b = f->vertex(1)->point(), &c = f->vertex(2)->point();
    const double area = (b.x() - a.x()) * (c.y() - a.y()) - (b.y() - a.y()) * (c.x() - a.x());
    // These are barycentric weights, each a sub-triangle's signed area over the face's area. wc is
    // taken as the remainder, so the three always sum to one.
    const double wa = ((b.x() - q.x()) * (c.y() - q.y()) - (b.y() - q.y()) * (c.x() - q.x())) / area;
    const double wb = ((c.x() - q.x()) * (a.y() - q.y()) - (c.y() - q.y()) * (a.x() - q.x())) / area;
    const double wc = 1.0 - wa - wb;
    return wa * f->vertex(0)->info() + wb * f->vertex(1)->info() + wc * f->vertex(2)->info();
  };

  const std::size_t n = kFallbackGridSize;
  auto axis = [n](double lo, double hi, std::size_t i) {
    // The last node is set to hi exactly, so rounding cannot leave it short of the edge of the
    // range.
    return i + 1 == n ? hi : lo + (hi - lo) * static_cast<double>(i) / static_cast<double>(n - 1);
  };
  Delaunay::Face_handle hint;
  for (std::size_t r = 0; r < n; ++r) {
    for (std::size_t c = 0; c < n; ++c) {
      const Vec2 node{axis(emin, emax, c), axis(nmin, nmax, r)};
      grid.xy.push_back(node);
      grid.z.push_back(interpolate(Kernel::Point_2(node.x, node.y), hint));
    }
  }
  for (std::size_t r = 0; r + 1 < n; ++r) {
    for (std::size_t c = 0; c + 1 < n; ++c) {
      // Nodes are numbered row by row: with n = 200, r = 1 and c = 2 give sw = 202, se = 203, nw =
      // 402 and ne = 403.
      const int sw = static_cast<int>(r * n + c), se = sw + 1, nw = sw + static_cast<int>(n), ne = nw + 1;
      // Both halves are counterclockwise and share the sw–ne diagonal.
      grid.triangles.push_back({sw, se, ne});
      grid.triangles.push_back({sw, ne, nw});
    }
  }
  return grid;
}

}  // namespace karvel
