// The checks on a region's refill: the boundaries it must stay within, the
// triangles near it, and the refill made sound against them.
#include <QStringList>
#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <iterator>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <unordered_map>
#include <utility>

#include "contouring/contour_generation.h"
#include "contouring/contour_levels.h"
#include "contouring/contours_where_changed.h"
#include "core/diagnostic_log.h"
#include "core/errors.h"
#include "core/large_buffer.h"
#include "core/numbers.h"
#include "core/run_shares.h"
#include "core/seeded_hash.h"
#include "geometry/geos_scope.h"
#include "geometry/geos_tasks.h"
#include "surface/constrained_triangulation.h"
#include "surface/exact_orientation.h"
#include "surface/overlap/grids.h"
#include "surface/overlap/plane.h"
#include "surface/overlap/repair.h"
#include "surface/overlap/threads.h"
#include "surface/qhull_delaunay.h"

namespace karvel {
namespace overlap_detail {

// The boundaries' polygons, made when first asked for, with their boxes in
// cells: a refilled triangle is looked up among the few boundaries near it.
void OverlapRepair::prepare_boundaries() {
  const std::vector<SurfaceBoundary>& boundaries = model_.completed_contours;
  std::vector<Box> boxes(boundaries.size());
  std::vector<char> usable(boundaries.size(), 0);
  for (size_t k = 0; k < boundaries.size(); ++k) {
    boxes[k] = boundary_box(boundaries[k]);
    usable[k] = boxes[k].min_x <= boxes[k].max_x ? 1 : 0;
    if (usable[k]) any_boundary_ = true;
  }
  boundary_cells_ = std::make_unique<TriangleCells>(boxes, usable);
  boundaries_.resize(boundaries.size());
  // The rings' sides by point, counted first and then filled.
  std::vector<std::pair<size_t, size_t>> sides;
  for (const SurfaceBoundary& ring : boundaries) {
    for (size_t k = 0; k < ring.size() && ring.size() >= 2; ++k) {
      const auto a = index_of_.find(ring[k]);
      const auto b = index_of_.find(ring[(k + 1) % ring.size()]);
      if (a == index_of_.end() || b == index_of_.end() || a->second == b->second) continue;
      sides.emplace_back(a->second, b->second);
    }
  }
  ring_first_.assign(coords_.size() + 1, 0);
  for (const auto& [a, b] : sides) {
    ++ring_first_[a + 1];
    ++ring_first_[b + 1];
  }
  for (size_t i = 0; i < coords_.size(); ++i) ring_first_[i + 1] += ring_first_[i];
  ring_neighbours_.resize(ring_first_.back());
  std::vector<size_t> fill(ring_first_.begin(), ring_first_.end() - 1);
  for (const auto& [a, b] : sides) {
    ring_neighbours_[fill[a]++] = b;
    ring_neighbours_[fill[b]++] = a;
  }
  boundary_made_ = std::make_unique<std::atomic<bool>[]>(boundaries.size());
}

// Made once, by whichever region's thread first asks; read by all after.
const OverlapRepair::Boundary& OverlapRepair::boundary_at(size_t position) {
  Boundary& b = boundaries_[position];
  if (boundary_made_[position].load(std::memory_order_acquire)) return b;
  const std::lock_guard<std::mutex> lock(boundary_mutex_);
  if (boundary_made_[position].load(std::memory_order_relaxed)) return b;
  struct Made {
    std::atomic<bool>& flag;
    ~Made() { flag.store(true, std::memory_order_release); }
  } made{boundary_made_[position]};
  b.poly = boundary_polygon(geos_, model_.completed_contours[position]);
  if (!b.poly) return b;
  b.prepared = geos_.keep(GEOSPrepare_r(geos_.h(), b.poly));
  const GEOSContextHandle_t h = geos_.h();
  if (GEOSGeomTypeId_r(h, b.poly) != GEOS_POLYGON || GEOSGetNumInteriorRings_r(h, b.poly) != 0) return b;
  const GEOSCoordSequence* seq = GEOSGeom_getCoordSeq_r(h, GEOSGetExteriorRing_r(h, b.poly));
  unsigned int size = 0;
  if (!seq || GEOSCoordSeq_getSize_r(h, seq, &size) == 0 || size < 4 || size > kKernelRingMax + 1) return b;
  Polyline ring(size - 1);
  for (unsigned int k = 0; k + 1 < size; ++k)
    if (GEOSCoordSeq_getXY_r(h, seq, k, &ring[k].x, &ring[k].y) == 0) return b;
  double twice = 0.0;
  for (size_t k = 0; k < ring.size(); ++k) twice += twice_area(ring[0], ring[k], ring[(k + 1) % ring.size()]);
  if (!(twice != 0.0)) return b;
  if (twice < 0.0) std::reverse(ring.begin(), ring.end());
  b.convex = true;
  for (size_t k = 0; k < ring.size() && b.convex; ++k)
    if (orientation(ring[k], ring[(k + 1) % ring.size()], ring[(k + 2) % ring.size()]) < 0) b.convex = false;
  b.ccw = std::move(ring);
  return b;
}

// The area of the triangle outside every boundary. A triangle whose corners
// all lie on the inner side of every side of one boundary lies in that
// boundary (in the part of it that sees its whole outline); otherwise GEOS
// decides, against one boundary and then the union of those near.
bool OverlapRepair::within_one_boundary(const Corners& c) {
  thread_local std::vector<size_t> near;
  boundary_cells_->collect(box_of_corners(c), 0.0, near);
  for (size_t k : near) {
    const Polyline& ring = boundary_at(k).ccw;
    if (ring.empty()) continue;
    bool inside = true;
    for (size_t e = 0; e < ring.size() && inside; ++e)
      for (const Vec2& v : c)
        if (orientation(ring[e], ring[(e + 1) % ring.size()], v) < 0) inside = false;
    if (inside) return true;
  }
  return false;
}

double OverlapRepair::area_outside_boundaries(const IndexTriple& t) {
  const Corners c = corners(t);
  if (within_one_boundary(c)) return 0.0;
  std::vector<size_t> candidates;
  boundary_cells_->collect(box_of_corners(c), 0.0, candidates);
  // Convex boundaries as fans of triangles: the triangle less each.
  std::vector<Corners> fans;
  bool all_convex = true;
  for (size_t k : candidates) {
    const Boundary& b = boundary_at(k);  // each made before the lock below
    if (!b.poly) continue;
    if (!b.convex) all_convex = false;
    if (all_convex)
      for (size_t e = 1; e + 1 < b.ccw.size(); ++e) fans.push_back({b.ccw[0], b.ccw[e], b.ccw[e + 1]});
  }
  if (all_convex) return uncovered_area(c, fans);
  // GEOS fills caches inside a geometry as it reads it: the boundaries'
  // forms are read by one thread at a time.
  const std::lock_guard<std::mutex> lock(boundary_mutex_);
  const GeosScope::Geom whole = triangle_geometry(t);
  if (!whole) return 0.0;
  std::vector<GeosScope::Geom> parts;
  for (size_t k : candidates) {
    const Boundary& b = boundaries_[k];
    if (!b.poly) continue;
    if (GEOSPreparedCovers_r(geos_.h(), b.prepared, whole.get()) == 1) return 0.0;
    parts.push_back(geos_.hold(GEOSGeom_clone_r(geos_.h(), b.poly)));
  }
  const double area = std::fabs(twice_area(c[0], c[1], c[2])) / 2.0;
  if (parts.empty()) return area;
  return geos_.area(geos_.difference(whole, geos_.unite(std::move(parts))));
}

// The TIN's triangles, as the regions before have left it, whose boxes may
// meet `box`: those kept of the TIN before the repair and those refilled for
// earlier regions.
std::vector<OverlapRepair::Near> OverlapRepair::near_triangles(const std::vector<Box>& boxes, Scratch& scratch) const {
  std::vector<Near> near;
  std::vector<char>& original_seen = scratch.original_seen;
  std::vector<char>& added_seen = scratch.added_seen;
  original_seen.resize(state_.size(), 0);
  added_seen.resize(added_triples_.size(), 0);
  // The cells of all boxes first, each read once: the boxes of one region
  // mostly share their cells.
  std::vector<size_t>& cells = scratch.cells;
  std::vector<GrowingCells::Key>& keys = scratch.keys;
  cells.clear();
  keys.clear();
  for (const Box& box : boxes) {
    original_cells_->cells_of(box, kInsideRadius, cells);
    added_cells_->cells_of(box, kInsideRadius, keys);
  }
  std::sort(cells.begin(), cells.end());
  cells.erase(std::unique(cells.begin(), cells.end()), cells.end());
  std::sort(keys.begin(), keys.end());
  keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
  original_cells_->visit_cells_unmarked(cells, [&](size_t k) {
    if (original_seen[k] || (state_[k] != kKept && state_[k] != kKeptByLockedEdge)) return;
    const IndexTriple& t = (*indexed_)[k];
    if (!finite(t)) return;
    original_seen[k] = 1;
    near.push_back({t, k, kNoIndex, state_[k] == kKeptByLockedEdge});
  });
  added_cells_->visit_cells_unmarked(keys, [&](size_t k) {
    if (added_seen[k] || !added_alive_[k] || !finite(added_triples_[k])) return;
    added_seen[k] = 1;
    near.push_back({added_triples_[k], kNoIndex, k, false});
  });
  for (const Near& n : near) {
    if (n.original != kNoIndex) original_seen[n.original] = 0;
    if (n.added != kNoIndex) added_seen[n.added] = 0;
  }
  // In list order, whatever order the cells gave: the remake numbers its
  // vertices from this list. The refill comes region by region, in the
  // order each region made it, whatever order the regions were settled in.
  std::sort(near.begin(), near.end(), [this](const Near& a, const Near& b) {
    if (a.original != b.original) return a.original < b.original;
    if (added_region_[a.added] != added_region_[b.added]) return added_region_[a.added] < added_region_[b.added];
    return a.added < b.added;
  });
  return near;
}

// Whether the region's refill makes one sound surface with the TIN
// near it: every side within the
// reader's limit, no two triangles over each other, the ground its removed
// triangles covered still covered, and no refilled triangle outside every
// boundary. Areas are clipped triangle by triangle; tiny amounts of the
// order of rounding are no fault.
bool OverlapRepair::refill_is_sound(const std::vector<IndexTriple>& refill, const std::vector<IndexTriple>& removed,
                                    const std::vector<Near>& near, const std::vector<size_t>& region_points) {
  std::vector<IndexTriple> after;
  after.reserve(refill.size() + near.size());
  for (const IndexTriple& t : refill) {
    if (!finite(t) || !sides_within_limit(t)) return false;
    after.push_back(t);
  }
  const size_t own = after.size();
  for (const Near& n : near) after.push_back(n.t);
  double sum = 0.0;
  for (const IndexTriple& t : after) sum += std::fabs(twice_area(coords_[t[0]], coords_[t[1]], coords_[t[2]])) / 2.0;
  const double tolerance = kMinOverlapArea + 1e-9 * sum;

  const TriangleCells cells(after, coords_);
  double over = 0.0;
  for (size_t a = 0; a < after.size(); ++a) {
    const Corners p = corners(after[a]);
    cells.visit(box_of_corners(p), 0.0, [&](size_t b) {
      if (b <= a) return;
      const Corners q = corners(after[b]);
      if (interiors_overlap(p, q)) over += shared_area(p, q);
    });
    if (over > tolerance) return false;
  }
  double lost = 0.0;
  for (const IndexTriple& t : removed) {
    if (!finite(t)) continue;
    const Corners p = corners(t);
    double covered = 0.0;
    cells.visit(box_of_corners(p), 0.0, [&](size_t b) { covered += shared_area(p, corners(after[b])); });
    lost += std::max(0.0, std::fabs(twice_area(p[0], p[1], p[2])) / 2.0 - covered);
    if (lost > tolerance) return false;
  }
  // Every point of the region is a corner where it lies in a triangle.
  for (size_t i : region_points) {
    const Vec2& p = coords_[i];
    if (!std::isfinite(p.x) || !std::isfinite(p.y)) continue;
    Box at;
    at.add(p);
    bool held = false;
    cells.visit(at, 0.0, [&](size_t b) {
      if (!held && holds_off_corner(corners(after[b]), p)) held = true;
    });
    if (held) return false;
  }
  // Without any boundary polygon (regions given directly) there is no
  // outside to keep clear of.
  double outside = 0.0;
  for (size_t a = 0; a < own && any_boundary_; ++a) {
    outside += area_outside_boundaries(after[a]);
    if (outside > tolerance) return false;
  }
  return true;
}

// The triangle as a polygon, shrunk towards its centroid by the share
// `shrink` (so that touching its neighbours along a side is no contact);
// null for a flat or broken one.
GeosScope::Geom OverlapRepair::triangle_geometry(const IndexTriple& t, double shrink) const {
  const Vec2& a = coords_[t[0]];
  const Vec2& b = coords_[t[1]];
  const Vec2& c = coords_[t[2]];
  if (!(std::isfinite(a.x + a.y + b.x + b.y + c.x + c.y)) || twice_area(a, b, c) == 0.0) return geos_.hold(nullptr);
  const Vec2 m{(a.x + b.x + c.x) / 3.0, (a.y + b.y + c.y) / 3.0};
  const auto in = [&](const Vec2& p) { return Vec2{p.x + (m.x - p.x) * shrink, p.y + (m.y - p.y) * shrink}; };
  GEOSGeometry* shell = geos_.new_ring({in(a), in(b), in(c)});
  if (!shell) return geos_.hold(nullptr);
  // Takes the shell, also when it fails (it frees it then).
  return geos_.hold(GEOSGeom_createPolygon_r(geos_.h(), shell, nullptr, 0));
}

// Triangulates the region's ground anew so that the TIN is one sound
// surface there: triangles near that lie over each other are taken out too
// (not those a locked edge keeps), then a constrained triangulation of the
// region's points and the corners near, with every side of the triangles
// staying as a segment, gives the triangles that lie in the ground taken
// out, clear of those staying, within a boundary and within the side limit.
// They replace the region's refill in `out`, and the triangles near taken
// out are listed there. Returns false (and changes nothing) when the
// triangulation fails.
bool OverlapRepair::make_sound(std::vector<IndexTriple> removed, const std::vector<Near>& near,
                               const std::vector<size_t>& region_points, bool at_crossings, Settled& out) {
  std::vector<IndexTriple> near_triples;
  near_triples.reserve(near.size());
  for (const Near& n : near) near_triples.push_back(n.t);
  std::vector<char> drop(near.size(), 0);
  {
    const TriangleCells cells(near_triples, coords_);
    for (size_t a = 0; a < near.size(); ++a) {
      const Corners p = corners(near_triples[a]);
      cells.visit(box_of_corners(p), 0.0, [&](size_t b) {
        if (b <= a || !interiors_overlap(p, corners(near_triples[b]))) return;
        if (!near[a].locked) drop[a] = 1;
        if (!near[b].locked) drop[b] = 1;
      });
    }
    // So does one that holds a point of the region off its corners: the
    // point must become a corner of the TIN.
    for (size_t i : region_points) {
      const Vec2& p = coords_[i];
      if (!std::isfinite(p.x) || !std::isfinite(p.y)) continue;
      Box at;
      at.add(p);
      cells.visit(at, 0.0, [&](size_t a) {
        if (!drop[a] && !near[a].locked && holds_off_corner(corners(near_triples[a]), p)) drop[a] = 1;
      });
    }
  }
  std::vector<IndexTriple> staying;
  std::vector<size_t> near_of(removed.size(), kNoIndex);  // of each triangle taken out, in `near`
  for (size_t a = 0; a < near.size(); ++a) {
    if (drop[a]) {
      removed.push_back(near_triples[a]);
      near_of.push_back(a);
    } else {
      staying.push_back(near_triples[a]);
    }
  }
  // The triangles taken out that keep the ground at a ring crossing stay as
  // they were: the region's own come back as made, those near are not
  // taken out.
  std::vector<IndexTriple> made_triples;
  const std::vector<std::pair<size_t, IndexTriple>> kept =
      at_crossings ? kept_at_crossings(removed, staying, region_points) : std::vector<std::pair<size_t, IndexTriple>>{};
  for (const auto& [k, piece] : kept) {
    staying.push_back(piece);
    if (near_of[k] != kNoIndex && piece == removed[k])
      drop[near_of[k]] = 0;
    else
      made_triples.push_back(piece);
  }
  out.at_crossings = made_triples;
  if (!removed.empty()) {
    // The vertices by position (the first point at a position stands for it).
    std::vector<Vec2> vertices;
    std::vector<size_t> point_of;
    PositionNumbers number_of;
    number_of.reserve(region_points.size() + 3 * (removed.size() + staying.size()));
    const auto vertex = [&](size_t i) -> int {
      const Vec2& p = coords_[i];
      if (!std::isfinite(p.x) || !std::isfinite(p.y)) return -1;
      const auto [it, fresh] = number_of.try_emplace({p.x, p.y}, static_cast<int>(vertices.size()));
      if (fresh) {
        vertices.push_back(p);
        point_of.push_back(i);
      }
      return it->second;
    };
    if (region_points.size() + 3 * (removed.size() + staying.size()) + 4 >=
        static_cast<size_t>(std::numeric_limits<int>::max()))
      return false;
    for (size_t i : region_points) vertex(i);
    // The removed triangles by their vertex numbers: one the triangulation
    // gives back lies in the ground taken out as it is.
    std::vector<IndexTriple> removed_as_made;
    for (const IndexTriple& t : removed) {
      int v[3];
      for (int k = 0; k < 3; ++k) v[k] = vertex(t[static_cast<size_t>(k)]);
      if (v[0] >= 0 && v[1] >= 0 && v[2] >= 0)
        removed_as_made.push_back(
            sorted({static_cast<size_t>(v[0]), static_cast<size_t>(v[1]), static_cast<size_t>(v[2])}));
    }
    std::vector<VertexPair> sides;
    // The staying triangles by their vertex numbers: the triangulation
    // gives most of them back as they are.
    std::vector<IndexTriple> staying_as_made;
    for (const IndexTriple& t : staying) {
      int v[3];
      for (int k = 0; k < 3; ++k) v[k] = vertex(t[static_cast<size_t>(k)]);
      if (v[0] >= 0 && v[1] >= 0 && v[2] >= 0)
        staying_as_made.push_back(
            sorted({static_cast<size_t>(v[0]), static_cast<size_t>(v[1]), static_cast<size_t>(v[2])}));
      for (int k = 0; k < 3; ++k) {
        const int a = v[k], b = v[(k + 1) % 3];
        if (a >= 0 && b >= 0 && a != b) sides.push_back({std::min(a, b), std::max(a, b)});
      }
    }
    const size_t survey_vertices = vertices.size();
    if (survey_vertices < 3) return false;
    Box box;
    for (const Vec2& v : vertices) box.add(v);
    const double reach = std::max(box.max_x - box.min_x, box.max_y - box.min_y) + 1.0;
    // Looked up by binary search; the segments each once, ascending.
    const auto sort_unique = [](auto& list) {
      std::sort(list.begin(), list.end());
      list.erase(std::unique(list.begin(), list.end()), list.end());
    };
    sort_unique(removed_as_made);
    sort_unique(staying_as_made);
    sort_unique(sides);
    const auto made_before = [](const std::vector<IndexTriple>& list, const IndexTriple& key) {
      return std::binary_search(list.begin(), list.end(), key);
    };
    std::vector<VertexPair> segments = std::move(sides);
    add_ring_sides(vertices, point_of, number_of, segments);

    try {
      // Every triangle is judged below, so none is dropped for lying
      // outside the segments: no frame is needed to enclose them, and so no
      // corner far out can take the place of a thin triangle on a ring.
      const std::vector<IndexTriangle> cdt = constrained_triangulation(vertices, segments, Faces::all);
      const double grow = std::max(1e-6, 1e-9 * reach);
      std::vector<IndexTriple> taken;
      for (const IndexTriple& t : removed)
        if (finite(t)) taken.push_back(t);
      const TriangleCells taken_cells(taken, coords_);
      const TriangleCells staying_cells(staying, coords_);
      std::vector<Corners> cover;
      const auto within_taken = [&](const Corners& c) {
        cover.clear();
        taken_cells.visit(box_of_corners(c), 0.0, [&](size_t k) { cover.push_back(corners(taken[k])); });
        if (cover.empty()) return false;
        // The centroid lies in the ground taken out (within rounding) or
        // the triangle does not.
        const Vec2 middle{(c[0].x + c[1].x + c[2].x) / 3.0, (c[0].y + c[1].y + c[2].y) / 3.0};
        bool middle_in = false;
        for (const Corners& q : cover) {
          const double turn = twice_area(q[0], q[1], q[2]);
          bool in = turn != 0.0;
          for (int e = 0; e < 3 && in; ++e) {
            const Vec2& u = q[static_cast<size_t>(e)];
            const Vec2& v = q[static_cast<size_t>((e + 1) % 3)];
            const double side = twice_area(u, v, middle) * (turn > 0.0 ? 1.0 : -1.0);
            // The slack is never negative: only a side below zero needs it.
            if (!(side < 0.0)) continue;
            // The slack grows with the distance, which lies well within
            // half and twice the larger offset even as rounded, so those
            // bounds settle most sides without the distance itself.
            const double length = std::fabs(v.x - u.x) + std::fabs(v.y - u.y);
            const double dx = std::fabs(middle.x - u.x), dy = std::fabs(middle.y - u.y);
            const double larger = std::max(dx, dy);
            const auto slack = [&](double distance) { return -1e-9 * length * (grow + distance); };
            if (side >= slack(0.5 * larger)) continue;
            if (side < slack(2.0 * larger) || side < slack(std::hypot(dx, dy))) in = false;
          }
          if (in) {
            middle_in = true;
            break;
          }
        }
        return middle_in && uncovered_area(c, cover) <= grow * perimeter_of(c);
      };
      for (const IndexTriangle& s : cdt) {
        const IndexTriple t{point_of[static_cast<size_t>(s[0])], point_of[static_cast<size_t>(s[1])],
                            point_of[static_cast<size_t>(s[2])]};
        const IndexTriple made_key =
            sorted({static_cast<size_t>(s[0]), static_cast<size_t>(s[1]), static_cast<size_t>(s[2])});
        if (made_before(staying_as_made, made_key)) continue;
        if (!sides_within_limit(t)) continue;
        const Corners c = corners(t);
        if (orientation(c[0], c[1], c[2]) == 0) continue;
        const Box box_t = box_of_corners(c);
        // Within the ground taken out.
        if (!made_before(removed_as_made, made_key) && !within_taken(c)) continue;
        // Clear of every triangle staying.
        bool clear = true;
        staying_cells.visit(box_t, 0.0, [&](size_t k) {
          if (clear && interiors_overlap(c, corners(staying[k]))) clear = false;
        });
        if (!clear) continue;
        // Within a boundary.
        if (any_boundary_ && !(area_outside_boundaries(t) <= grow * perimeter_of(c))) continue;
        made_triples.push_back(t);
      }
    } catch (const std::exception& e) {
      out.lines += tin_debug_line(QStringLiteral("OVERLAP_REFILL_REMAKE_ERROR"), error_message(e));
      return false;
    }
  }

  out.dropped.clear();
  for (size_t a = 0; a < near.size(); ++a)
    if (drop[a]) out.dropped.push_back(near[a]);
  out.refill_count = out.triangles.size();
  out.triangles = std::move(made_triples);
  out.remade = true;
  return true;
}

}  // namespace overlap_detail
}  // namespace karvel
