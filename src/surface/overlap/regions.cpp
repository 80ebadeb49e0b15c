// The overlap repair's regions: their points and geometries, which points
// and triangles lie inside them, and the refill offered for each.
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

void OverlapRepair::prepare_points() {
  const std::vector<Point*>& points = model_.points;
  coords_.reserve(points.size());
  index_of_.reserve(points.size());
  first_position_.reserve(points.size());
  size_t non_finite = 0;
  for (size_t i = 0; i < points.size(); ++i) {
    coords_.push_back({points[i]->east, points[i]->north});
    // The first position of an object counts.
    first_position_.push_back(index_of_.emplace(points[i], i).first->second);
    if (!std::isfinite(points[i]->east) || !std::isfinite(points[i]->north)) ++non_finite;
  }
  // Such points take part in no refill (the triangulation leaves them out).
  if (non_finite > 0)
    log_tin_debug(QStringLiteral("OVERLAP_NONFINITE_POINTS"),
                  QStringLiteral("count=%1 reason=%2").arg(non_finite).arg(overlap_reason_text(reason_)));
}

void OverlapRepair::prepare_regions() {
  regions_.resize(entries_.size());
  for (size_t k = 0; k < entries_.size(); ++k) {
    Region& r = regions_[k];
    r.entry = &entries_[k];
    r.box = box_of(r.entry->poly);
    if (r.entry->poly.size() == 1) r.path = r.entry->poly.front().outer;
    r.poly = geos_.kept_polygons(r.entry->poly);
    if (!r.poly) continue;
    r.growth =
        std::max(kGrowthFloor, kGrowthShareOfSide * std::max(r.box.max_x - r.box.min_x, r.box.max_y - r.box.min_y));
  }
  // The grown copies, the costly part, side by side: each region's polygon
  // is read by one thread, and what it makes is kept here once all end.
  std::vector<GEOSGeometry*> grown(regions_.size(), nullptr);
  {
    GeosWorkers workers(regions_.size());
    workers.run(regions_.size(), [&](size_t worker, size_t k) {
      const Region& r = regions_[k];
      if (r.poly) grown[k] = GEOSBuffer_r(workers.scope(worker).h(), r.poly, r.growth, kQuadrantSegments);
    });
  }
  for (GEOSGeometry* g : grown) geos_.keep(g);
  for (size_t k = 0; k < regions_.size(); ++k) {
    Region& r = regions_[k];
    if (!r.poly) continue;
    r.prepared = geos_.keep(GEOSPrepare_r(geos_.h(), r.poly));
    r.grown = grown[k] && GEOSisEmpty_r(geos_.h(), grown[k]) == 0 ? grown[k] : r.poly;
    r.prepared_grown = geos_.keep(GEOSPrepare_r(geos_.h(), r.grown));
    r.convex_grown = convex_ring_of(geos_, r.grown);
  }
}

bool OverlapRepair::covers(const GeosScope& geos, const GEOSPreparedGeometry* prepared, const GEOSGeometry* plain,
                           const GEOSGeometry* g) {
  if (!plain || !g) return false;
  const char answer = prepared ? GEOSPreparedCovers_r(geos.h(), prepared, g) : GEOSCovers_r(geos.h(), plain, g);
  return answer == 1;  // 2 is a failed test: not covering
}

bool OverlapRepair::point_inside(Region& r, size_t index, const GeosScope& geos) {
  const Vec2& p = coords_[index];
  if (!(std::isfinite(p.x) && std::isfinite(p.y) && r.box.contains(p, kInsideRadius))) return false;
  const auto [known, fresh] = r.inside.try_emplace(index, 0);
  if (!fresh) return known->second == 1;
  const GeosScope::Geom point = geos.hold(GEOSGeom_createPointFromXY_r(geos.h(), p.x, p.y));
  const bool inside = covers(geos, r.prepared, r.poly, point.get()) ||
                      covers(geos, r.prepared_grown, r.grown, point.get()) ||
                      (!r.path.empty() && path_contains(r.path, p, kInsideRadius));
  known->second = inside ? 1 : 0;
  return inside;
}

bool OverlapRepair::in_any_region(size_t index) {
  if (index == kNoIndex) return false;
  for (Region& r : regions_)
    if (point_inside(r, index)) return true;
  return false;
}

