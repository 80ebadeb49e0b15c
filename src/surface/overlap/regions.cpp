#include "surface/overlap/regions.h"

#include <algorithm>
#include <cmath>

#include "core/large_buffer.h"
#include "geometry/geos_scope.h"
#include "geometry/geos_tasks.h"
#include "surface/overlap/shared.h"

namespace karvel::overlap {

using std::size_t;

namespace {

// Segments a quadrant of the zero-width buffer that repairs a polygon.
constexpr int kQuadrantSegments = 8;

// A boundary as a polygon, from `origin`: its finite vertices in ring
// order, repaired by a zero-width buffer when invalid; null when absent.
GEOSGeometry* boundary_polygon(GeosScope& geos, const SurfaceBoundary& boundary, const Vec2& origin) {
  Polyline ring;
  ring.reserve(boundary.size());
  for (const Point* p : boundary) {
    if (p && std::isfinite(p->east) && std::isfinite(p->north))
      ring.push_back({p->east - origin.x, p->north - origin.y});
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

// A polygon's vertices moved by `by`.
void move_polygon(PlanePolygon& p, const Vec2& by) {
  const auto move = [&](Polyline& ring) {
    for (Vec2& v : ring) v = {v.x + by.x, v.y + by.y};
  };
  move(p.outer);
  for (Polyline& hole : p.holes) move(hole);
}

// The overlap parts of pairs of boundaries, the pairs side by side. Each
// boundary's polygon is made once, by one worker; as GEOS fills caches
// inside a geometry when it first reads it, each pair intersects copies of
// its two made in its worker's context. GEOS works from the boundaries'
// exact local origin, so that its rounding, the slivers it gives and the
// smallest area it counts are those of the same surveys near zero; the
// parts are moved back after (a boundary's own vertex comes back exactly).
class OverlapCollector {
 public:
  // The parts of each pair, in the pairs' order.
  static std::vector<PairParts> collect(const std::vector<SurfaceBoundary>& boundaries,
                                        const std::vector<std::pair<size_t, size_t>>& pairs) {
    std::vector<size_t> needed;
    {
      std::vector<char> used(boundaries.size(), 0);
      for (const auto& [i, j] : pairs) {
        if (i < used.size()) used[i] = 1;
        if (j < used.size()) used[j] = 1;
      }
      for (size_t position = 0; position < used.size(); ++position)
        if (used[position]) needed.push_back(position);
    }
    std::vector<PairParts> out(pairs.size());
    if (pairs.empty()) return out;
    GeosWorkers workers(std::max(needed.size(), pairs.size()));
    // A worker's scope is its own while its tasks run: what a task keeps
    // there stays until the workers end, read by the pairs after.
    const auto scope = [&workers](size_t worker) -> GeosScope& {
      return const_cast<GeosScope&>(workers.scope(worker));
    };
    Box all;
    for (size_t position : needed) all.add_box(boundary_box(boundaries[position]));
    const Vec2 origin = exact_local_origin(all);
    std::vector<GEOSGeometry*> polygons(boundaries.size(), nullptr);
    workers.run(needed.size(), [&](size_t worker, size_t n) {
      polygons[needed[n]] = boundary_polygon(scope(worker), boundaries[needed[n]], origin);
    });
    workers.run(pairs.size(), [&](size_t worker, size_t k) {
      const auto [i, j] = pairs[k];
      if (i >= polygons.size() || j >= polygons.size() || !polygons[i] || !polygons[j]) return;
      out[k] = pair_parts(scope(worker), polygons[i], polygons[j], {std::min(i, j), std::max(i, j)});
      for (OverlapRegion& region : out[k].regions)
        for (PlanePolygon& p : region.poly) move_polygon(p, origin);
    });
    return out;
  }

 private:
  static PairParts pair_parts(GeosScope& geos, const GEOSGeometry* a, const GEOSGeometry* b,
                              const std::pair<size_t, size_t>& pair) {
    const GEOSContextHandle_t h = geos.h();
    PairParts out;
    const GeosScope::Geom own_a = geos.hold(GEOSGeom_clone_r(h, a));
    const GeosScope::Geom own_b = geos.hold(GEOSGeom_clone_r(h, b));
    if (!own_a || !own_b) return out;
    const GeosScope::Geom common = geos.hold(GEOSIntersection_r(h, own_a.get(), own_b.get()));
    if (!common || GEOSisEmpty_r(h, common.get()) != 0) return out;
    out.shared = true;
    for (const GEOSGeometry* part : parts_of(geos, common.get())) {
      if (geos.area_or_zero(part) < kMinOverlapArea) continue;
      GeosScope::Geom repaired;
      if (GEOSisValid_r(h, part) != 1) {
        repaired = geos.hold(GEOSBuffer_r(h, part, 0.0, kQuadrantSegments));
        part = repaired.get();
        if (!part || geos.area_or_zero(part) < kMinOverlapArea) continue;
      }
      OverlapRegion region;
      geos.collect_polygons(part, region.poly);
      if (region.poly.empty()) continue;
      region.pair = pair;
      out.regions.push_back(std::move(region));
    }
    return out;
  }
};

}  // namespace

// The pairs (i, j), i of `subset_a` and j of `subset_b`, i != j, that the
// loops "for each i, for each j" would take, each unordered pair at its
// first occurrence and in that order, less the pairs whose boundary boxes do
// not meet (their polygons share no area). The boxes are swept by their west
// edges, so the work follows the pairs that meet, not all pairs.
std::vector<std::pair<size_t, size_t>> pairs_with_meeting_boxes(const std::vector<SurfaceBoundary>& boundaries,
                                                                const std::vector<size_t>& subset_a,
                                                                const std::vector<size_t>& subset_b) {
  const size_t n = boundaries.size();
  // Each position's first place in each list.
  std::vector<size_t> rank_a(n, kNone), rank_b(n, kNone);
  for (size_t k = 0; k < subset_a.size(); ++k)
    if (subset_a[k] < n && rank_a[subset_a[k]] == kNone) rank_a[subset_a[k]] = k;
  for (size_t k = 0; k < subset_b.size(); ++k)
    if (subset_b[k] < n && rank_b[subset_b[k]] == kNone) rank_b[subset_b[k]] = k;

  struct Item {
    size_t position;
    Box box;
  };
  std::vector<Item> items;
  for (size_t position = 0; position < n; ++position) {
    if (rank_a[position] == kNone && rank_b[position] == kNone) continue;
    const Box box = boundary_box(boundaries[position]);
    if (box.min_x <= box.max_x) items.push_back({position, box});
  }
  std::sort(items.begin(), items.end(), [](const Item& l, const Item& r) { return l.box.min_x < r.box.min_x; });

  struct Found {
    size_t rank_i, rank_j, i, j;
    bool before(const Found& o) const { return rank_i != o.rank_i ? rank_i < o.rank_i : rank_j < o.rank_j; }
  };
  std::vector<Found> found;
  // The sweep meets each unordered pair once; of its two orders the loops
  // take the one they reach first (two distinct positions never share both
  // ranks).
  for (size_t k = 0; k < items.size(); ++k) {
    for (size_t l = k + 1; l < items.size() && items[l].box.min_x <= items[k].box.max_x; ++l) {
      if (!items[k].box.meets(items[l].box, 0.0)) continue;
      const size_t p = items[k].position, q = items[l].position;
      const Found pq{rank_a[p], rank_b[q], p, q}, qp{rank_a[q], rank_b[p], q, p};
      const bool pq_taken = pq.rank_i != kNone && pq.rank_j != kNone;
      const bool qp_taken = qp.rank_i != kNone && qp.rank_j != kNone;
      if (pq_taken && (!qp_taken || pq.before(qp)))
        found.push_back(pq);
      else if (qp_taken)
        found.push_back(qp);
    }
  }
  std::sort(found.begin(), found.end(), [](const Found& l, const Found& r) { return l.before(r); });
  std::vector<std::pair<size_t, size_t>> pairs;
  pairs.reserve(found.size());
  for (const Found& f : found) pairs.emplace_back(f.i, f.j);
  return pairs;
}

std::vector<Box> shared_boxes(const std::vector<SurfaceBoundary>& boundaries,
                              const std::vector<std::pair<size_t, size_t>>& pairs) {
  std::vector<Box> out;
  out.reserve(pairs.size());
  for (const auto& [i, j] : pairs) {
    if (i >= boundaries.size() || j >= boundaries.size()) continue;
    const Box a = boundary_box(boundaries[i]), b = boundary_box(boundaries[j]);
    Box common;
    common.min_x = std::max(a.min_x, b.min_x);
    common.min_y = std::max(a.min_y, b.min_y);
    common.max_x = std::min(a.max_x, b.max_x);
    common.max_y = std::min(a.max_y, b.max_y);
    if (!common.empty()) out.push_back(common);
  }
  return out;
}

std::vector<PairParts> collect_pair_parts(const std::vector<SurfaceBoundary>& boundaries,
                                          const std::vector<std::pair<size_t, size_t>>& pairs) {
  return OverlapCollector::collect(boundaries, pairs);
}

RegionShape::RegionShape(const std::vector<PlanePolygon>& parts) {
  const auto add_ring = [&](const Polyline& ring) {
    Polyline finite_ring;
    for (const Vec2& v : ring)
      if (finite(v)) finite_ring.push_back(v);
    if (finite_ring.size() >= 2 && finite_ring.front() == finite_ring.back()) finite_ring.pop_back();
    if (finite_ring.size() < 3) return;
    for (size_t k = 0; k < finite_ring.size(); ++k) {
      const Vec2& a = finite_ring[k];
      const Vec2& b = finite_ring[(k + 1) % finite_ring.size()];
      if (a == b) continue;
      sides_.push_back({a, b});
      box_.add(a);
    }
  };
  for (const PlanePolygon& p : parts) {
    add_ring(p.outer);
    for (const Polyline& hole : p.holes) add_ring(hole);
  }
  std::vector<Box> boxes(sides_.size());
  for (size_t s = 0; s < sides_.size(); ++s) {
    boxes[s].add(sides_[s].a);
    boxes[s].add(sides_[s].b);
  }
  grid_ = BoxGrid(std::move(boxes));
}

Place RegionShape::place(const Vec2& p) const {
  if (sides_.empty() || !finite(p) || !box_.contains(p)) return Place::outside;
  Box at;
  at.add(p);
  bool on = false;
  grid_.visit(at, 0.0, [&](size_t s) { on = on || on_segment(sides_[s].a, sides_[s].b, p); });
  if (on) return Place::outline;
  // A ray to the east: the sides it crosses meet its box.
  Box ray = at;
  ray.add({box_.max_x, p.y});
  bool in = false;
  grid_.visit(ray, 0.0, [&](size_t k) {
    const Side& s = sides_[k];
    if ((s.a.y > p.y) == (s.b.y > p.y)) return;
    const int o = orientation_sign(s.a, s.b, p);
    if (s.a.y < s.b.y ? o > 0 : o < 0) in = !in;
  });
  return in ? Place::inside : Place::outside;
}

bool RegionShape::inside_meets(const Corners& t, const std::array<Place, 3>& places) const {
  for (Place p : places)
    if (p == Place::inside) return true;
  const Box tb = box_of(t);
  if (!tb.meets(box_)) return false;
  const auto common_side = [&](const Vec2& s, const Vec2& u) {
    for (size_t k = 0; k < 3; ++k)
      if (orientation_sign(t[k], t[(k + 1) % 3], s) == 0 && orientation_sign(t[k], t[(k + 1) % 3], u) == 0) return true;
    return false;
  };
  bool contact = false, meets = false;
  grid_.visit(tb, 0.0, [&](size_t i) {
    if (meets) return;
    const Side& s = sides_[i];
    for (size_t k = 0; k < 3 && !meets; ++k) meets = cross_properly(t[k], t[(k + 1) % 3], s.a, s.b);
    if (meets || holds_strictly(t, s.a) || holds_strictly(t, s.b)) {
      meets = true;
      return;
    }
    // The points where the side can enter or leave the closed triangle
    // without crossing one of its sides: its corners on the side and the
    // side's ends on the triangle. Two of them on no common side of the
    // triangle bound a chord through its inside, which the region's inside
    // borders.
    std::array<Vec2, 5> ends{};
    size_t n = 0;
    for (const Vec2& c : t)
      if (on_segment(s.a, s.b, c)) ends[n++] = c;
    if (holds_closed(t, s.a)) ends[n++] = s.a;
    if (holds_closed(t, s.b)) ends[n++] = s.b;
    if (n > 0) contact = true;
    for (size_t i = 0; i < n && !meets; ++i)
      for (size_t j = i + 1; j < n && !meets; ++j)
        if (ends[i] != ends[j] && !common_side(ends[i], ends[j])) meets = true;
  });
  if (meets) return true;
  // No side of the region meets the triangle's inside: that lies wholly
  // inside the region or wholly outside it.
  if (!contact) return false;
  const Vec2 centroid{(t[0].x + t[1].x + t[2].x) / 3.0, (t[0].y + t[1].y + t[2].y) / 3.0};
  return place(centroid) == Place::inside;
}

}  // namespace karvel::overlap
