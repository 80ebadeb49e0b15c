#include "surface/overlap_repair.h"

#include <QStringList>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "contouring/contour_generation.h"
#include "contouring/contour_levels.h"
#include "contouring/overlap_contour_clip.h"
#include "core/diagnostic_log.h"
#include "core/errors.h"
#include "core/seeded_hash.h"
#include "geometry/geos_scope.h"
#include "surface/qhull_delaunay.h"

namespace karvel {

namespace {

constexpr double kInsideRadius = 1e-7;
constexpr double kGrowthFloor = 0.0001;
constexpr double kGrowthShareOfSide = 1e-6;
constexpr double kShareOfTriangle = 0.2;
constexpr int kQuadrantSegments = 8;
constexpr size_t kNoIndex = std::numeric_limits<size_t>::max();
constexpr size_t kRemovedNotesShown = 10;

using IndexTriple = std::array<size_t, 3>;

IndexTriple sorted(IndexTriple t) {
  std::sort(t.begin(), t.end());
  return t;
}

struct TripleHash {
  size_t operator()(const IndexTriple& t) const { return static_cast<size_t>(seeded_hash(t.data(), sizeof t)); }
};

double distance_to_segment(const Vec2& p, const Vec2& a, const Vec2& b) {
  const double dx = b.x - a.x, dy = b.y - a.y;
  const double len2 = dx * dx + dy * dy;
  double t = len2 > 0.0 ? ((p.x - a.x) * dx + (p.y - a.y) * dy) / len2 : 0.0;
  t = std::clamp(t, 0.0, 1.0);
  return std::hypot(p.x - (a.x + t * dx), p.y - (a.y + t * dy));
}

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

struct Box {
  double min_x = std::numeric_limits<double>::infinity();
  double min_y = std::numeric_limits<double>::infinity();
  double max_x = -std::numeric_limits<double>::infinity();
  double max_y = -std::numeric_limits<double>::infinity();
  void add(const Vec2& v) {
    min_x = std::min(min_x, v.x);
    min_y = std::min(min_y, v.y);
    max_x = std::max(max_x, v.x);
    max_y = std::max(max_y, v.y);
  }
  bool contains(const Vec2& v, double margin) const {
    return v.x >= min_x - margin && v.x <= max_x + margin && v.y >= min_y - margin && v.y <= max_y + margin;
  }
  bool meets(const Box& o, double margin) const {
    return o.min_x <= max_x + margin && o.max_x >= min_x - margin && o.min_y <= max_y + margin &&
           o.max_y >= min_y - margin;
  }
};

Box box_of(const std::vector<PlanePolygon>& parts) {
  Box box;
  for (const PlanePolygon& p : parts)
    for (const Vec2& v : p.outer) box.add(v);
  return box;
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

QString pair_text(const std::pair<size_t, size_t>& pair) {
  return QStringLiteral("(%1, %2)").arg(pair.first).arg(pair.second);
}

// One region while the repair runs: its geometries, prepared forms, box,
// path and the cached answer per point index.
struct Region {
  const OverlapRegion* entry = nullptr;
  GEOSGeometry* poly = nullptr;
  GEOSGeometry* grown = nullptr;
  const GEOSPreparedGeometry* prepared = nullptr;
  const GEOSPreparedGeometry* prepared_grown = nullptr;
  Box box;
  double growth = kGrowthFloor;
  Polyline path;                    // empty when the region has several parts
  std::vector<signed char> inside;  // per point index: -1 not asked yet
  std::vector<size_t> boundary_points;
};

class OverlapRepair {
 public:
  OverlapRepair(PlanModel& model, const std::vector<OverlapRegion>& entries, OverlapReason reason)
      : model_(model), entries_(entries), reason_(reason) {}

  bool run();

 private:
  void prepare_points();
  void prepare_regions();
  bool point_inside(Region& r, size_t index);
  bool in_any_region(size_t index);
  bool covers(const GEOSPreparedGeometry* prepared, const GEOSGeometry* plain, const GEOSGeometry* g) const;
  bool triangle_inside(Region& r, const IndexTriple& t);
  IndexTriple indices_of(const TinTriangle& t) const;
  bool kept_by_locked_edge(const IndexTriple& t);
  size_t refill(Region& r, const std::vector<size_t>& region_points);
  size_t offer(Region& r, const std::vector<IndexTriangle>& simplices, const std::vector<size_t>& to_global,
               bool require_all_inside);
  void update_contours();

  PlanModel& model_;
  const std::vector<OverlapRegion>& entries_;
  OverlapReason reason_;
  GeosScope geos_;
  std::vector<Vec2> coords_;
  std::unordered_map<const Point*, size_t> index_of_;
  std::vector<Region> regions_;
  std::unordered_set<IndexTriple, TripleHash> present_;
  std::vector<TinTriangle> added_;
  bool global_tried_ = false;
  std::vector<IndexTriangle> global_;  // of every point, made on the first region left empty
  std::vector<size_t> every_index_;
};

void OverlapRepair::prepare_points() {
  const std::vector<Point*>& points = model_.points;
  coords_.reserve(points.size());
  index_of_.reserve(points.size());
  for (size_t i = 0; i < points.size(); ++i) {
    coords_.push_back({points[i]->east, points[i]->north});
    index_of_.emplace(points[i], i);  // the first position of an object counts
  }
}

void OverlapRepair::prepare_regions() {
  regions_.resize(entries_.size());
  for (size_t k = 0; k < entries_.size(); ++k) {
    Region& r = regions_[k];
    r.entry = &entries_[k];
    r.inside.assign(coords_.size(), -1);
    r.box = box_of(r.entry->poly);
    if (r.entry->poly.size() == 1) r.path = r.entry->poly.front().outer;
    r.poly = geos_.kept_polygons(r.entry->poly);
    if (!r.poly) continue;
    r.prepared = geos_.keep(GEOSPrepare_r(geos_.h(), r.poly));
    r.growth =
        std::max(kGrowthFloor, kGrowthShareOfSide * std::max(r.box.max_x - r.box.min_x, r.box.max_y - r.box.min_y));
    GEOSGeometry* grown = geos_.keep(GEOSBuffer_r(geos_.h(), r.poly, r.growth, kQuadrantSegments));
    r.grown = grown && GEOSisEmpty_r(geos_.h(), grown) == 0 ? grown : r.poly;
    r.prepared_grown = geos_.keep(GEOSPrepare_r(geos_.h(), r.grown));
  }
}

bool OverlapRepair::covers(const GEOSPreparedGeometry* prepared, const GEOSGeometry* plain,
                           const GEOSGeometry* g) const {
  if (!plain || !g) return false;
  const char answer = prepared ? GEOSPreparedCovers_r(geos_.h(), prepared, g) : GEOSCovers_r(geos_.h(), plain, g);
  return answer == 1;  // 2 is a failed test: not covering
}

bool OverlapRepair::point_inside(Region& r, size_t index) {
  signed char& known = r.inside[index];
  if (known >= 0) return known == 1;
  const Vec2& p = coords_[index];
  bool inside = false;
  if (std::isfinite(p.x) && std::isfinite(p.y) && r.box.contains(p, kInsideRadius)) {
    const GeosScope::Geom point = geos_.hold(GEOSGeom_createPointFromXY_r(geos_.h(), p.x, p.y));
    inside = covers(r.prepared, r.poly, point.get()) || covers(r.prepared_grown, r.grown, point.get()) ||
             (!r.path.empty() && path_contains(r.path, p, kInsideRadius));
  }
  known = inside ? 1 : 0;
  return inside;
}

bool OverlapRepair::in_any_region(size_t index) {
  if (index == kNoIndex) return false;
  for (Region& r : regions_)
    if (point_inside(r, index)) return true;
  return false;
}

bool OverlapRepair::triangle_inside(Region& r, const IndexTriple& t) {
  int inside = 0;
  Box box;
  for (size_t i : t) {
    if (point_inside(r, i)) ++inside;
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
    const GEOSContextHandle_t h = geos_.h();
    GEOSGeometry* shell = geos_.new_ring({a, b, c});
    const GeosScope::Geom triangle = geos_.hold(shell ? GEOSGeom_createPolygon_r(h, shell, nullptr, 0) : nullptr);
    if (shell && !triangle) GEOSGeom_destroy_r(h, shell);
    // A triangle that does not reach the grown region passes none of the
    // area tests; the intersects test is far cheaper than an intersection.
    const bool reaches =
        triangle && r.prepared_grown && GEOSPreparedIntersects_r(h, r.prepared_grown, triangle.get()) != 0;
    if (reaches) {
      if (covers(r.prepared, r.poly, triangle.get())) return true;
      const GeosScope::Geom middle = geos_.hold(GEOSGeom_createPointFromXY_r(h, centroid.x, centroid.y));
      if (covers(r.prepared_grown, r.grown, middle.get())) return true;
      const GeosScope::Geom common = geos_.hold(GEOSIntersection_r(h, triangle.get(), r.grown));
      const double shared = common ? geos_.area_or_zero(common.get()) : 0.0;
      if (shared > 0.0) {
        double area = std::fabs((b.x - a.x) * (c.y - a.y) - (c.x - a.x) * (b.y - a.y)) / 2.0;
        if (area == 0.0) area = 1.0;
        if (inside == 1 || shared >= kShareOfTriangle * area) return true;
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
                            const std::vector<size_t>& to_global, bool require_all_inside) {
  size_t count = 0;
  for (const IndexTriangle& s : simplices) {
    const IndexTriple t{to_global[static_cast<size_t>(s[0])], to_global[static_cast<size_t>(s[1])],
                        to_global[static_cast<size_t>(s[2])]};
    const IndexTriple key = sorted(t);
    if (present_.count(key)) continue;
    if (require_all_inside && !(point_inside(r, t[0]) && point_inside(r, t[1]) && point_inside(r, t[2]))) continue;
    if (!triangle_inside(r, t)) continue;
    present_.insert(key);
    added_.emplace_back(model_.points[t[0]], model_.points[t[1]], model_.points[t[2]]);
    ++count;
  }
  return count;
}

size_t OverlapRepair::refill(Region& r, const std::vector<size_t>& region_points) {
  std::vector<Vec2> local;
  local.reserve(region_points.size());
  for (size_t i : region_points) local.push_back(coords_[i]);
  std::vector<QhullRejection> rejections;
  size_t count = offer(r, qhull_delaunay_with_attempts(local, rejections), region_points, false);
  if (count > 0) return count;
  if (!global_tried_) {
    global_tried_ = true;
    std::vector<QhullRejection> ignored;
    global_ = qhull_delaunay_with_attempts(coords_, ignored);
  }
  if (global_.empty()) return 0;
  if (every_index_.size() != coords_.size()) {
    every_index_.resize(coords_.size());
    for (size_t i = 0; i < every_index_.size(); ++i) every_index_[i] = i;
  }
  return offer(r, global_, every_index_, true);
}

bool OverlapRepair::run() {
  if (entries_.empty() || model_.points.size() < 3) return false;
  prepare_points();
  prepare_regions();

  const std::vector<TinTriangle>& original = model_.tin_triangles;
  std::vector<IndexTriple> indexed(original.size(), IndexTriple{kNoIndex, kNoIndex, kNoIndex});
  std::vector<TinTriangle> kept;
  kept.reserve(original.size());
  std::vector<IndexTriple> kept_indices;  // of the triangles of `kept` with three indices
  kept_indices.reserve(original.size());
  size_t removed = 0;
  QStringList notes;
  for (size_t k = 0; k < original.size(); ++k) {
    const TinTriangle& t = original[k];
    if (!t.v[0] || !t.v[1] || !t.v[2]) {
      kept.push_back(t);
      continue;
    }
    const IndexTriple idx = indices_of(t);
    indexed[k] = idx;
    Region* owner = nullptr;
    if (idx[0] != kNoIndex && idx[1] != kNoIndex && idx[2] != kNoIndex) {
      for (Region& r : regions_) {
        if (triangle_inside(r, idx)) {
          owner = &r;
          break;
        }
      }
    }
    if (!owner) {
      kept.push_back(t);
      if (idx[0] != kNoIndex && idx[1] != kNoIndex && idx[2] != kNoIndex) kept_indices.push_back(idx);
      continue;
    }
    owner->boundary_points.insert(owner->boundary_points.end(), idx.begin(), idx.end());
    if (kept_by_locked_edge(idx)) {
      kept.push_back(t);
      kept_indices.push_back(idx);
      continue;
    }
    ++removed;
    if (static_cast<size_t>(notes.size()) < kRemovedNotesShown)
      notes << QStringLiteral("tri(%1,%2,%3)").arg(idx[0]).arg(idx[1]).arg(idx[2]);
  }

  // Which triangles of the TIN before the removal use each point.
  std::vector<size_t> first(coords_.size() + 1, 0);
  for (const IndexTriple& t : indexed) {
    if (t[0] == kNoIndex || t[1] == kNoIndex || t[2] == kNoIndex) continue;
    for (size_t i : t) ++first[i + 1];
  }
  for (size_t i = 1; i < first.size(); ++i) first[i] += first[i - 1];
  std::vector<size_t> uses(first.back());
  {
    std::vector<size_t> fill(first.begin(), first.end() - 1);
    for (size_t k = 0; k < indexed.size(); ++k) {
      const IndexTriple& t = indexed[k];
      if (t[0] == kNoIndex || t[1] == kNoIndex || t[2] == kNoIndex) continue;
      for (size_t i : t) uses[fill[i]++] = k;
    }
  }

  // The point sets of the regions first: a refill only makes triangles of
  // those points, so only the kept triangles made of them can be met again.
  struct RegionPoints {
    size_t inside = 0, boundary = 0, neighbours = 0;
    std::vector<size_t> all;
  };
  std::vector<RegionPoints> region_sets(regions_.size());
  std::vector<char> in_some_set(coords_.size(), 0);
  for (size_t ri = 0; ri < regions_.size(); ++ri) {
    Region& r = regions_[ri];
    std::vector<size_t>& boundary = r.boundary_points;
    std::sort(boundary.begin(), boundary.end());
    boundary.erase(std::unique(boundary.begin(), boundary.end()), boundary.end());
    std::vector<size_t> neighbours;
    for (size_t b : boundary) {
      for (size_t u = first[b]; u < first[b + 1]; ++u) {
        const IndexTriple& t = indexed[uses[u]];
        if (!point_inside(r, t[0]) || !point_inside(r, t[1]) || !point_inside(r, t[2]))
          neighbours.insert(neighbours.end(), t.begin(), t.end());
      }
    }
    std::sort(neighbours.begin(), neighbours.end());
    neighbours.erase(std::unique(neighbours.begin(), neighbours.end()), neighbours.end());

    std::vector<size_t> inside;
    for (size_t i = 0; i < coords_.size(); ++i)
      if (point_inside(r, i)) inside.push_back(i);
    std::vector<size_t> all;
    all.reserve(inside.size() + boundary.size() + neighbours.size());
    std::set_union(inside.begin(), inside.end(), boundary.begin(), boundary.end(), std::back_inserter(all));
    RegionPoints& set = region_sets[ri];
    set.all.reserve(all.size() + neighbours.size());
    std::set_union(all.begin(), all.end(), neighbours.begin(), neighbours.end(), std::back_inserter(set.all));
    set.inside = inside.size();
    set.boundary = boundary.size();
    set.neighbours = neighbours.size();
    for (size_t i : set.all) in_some_set[i] = 1;
  }
  for (const IndexTriple& t : kept_indices)
    if (in_some_set[t[0]] && in_some_set[t[1]] && in_some_set[t[2]]) present_.insert(sorted(t));

  for (size_t ri = 0; ri < regions_.size(); ++ri) {
    Region& r = regions_[ri];
    const std::vector<size_t>& region_points = region_sets[ri].all;
    log_tin_debug(QStringLiteral("MERGE_REGION_POINTS"),
                  QStringLiteral("pair=%1 inside=%2 boundary=%3 neighbors=%4 total=%5")
                      .arg(pair_text(r.entry->pair))
                      .arg(region_sets[ri].inside)
                      .arg(region_sets[ri].boundary)
                      .arg(region_sets[ri].neighbours)
                      .arg(region_points.size()));
    if (region_points.size() < 3) continue;
    std::vector<Vec2> distinct;
    for (size_t i : region_points) {
      if (std::find(distinct.begin(), distinct.end(), coords_[i]) == distinct.end()) distinct.push_back(coords_[i]);
      if (distinct.size() >= 3) break;
    }
    if (distinct.size() < 3) continue;
    refill(r, region_points);
  }

  const QString reason = overlap_reason_text(reason_);
  if (removed == 0 && added_.empty()) {
    log_tin_debug(QStringLiteral("MERGE_OVERLAP_NO_CHANGES"), QStringLiteral("reason=%1").arg(reason));
    return false;
  }
  const size_t initial = original.size();
  const size_t added = added_.size();
  kept.insert(kept.end(), added_.begin(), added_.end());
  model_.tin_triangles = std::move(kept);
  model_.touch(ModelList::tin_triangles);
  const size_t final_count = model_.tin_triangles.size();
  log_tin_debug(QStringLiteral("MERGE_OVERLAP_RESULT"),
                QStringLiteral("initial=%1 removed=%2 added=%3 final=%4 reason=%5")
                    .arg(initial)
                    .arg(removed)
                    .arg(added)
                    .arg(final_count)
                    .arg(reason));
  QString summary = QStringLiteral("  Overlap processing result: initial=%1, removed=%2, added=%3, final=%4\n")
                        .arg(initial)
                        .arg(removed)
                        .arg(added)
                        .arg(final_count);
  if (removed >= 1 && removed <= kRemovedNotesShown)
    summary +=
        QStringLiteral("  Removed triangles (first 10): ") + notes.join(QStringLiteral(", ")) + QLatin1Char('\n');
  append_log(kTinOverlapLog, summary);

  update_contours();
  model_.project_dirty = true;
  return true;
}

void OverlapRepair::update_contours() {
  const QString reason = overlap_reason_text(reason_);
  if (reason_ == OverlapReason::merge) {
    std::vector<TriangleCoords> new_triangles;
    new_triangles.reserve(added_.size());
    for (const TinTriangle& t : added_) {
      TriangleCoords c{};
      for (int k = 0; k < 3; ++k) c[static_cast<size_t>(k)] = {t.v[k]->east, t.v[k]->north, t.v[k]->height};
      new_triangles.push_back(c);
    }
    log_tin_debug(QStringLiteral("MERGE_CONTOURS_CLIP_OVERLAP"),
                  QStringLiteral("regions=%1 new_tris=%2").arg(entries_.size()).arg(new_triangles.size()));
    try {
      std::vector<std::vector<PlanePolygon>> polygons;
      polygons.reserve(entries_.size());
      for (const OverlapRegion& e : entries_) polygons.push_back(e.poly);
      clip_contours_in_overlap(model_.elevation_contours, polygons, new_triangles);
    } catch (const std::exception& e) {
      log_tin_debug(QStringLiteral("MERGE_CONTOURS_CLIP_ERROR"), error_message(e));
    }
    model_.touch(ModelList::elevation_contours);
    return;
  }
  if (model_.tin_triangles.empty()) return;
  try {
    model_.elevation_contours = generate_elevation_contours(model_.tin_triangles, model_.contour_height_value());
    model_.touch(ModelList::elevation_contours);
    log_tin_debug(QStringLiteral("OVERLAP_CONTOURS_FULL_REGEN"),
                  QStringLiteral("count=%1 reason=%2").arg(model_.elevation_contours.size()).arg(reason));
    apply_index_flags(model_.elevation_contours, model_.thick_contour_step_value());
  } catch (const std::exception& e) {
    log_tin_debug(QStringLiteral("OVERLAP_CONTOURS_REGEN_ERROR"), error_message(e));
  }
}

}  // namespace

QString overlap_reason_text(OverlapReason reason) {
  switch (reason) {
    case OverlapReason::merge:
      return QStringLiteral("merge");
    case OverlapReason::build_tin:
      return QStringLiteral("build_tin");
    case OverlapReason::user:
      break;
  }
  return QStringLiteral("user");
}

void log_tin_debug(const QString& tag, const QString& message) {
  append_log(kTinLog, QStringLiteral("[TIN][%1] %2\n").arg(tag, message));
}

std::vector<OverlapRegion> collect_overlap_regions(const PlanModel& model, const std::vector<size_t>& subset_a,
                                                   const std::vector<size_t>& subset_b) {
  std::vector<OverlapRegion> regions;
  const auto& boundaries = model.completed_contours;
  if (boundaries.size() < 2) return regions;
  GeosScope geos;
  const GEOSContextHandle_t h = geos.h();
  std::unordered_map<size_t, GEOSGeometry*> polygons;
  const auto polygon_at = [&](size_t position) -> GEOSGeometry* {
    const auto it = polygons.find(position);
    if (it != polygons.end()) return it->second;
    GEOSGeometry* g = position < boundaries.size() ? boundary_polygon(geos, boundaries[position]) : nullptr;
    polygons.emplace(position, g);
    return g;
  };
  std::set<std::pair<size_t, size_t>> handled;
  for (size_t i : subset_a) {
    for (size_t j : subset_b) {
      if (i == j) continue;
      const std::pair<size_t, size_t> pair{std::min(i, j), std::max(i, j)};
      if (!handled.insert(pair).second) continue;
      GEOSGeometry* a = polygon_at(i);
      GEOSGeometry* b = polygon_at(j);
      if (!a || !b) continue;
      GEOSGeometry* common = geos.keep(GEOSIntersection_r(h, a, b));
      if (!common || GEOSisEmpty_r(h, common) != 0) continue;
      for (const GEOSGeometry* part : parts_of(geos, common)) {
        if (geos.area_or_zero(part) < kMinOverlapArea) continue;
        if (GEOSisValid_r(h, part) != 1) {
          part = geos.keep(GEOSBuffer_r(h, part, 0.0, kQuadrantSegments));
          if (!part || geos.area_or_zero(part) < kMinOverlapArea) continue;
        }
        OverlapRegion region;
        geos.collect_polygons(part, region.poly);
        if (region.poly.empty()) continue;
        region.pair = pair;
        regions.push_back(std::move(region));
      }
    }
  }
  log_tin_debug(QStringLiteral("MERGE_OVERLAP_REGIONS"), QStringLiteral("count=%1").arg(regions.size()));
  return regions;
}

bool apply_overlap_region_entries(PlanModel& model, const std::vector<OverlapRegion>& regions, OverlapReason reason) {
  return OverlapRepair(model, regions, reason).run();
}

bool resolve_overlap_regions_after_merge(PlanModel& model, size_t previous_count) {
  const size_t total = model.completed_contours.size();
  if (total == 0 || previous_count == 0 || previous_count >= total) return false;
  std::vector<size_t> old_ones(previous_count);
  std::vector<size_t> new_ones(total - previous_count);
  for (size_t i = 0; i < old_ones.size(); ++i) old_ones[i] = i;
  for (size_t i = 0; i < new_ones.size(); ++i) new_ones[i] = previous_count + i;
  const std::vector<OverlapRegion> regions = collect_overlap_regions(model, old_ones, new_ones);
  if (regions.empty()) {
    log_tin_debug(QStringLiteral("MERGE_OVERLAP_SKIP"), QStringLiteral("no_regions"));
    return false;
  }
  return apply_overlap_region_entries(model, regions, OverlapReason::merge);
}

bool repair_boundary_overlaps(PlanModel& model, const std::vector<RegionPolygon>& contour_polygons) {
  std::vector<OverlapRegion> regions;
  for (size_t i = 0; i < contour_polygons.size(); ++i) {
    for (size_t j = i + 1; j < contour_polygons.size(); ++j) {
      std::vector<OverlapRegion> found = collect_overlap_regions(model, {contour_polygons[i].boundary_position},
                                                                 {contour_polygons[j].boundary_position});
      std::move(found.begin(), found.end(), std::back_inserter(regions));
    }
  }
  if (regions.empty()) return false;
  const bool changed = apply_overlap_region_entries(model, regions, OverlapReason::build_tin);
  if (changed)
    append_log(kTinOverlapLog,
               QStringLiteral("  Overlap regions processed after TIN build: %1 regions\n").arg(regions.size()));
  return changed;
}

}  // namespace karvel