// Whether the triangle (of `area` > 0) shares enough area with the grown
// region: any area when one corner is inside, else a fifth of its own. 1 or
// 0 when the clip against the convex ring settles it, kUnsettled when the
// region is not convex or the clipped area lies too near the threshold for
// rounding to be ruled out (GEOS then decides, as for any region).
int OverlapRepair::shares_enough_convex(const Region& r, const Vec2& a, const Vec2& b, const Vec2& c, double area,
                                        bool one_corner_inside) const {
  if (r.convex_grown.empty()) return kUnsettled;
  const Clipped shared_part = clipped_part(r.convex_grown, a, b, c);
  const double shared = shared_part.area;
  // GEOS works in the plain coordinates: each corner it computes may be off
  // by a few units in the last place of the largest of them, which moves the
  // area by at most that much times the perimeter; the margin is far wider.
  const double largest =
      std::max({std::fabs(a.x), std::fabs(a.y), std::fabs(b.x), std::fabs(b.y), std::fabs(c.x), std::fabs(c.y),
                std::fabs(r.box.min_x), std::fabs(r.box.max_x), std::fabs(r.box.min_y), std::fabs(r.box.max_y)});
  const double rounding = kSettledUlps * std::numeric_limits<double>::epsilon() * largest * shared_part.perimeter +
                          std::numeric_limits<double>::min();
  // Against a share of the triangle's area the margin grows with that area;
  // against zero (a corner inside) only rounding can make a shared part
  // that is not there, and a triangle touching the region at a corner
  // shares a sliver far smaller than its own area.
  const double margin = one_corner_inside ? rounding : kSettledMargin * area + rounding;
  const double threshold = one_corner_inside ? 0.0 : kShareOfTriangle * area;
  if (shared > threshold + margin) return 1;
  if (!one_corner_inside && shared < threshold - margin) return 0;
  return kUnsettled;
}

bool OverlapRepair::triangle_inside(Region& r, const IndexTriple& t, const GeosScope& geos) {
  int inside = 0;
  Box box;
  for (size_t i : t) {
    if (point_inside(r, i, geos)) ++inside;
    box.add(coords_[i]);
  }
  if (inside >= 2) return true;
  // Every further test needs the triangle to reach the grown region.
  if (!r.box.meets(box, r.growth + kInsideRadius)) return false;
  const Vec2& a = coords_[t[0]];
  const Vec2& b = coords_[t[1]];
  const Vec2& c = coords_[t[2]];
  const Vec2 centroid{(a.x + b.x + c.x) / 3.0, (a.y + b.y + c.y) / 3.0};
  if (r.poly) {
    const GEOSContextHandle_t h = geos.h();
    GEOSGeometry* shell = geos.new_ring({a, b, c});
    // Takes the shell, also when it fails (it frees it then).
    const GeosScope::Geom triangle = geos.hold(shell ? GEOSGeom_createPolygon_r(h, shell, nullptr, 0) : nullptr);
    // A triangle that does not reach the grown region passes none of the
    // area tests; the intersects test is far cheaper than an intersection.
    const bool reaches =
        triangle && r.prepared_grown && GEOSPreparedIntersects_r(h, r.prepared_grown, triangle.get()) != 0;
    if (reaches) {
      if (covers(geos, r.prepared, r.poly, triangle.get())) return true;
      const GeosScope::Geom middle = geos.hold(GEOSGeom_createPointFromXY_r(h, centroid.x, centroid.y));
      if (covers(geos, r.prepared_grown, r.grown, middle.get())) return true;
      double area = std::fabs((b.x - a.x) * (c.y - a.y) - (c.x - a.x) * (b.y - a.y)) / 2.0;
      const int settled = area > 0.0 ? shares_enough_convex(r, a, b, c, area, inside == 1) : kUnsettled;
      if (settled == 1) return true;
      if (settled == kUnsettled) {
        const GeosScope::Geom common = geos.hold(GEOSIntersection_r(h, triangle.get(), r.grown));
        const double shared = common ? geos.area_or_zero(common.get()) : 0.0;
        if (shared > 0.0) {
          if (area == 0.0) area = 1.0;
          if (inside == 1 || shared >= kShareOfTriangle * area) return true;
        }
      }
    }
  }
  return !r.path.empty() && path_contains(r.path, centroid, kInsideRadius);
}

IndexTriple OverlapRepair::indices_of(const TinTriangle& t) const {
  IndexTriple out{kNoIndex, kNoIndex, kNoIndex};
  for (int k = 0; k < 3; ++k) {
    const auto it = index_of_.find(t.v[k]);
    if (it != index_of_.end()) out[k] = it->second;
  }
  return out;
}

// A triangle inside a region stays when one of its edges is a locked edge
// whose ends both lie outside every region: the edge was drawn on purpose
// and nothing of the refill would bring it back.
bool OverlapRepair::kept_by_locked_edge(const IndexTriple& t) {
  const auto& locked = model_.locked_edges;
  if (locked.empty()) return false;
  for (int k = 0; k < 3; ++k) {
    const Point* p = model_.points[t[k]];
    const Point* q = model_.points[t[(k + 1) % 3]];
    if (p->name.isEmpty() || q->name.isEmpty()) continue;
    if (!locked.count(make_locked_edge(p->name, q->name))) continue;
    if (!in_any_region(t[k]) && !in_any_region(t[(k + 1) % 3])) return true;
  }
  return false;
}

size_t OverlapRepair::offer(Region& r, const std::vector<IndexTriangle>& simplices,
                            const std::vector<size_t>& to_global, bool require_all_inside,
                            const std::vector<char>* inside, const GeosScope& geos, Settled& out) {
  size_t count = 0;
  for (size_t n = 0; n < simplices.size(); ++n) {
    const IndexTriangle& s = simplices[n];
    const IndexTriple t{to_global[static_cast<size_t>(s[0])], to_global[static_cast<size_t>(s[1])],
                        to_global[static_cast<size_t>(s[2])]};
    // The answer made ahead first: most simplices lie outside the region,
    // and the set costs a cache miss.
    if (inside && !(*inside)[n]) continue;
    if (present_.contains(sorted(t))) continue;
    if (require_all_inside &&
        !(point_inside(r, t[0], geos) && point_inside(r, t[1], geos) && point_inside(r, t[2], geos)))
      continue;
    if (!inside && !triangle_inside(r, t, geos)) continue;
    out.triangles.push_back(t);
    ++count;
  }
  return count;
}

OverlapRepair::LocalRefill OverlapRepair::local_refill(Region& r, const std::vector<size_t>& region_points,
                                                       const GeosScope& geos) {
  std::vector<Vec2> local;
  local.reserve(region_points.size());
  for (size_t i : region_points) local.push_back(coords_[i]);
  std::vector<QhullRejection> rejections;
  LocalRefill made;
  made.simplices = qhull_delaunay_with_attempts(local, rejections);
  made.inside.reserve(made.simplices.size());
  for (const IndexTriangle& s : made.simplices) {
    const IndexTriple t{region_points[static_cast<size_t>(s[0])], region_points[static_cast<size_t>(s[1])],
                        region_points[static_cast<size_t>(s[2])]};
    made.inside.push_back(triangle_inside(r, t, geos) ? 1 : 0);
  }
  return made;
}

void OverlapRepair::refill(Region& r, const std::vector<size_t>& region_points, const LocalRefill& local,
                           const GeosScope& geos, Settled& out) {
  if (offer(r, local.simplices, region_points, false, &local.inside, geos, out) > 0) return;
  std::call_once(global_made_, [this] {
    std::vector<QhullRejection> ignored;
    global_ = qhull_delaunay_with_attempts(coords_, ignored);
    every_index_.resize(coords_.size());
    for (size_t i = 0; i < every_index_.size(); ++i) every_index_[i] = i;
  });
  if (global_.empty()) return;
  offer(r, global_, every_index_, true, nullptr, geos, out);
}

// The reader of project files drops a triangle with a side longer than
// 0.3 of the diagonal of the survey points' extent (at least 50 m); a
// refilled triangle must survive it, so the refill measures the same way.
double OverlapRepair::side_limit() const {
  double min_e = std::numeric_limits<double>::infinity(), max_e = -min_e, min_n = min_e, max_n = -min_e;
  bool any = false;
  for (const Point* p : model_.points) {
    if (!std::isfinite(p->east) || !std::isfinite(p->north)) continue;
    min_e = std::min(min_e, p->east);
    max_e = std::max(max_e, p->east);
    min_n = std::min(min_n, p->north);
    max_n = std::max(max_n, p->north);
    any = true;
  }
  const double diagonal = any ? std::hypot(max_e - min_e, max_n - min_n) : 0.0;
  return std::max(kSideFloorM, kSideFactor * diagonal);
}

bool OverlapRepair::finite(const IndexTriple& t) const {
  if (!complete(t)) return false;
  for (size_t i : t)
    if (!std::isfinite(coords_[i].x) || !std::isfinite(coords_[i].y)) return false;
  return true;
}

Corners OverlapRepair::corners(const IndexTriple& t) const {
  return {coords_[t[0]], coords_[t[1]], coords_[t[2]]};
}

// The box of a triangle's corners; empty for a triangle without three.
Box OverlapRepair::box_of_triple(const IndexTriple& t) const {
  Box box;
  if (complete(t))
    for (size_t i : t) box.add(coords_[i]);
  return box;
}

bool OverlapRepair::sides_within_limit(const IndexTriple& t) const {
  for (size_t k = 0; k < 3; ++k) {
    const Vec2& p = coords_[t[k]];
    const Vec2& q = coords_[t[(k + 1) % 3]];
    if (!(std::hypot(p.x - q.x, p.y - q.y) <= limit_)) return false;
  }
  return true;
}

}  // namespace overlap_detail
}  // namespace karvel
