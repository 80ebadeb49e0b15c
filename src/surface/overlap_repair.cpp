#include "surface/overlap_repair.h"

#include <QStringList>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "contouring/contour_generation.h"
#include "contouring/contour_levels.h"
#include "contouring/overlap_contour_clip.h"
#include "core/diagnostic_log.h"
#include "core/errors.h"
#include "core/numbers.h"
#include "core/seeded_hash.h"
#include "geometry/geos_scope.h"
#include "surface/constrained_triangulation.h"
#include "surface/exact_orientation.h"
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
// How far from a threshold a clipped area must lie to settle a test without
// GEOS: far beyond the rounding of either computation.
constexpr double kSettledMargin = 1e-9;
constexpr double kSettledUlps = 64.0;
constexpr int kUnsettled = -1;

using IndexTriple = std::array<size_t, 3>;

IndexTriple sorted(IndexTriple t) {
  std::sort(t.begin(), t.end());
  return t;
}

struct PositionHash {
  size_t operator()(const std::pair<double, double>& p) const {
    const double words[2] = {p.first == 0.0 ? 0.0 : p.first, p.second == 0.0 ? 0.0 : p.second};
    return static_cast<size_t>(seeded_hash(words, sizeof words));
  }
};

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

// The part of a triangle within a convex ring: its area and perimeter.
struct Clipped {
  double area = 0.0;
  double perimeter = 0.0;
};

// The triangle clipped by the convex counter-clockwise ring, computed in
// coordinates taken from the triangle's first corner.
Clipped clipped_part(const Polyline& convex, const Vec2& a, const Vec2& b, const Vec2& c) {
  std::vector<Vec2> shape{{0.0, 0.0}, {b.x - a.x, b.y - a.y}, {c.x - a.x, c.y - a.y}};
  if ((shape[1].x * shape[2].y - shape[1].y * shape[2].x) < 0.0) std::swap(shape[1], shape[2]);
  std::vector<Vec2> next;
  for (size_t k = 0; k < convex.size() && !shape.empty(); ++k) {
    const Vec2 p{convex[k].x - a.x, convex[k].y - a.y};
    const Vec2& q0 = convex[(k + 1) % convex.size()];
    const Vec2 q{q0.x - a.x, q0.y - a.y};
    auto side = [&](const Vec2& v) { return (q.x - p.x) * (v.y - p.y) - (q.y - p.y) * (v.x - p.x); };
    next.clear();
    for (size_t i = 0; i < shape.size(); ++i) {
      const Vec2& u = shape[i];
      const Vec2& v = shape[(i + 1) % shape.size()];
      const double su = side(u), sv = side(v);
      if (su >= 0.0) next.push_back(u);
      if ((su >= 0.0) != (sv >= 0.0)) {
        const double t = su / (su - sv);
        next.push_back({u.x + t * (v.x - u.x), u.y + t * (v.y - u.y)});
      }
    }
    shape.swap(next);
  }
  Clipped part;
  double twice = 0.0;
  for (size_t i = 0; i < shape.size(); ++i) {
    const Vec2& u = shape[i];
    const Vec2& v = shape[(i + 1) % shape.size()];
    twice += u.x * v.y - v.x * u.y;
    part.perimeter += std::hypot(v.x - u.x, v.y - u.y);
  }
  part.area = std::fabs(twice) / 2.0;
  return part;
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
  Polyline path;  // empty when the region has several parts
  // The grown region's ring, counter-clockwise, when it is one convex
  // polygon without holes: the area a triangle shares with it is then
  // clipped here, and GEOS asked only when the answer lies near a threshold.
  Polyline convex_grown;
  // The answers known, for the points within the box (those outside it are
  // never inside): a repair of thousands of regions must not hold an answer
  // per region and point.
  std::unordered_map<size_t, signed char> inside;
  std::vector<size_t> boundary_points;
};

// The triangles of a TIN by the grid cells their boxes cover, to find the
// triangles near a box without passing the whole list. A triangle whose box
// covers many cells, or has no finite box, is offered to every query.
class TriangleCells {
 public:
  TriangleCells(const std::vector<IndexTriple>& triangles, const std::vector<Vec2>& coords)
      : seen_(triangles.size(), 0) {
    std::vector<Box> boxes(triangles.size());
    std::vector<char> usable(triangles.size(), 0);
    for (size_t k = 0; k < triangles.size(); ++k) {
      const IndexTriple& t = triangles[k];
      if (t[0] == kNoIndex || t[1] == kNoIndex || t[2] == kNoIndex) continue;
      usable[k] = 1;
      for (size_t i : t) boxes[k].add(coords[i]);
      if (std::isfinite(boxes[k].min_x + boxes[k].max_x + boxes[k].min_y + boxes[k].max_y)) all_.add_box(boxes[k]);
    }
    const double width = all_.max_x - all_.min_x, height = all_.max_y - all_.min_y;
    if (!(width >= 0.0 && height >= 0.0)) {
      for (size_t k = 0; k < triangles.size(); ++k)
        if (usable[k]) wide_.push_back(k);
      return;
    }
    // About one triangle per cell.
    const double side = std::max(std::sqrt(width * height / static_cast<double>(triangles.size() + 1)),
                                 std::max(width, height) / static_cast<double>(kMaxCellsPerAxis));
    cell_ = side > 0.0 ? side : 1.0;
    columns_ = static_cast<size_t>(width / cell_) + 1;
    rows_ = static_cast<size_t>(height / cell_) + 1;
    std::vector<size_t> counts(columns_ * rows_ + 1, 0);
    auto each_cell = [&](const Box& b, auto&& f) {
      const size_t c0 = column(b.min_x), c1 = column(b.max_x), r0 = row(b.min_y), r1 = row(b.max_y);
      for (size_t r = r0; r <= r1; ++r)
        for (size_t c = c0; c <= c1; ++c) f(r * columns_ + c);
    };
    auto spread = [&](const Box& b) {
      if (!std::isfinite(b.min_x + b.max_x + b.min_y + b.max_y)) return kMaxCellsPerTriangle + 1;
      return (column(b.max_x) - column(b.min_x) + 1) * (row(b.max_y) - row(b.min_y) + 1);
    };
    for (size_t k = 0; k < triangles.size(); ++k) {
      if (!usable[k]) continue;
      if (spread(boxes[k]) > kMaxCellsPerTriangle) {
        wide_.push_back(k);
        continue;
      }
      each_cell(boxes[k], [&](size_t cell) { ++counts[cell + 1]; });
    }
    for (size_t c = 1; c < counts.size(); ++c) counts[c] += counts[c - 1];
    start_ = counts;
    items_.resize(counts.back());
    for (size_t k = 0; k < triangles.size(); ++k) {
      if (!usable[k] || spread(boxes[k]) > kMaxCellsPerTriangle) continue;
      each_cell(boxes[k], [&](size_t cell) { items_[counts[cell]++] = k; });
    }
  }

  // Calls `visit(k)` once for every triangle whose box may meet `box` grown
  // by `margin` (and perhaps for some that do not).
  template <typename Visit>
  void visit(const Box& box, double margin, Visit visit) const {
    ++stamp_;
    for (size_t k : wide_) visit(k);
    if (columns_ == 0) return;
    const double lo_x = box.min_x - margin, hi_x = box.max_x + margin;
    const double lo_y = box.min_y - margin, hi_y = box.max_y + margin;
    if (!(hi_x >= all_.min_x && lo_x <= all_.max_x && hi_y >= all_.min_y && lo_y <= all_.max_y)) return;
    for (size_t r = row(lo_y), r1 = row(hi_y); r <= r1; ++r) {
      for (size_t c = column(lo_x), c1 = column(hi_x); c <= c1; ++c) {
        const size_t cell = r * columns_ + c;
        for (size_t n = start_[cell]; n < start_[cell + 1]; ++n) {
          const size_t k = items_[n];
          if (seen_[k] == stamp_) continue;
          seen_[k] = stamp_;
          visit(k);
        }
      }
    }
  }

 private:
  static constexpr size_t kMaxCellsPerAxis = 4096;
  static constexpr size_t kMaxCellsPerTriangle = 64;

  size_t column(double x) const { return index_of(x, all_.min_x, columns_); }
  size_t row(double y) const { return index_of(y, all_.min_y, rows_); }
  size_t index_of(double v, double origin, size_t count) const {
    const double f = std::floor((v - origin) / cell_);
    if (!(f > 0.0)) return 0;
    if (f >= static_cast<double>(count - 1)) return count - 1;
    return static_cast<size_t>(f);
  }

  struct Extent : Box {
    void add_box(const Box& b) {
      add({b.min_x, b.min_y});
      add({b.max_x, b.max_y});
    }
  };
  Extent all_;
  double cell_ = 1.0;
  size_t columns_ = 0, rows_ = 0;
  std::vector<size_t> start_, items_, wide_;
  mutable std::vector<std::uint64_t> seen_;
  mutable std::uint64_t stamp_ = 0;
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
  int shares_enough_convex(const Region& r, const Vec2& a, const Vec2& b, const Vec2& c, double area,
                           bool one_corner_inside) const;
  IndexTriple indices_of(const TinTriangle& t) const;
  bool kept_by_locked_edge(const IndexTriple& t);
  size_t refill(Region& r, const std::vector<size_t>& region_points);
  size_t offer(Region& r, const std::vector<IndexTriangle>& simplices, const std::vector<size_t>& to_global,
               bool require_all_inside);
  double side_limit() const;
  std::vector<size_t> near_regions(const std::vector<IndexTriple>& kept_triples,
                                   const std::vector<IndexTriple>& extra) const;
  bool refill_is_sound(const std::vector<IndexTriple>& removed, const std::vector<IndexTriple>& kept_triples,
                       const std::vector<size_t>& near, double limit);
  bool make_sound(std::vector<TinTriangle>& kept, std::vector<IndexTriple>& kept_triples,
                  const std::vector<char>& kept_locked, std::vector<IndexTriple> removed,
                  const std::vector<size_t>& region_points, double limit, size_t& also_removed);
  GeosScope::Geom triangle_geometry(const IndexTriple& t, double shrink = 0.0) const;
  GeosScope::Geom union_of(const std::vector<IndexTriple>& triangles) const;
  GeosScope::Geom boundaries_of_regions();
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
  size_t non_finite = 0;
  for (size_t i = 0; i < points.size(); ++i) {
    coords_.push_back({points[i]->east, points[i]->north});
    index_of_.emplace(points[i], i);  // the first position of an object counts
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
    r.prepared = geos_.keep(GEOSPrepare_r(geos_.h(), r.poly));
    r.growth =
        std::max(kGrowthFloor, kGrowthShareOfSide * std::max(r.box.max_x - r.box.min_x, r.box.max_y - r.box.min_y));
    GEOSGeometry* grown = geos_.keep(GEOSBuffer_r(geos_.h(), r.poly, r.growth, kQuadrantSegments));
    r.grown = grown && GEOSisEmpty_r(geos_.h(), grown) == 0 ? grown : r.poly;
    r.prepared_grown = geos_.keep(GEOSPrepare_r(geos_.h(), r.grown));
    r.convex_grown = convex_ring_of(geos_, r.grown);
  }
}

bool OverlapRepair::covers(const GEOSPreparedGeometry* prepared, const GEOSGeometry* plain,
                           const GEOSGeometry* g) const {
  if (!plain || !g) return false;
  const char answer = prepared ? GEOSPreparedCovers_r(geos_.h(), prepared, g) : GEOSCovers_r(geos_.h(), plain, g);
  return answer == 1;  // 2 is a failed test: not covering
}

bool OverlapRepair::point_inside(Region& r, size_t index) {
  const Vec2& p = coords_[index];
  if (!(std::isfinite(p.x) && std::isfinite(p.y) && r.box.contains(p, kInsideRadius))) return false;
  const auto [known, fresh] = r.inside.try_emplace(index, 0);
  if (!fresh) return known->second == 1;
  const GeosScope::Geom point = geos_.hold(GEOSGeom_createPointFromXY_r(geos_.h(), p.x, p.y));
  const bool inside = covers(r.prepared, r.poly, point.get()) || covers(r.prepared_grown, r.grown, point.get()) ||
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
  const double margin = kSettledMargin * area +
                        kSettledUlps * std::numeric_limits<double>::epsilon() * largest * shared_part.perimeter +
                        std::numeric_limits<double>::min();
  const double threshold = one_corner_inside ? 0.0 : kShareOfTriangle * area;
  if (shared > threshold + margin) return 1;
  if (!one_corner_inside && shared < threshold - margin) return 0;
  return kUnsettled;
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
      double area = std::fabs((b.x - a.x) * (c.y - a.y) - (c.x - a.x) * (b.y - a.y)) / 2.0;
      const int settled = area > 0.0 ? shares_enough_convex(r, a, b, c, area, inside == 1) : kUnsettled;
      if (settled == 1) return true;
      if (settled == kUnsettled) {
        const GeosScope::Geom common = geos_.hold(GEOSIntersection_r(h, triangle.get(), r.grown));
        const double shared = common ? geos_.area_or_zero(common.get()) : 0.0;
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

namespace {

bool complete(const IndexTriple& t) {
  return t[0] != kNoIndex && t[1] != kNoIndex && t[2] != kNoIndex;
}

bool sides_within_limit(const Point* const (&v)[3], double limit) {
  for (int k = 0; k < 3; ++k) {
    const Point* p = v[k];
    const Point* q = v[(k + 1) % 3];
    if (!(std::hypot(p->east - q->east, p->north - q->north) <= limit)) return false;
  }
  return true;
}

double twice_area(const Vec2& a, const Vec2& b, const Vec2& c) {
  return (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
}

// Whether the interiors of two triangles share area: no side of either,
// judged exactly, has the other wholly on its outer side.
bool interiors_overlap(const std::array<Vec2, 3>& p, const std::array<Vec2, 3>& q) {
  const auto separated_by = [](const std::array<Vec2, 3>& s, const std::array<Vec2, 3>& t) {
    const int turn = orientation_sign(s[0], s[1], s[2]);
    if (turn == 0) return true;  // a flat triangle has no interior
    for (int k = 0; k < 3; ++k) {
      const Vec2& u = s[static_cast<size_t>(k)];
      const Vec2& v = s[static_cast<size_t>((k + 1) % 3)];
      bool all_outside = true;
      for (const Vec2& w : t)
        if (orientation_sign(u, v, w) * turn > 0) all_outside = false;
      if (all_outside) return true;
    }
    return false;
  };
  return !separated_by(p, q) && !separated_by(q, p);
}

}  // namespace

// The kept triangles (positions, in list order) whose boxes meet a region's
// grown box or the box of one of `extra`.
std::vector<size_t> OverlapRepair::near_regions(const std::vector<IndexTriple>& kept_triples,
                                                const std::vector<IndexTriple>& extra) const {
  std::vector<char> mark(kept_triples.size(), 0);
  const TriangleCells cells(kept_triples, coords_);
  const auto take = [&](size_t k) { mark[k] = 1; };
  for (const Region& r : regions_) cells.visit(r.box, r.growth + kInsideRadius, take);
  for (const IndexTriple& t : extra) {
    if (!complete(t)) continue;
    Box box;
    for (size_t i : t) box.add(coords_[i]);
    if (std::isfinite(box.min_x + box.max_x + box.min_y + box.max_y)) cells.visit(box, kInsideRadius, take);
  }
  std::vector<size_t> near;
  for (size_t k = 0; k < mark.size(); ++k)
    if (mark[k] && complete(kept_triples[k])) near.push_back(k);
  return near;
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
  GEOSGeometry* polygon = GEOSGeom_createPolygon_r(geos_.h(), shell, nullptr, 0);
  if (!polygon) GEOSGeom_destroy_r(geos_.h(), shell);
  return geos_.hold(polygon);
}

GeosScope::Geom OverlapRepair::union_of(const std::vector<IndexTriple>& triangles) const {
  std::vector<GeosScope::Geom> parts;
  parts.reserve(triangles.size());
  for (const IndexTriple& t : triangles) {
    GeosScope::Geom g = triangle_geometry(t);
    if (g) parts.push_back(std::move(g));
  }
  if (parts.empty()) return geos_.hold(nullptr);
  return geos_.unite(std::move(parts));
}

// The union of the boundaries whose overlaps are repaired.
GeosScope::Geom OverlapRepair::boundaries_of_regions() {
  std::set<size_t> positions;
  for (const Region& r : regions_) {
    positions.insert(r.entry->pair.first);
    positions.insert(r.entry->pair.second);
  }
  std::vector<GeosScope::Geom> parts;
  for (size_t position : positions) {
    if (position >= model_.completed_contours.size()) continue;
    GEOSGeometry* g = boundary_polygon(geos_, model_.completed_contours[position]);
    if (g) parts.push_back(geos_.hold(GEOSGeom_clone_r(geos_.h(), g)));
  }
  if (parts.empty()) return geos_.hold(nullptr);
  return geos_.unite(std::move(parts));
}

// Whether the TIN with the refill is one sound surface near the regions:
// every added side within the reader's limit, no two triangles over each
// other, the ground covered before still covered, and no added triangle
// outside every boundary of the repaired pairs.
bool OverlapRepair::refill_is_sound(const std::vector<IndexTriple>& removed,
                                    const std::vector<IndexTriple>& kept_triples, const std::vector<size_t>& near,
                                    double limit) {
  std::vector<IndexTriple> added;
  added.reserve(added_.size());
  for (const TinTriangle& t : added_) {
    const Point* const v[3] = {t.v[0], t.v[1], t.v[2]};
    if (!sides_within_limit(v, limit)) return false;
    added.push_back(indices_of(t));
    if (!complete(added.back())) return false;
  }
  try {
    std::vector<IndexTriple> before = removed, after = added;
    double sum_after = 0.0;
    for (size_t k : near) {
      before.push_back(kept_triples[k]);
      after.push_back(kept_triples[k]);
    }
    for (const IndexTriple& t : after) sum_after += std::fabs(twice_area(coords_[t[0]], coords_[t[1]], coords_[t[2]]));
    sum_after /= 2.0;
    const double tolerance = kMinOverlapArea + 1e-9 * sum_after;
    const GeosScope::Geom ground_before = union_of(before);
    const GeosScope::Geom ground_after = union_of(after);
    if (!ground_before) return true;
    if (!ground_after) return false;
    if (sum_after - geos_.area(ground_after) > tolerance) return false;
    if (geos_.area(geos_.difference(ground_before, ground_after)) > tolerance) return false;
    if (added.empty()) return true;
    const GeosScope::Geom rings = boundaries_of_regions();
    if (!rings) return true;
    return geos_.area(geos_.difference(union_of(added), rings)) <= tolerance;
  } catch (const std::exception& e) {
    // Without an answer the refill stays as the steps made it.
    log_tin_debug(QStringLiteral("OVERLAP_REFILL_CHECK_ERROR"), error_message(e));
    return true;
  }
}

// Triangulates the ground taken out again so that the TIN is one sound
// surface: kept triangles near the regions that lie over each other are
// taken out too (not those a locked edge keeps), then a constrained
// triangulation of the region points and the corners near them, with every
// side of the kept triangles near as a segment, gives the triangles that lie
// in the ground taken out, clear of the kept ones, within a boundary of the
// pairs and within the side limit. Returns false (and changes nothing) when
// the triangulation fails.
bool OverlapRepair::make_sound(std::vector<TinTriangle>& kept, std::vector<IndexTriple>& kept_triples,
                               const std::vector<char>& kept_locked, std::vector<IndexTriple> removed,
                               const std::vector<size_t>& region_points, double limit, size_t& also_removed) {
  const std::vector<size_t> near = near_regions(kept_triples, removed);
  std::vector<IndexTriple> near_triples;
  near_triples.reserve(near.size());
  for (size_t k : near) near_triples.push_back(kept_triples[k]);
  const auto corners_of = [&](const IndexTriple& t) {
    return std::array<Vec2, 3>{coords_[t[0]], coords_[t[1]], coords_[t[2]]};
  };
  std::vector<char> drop(near.size(), 0);
  {
    const TriangleCells cells(near_triples, coords_);
    for (size_t a = 0; a < near.size(); ++a) {
      Box box;
      for (size_t i : near_triples[a]) box.add(coords_[i]);
      if (!std::isfinite(box.min_x + box.max_x + box.min_y + box.max_y)) continue;
      cells.visit(box, 0.0, [&](size_t b) {
        if (b <= a || !interiors_overlap(corners_of(near_triples[a]), corners_of(near_triples[b]))) return;
        if (!kept_locked[near[a]]) drop[a] = 1;
        if (!kept_locked[near[b]]) drop[b] = 1;
      });
    }
  }
  std::vector<IndexTriple> staying;
  for (size_t a = 0; a < near.size(); ++a) {
    if (drop[a])
      removed.push_back(near_triples[a]);
    else
      staying.push_back(near_triples[a]);
  }

  // The vertices by position (the first point at a position stands for it).
  std::vector<Vec2> vertices;
  std::vector<size_t> point_of;
  std::unordered_map<std::pair<double, double>, int, PositionHash> number_of;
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
  for (const IndexTriple& t : removed)
    for (size_t i : t) vertex(i);
  std::set<VertexPair> sides;
  for (const IndexTriple& t : staying) {
    int v[3];
    for (int k = 0; k < 3; ++k) v[k] = vertex(t[static_cast<size_t>(k)]);
    for (int k = 0; k < 3; ++k) {
      const int a = v[k], b = v[(k + 1) % 3];
      if (a >= 0 && b >= 0 && a != b) sides.insert({std::min(a, b), std::max(a, b)});
    }
  }
  if (vertices.size() < 3) return false;
  const size_t survey_vertices = vertices.size();
  // A frame round everything, so that no triangle is lost to the flood from
  // outside; its corners are no points and their triangles are never kept.
  Box box;
  for (const Vec2& v : vertices) box.add(v);
  const double reach = std::max(box.max_x - box.min_x, box.max_y - box.min_y) + 1.0;
  const int frame = static_cast<int>(vertices.size());
  vertices.push_back({box.min_x - reach, box.min_y - reach});
  vertices.push_back({box.max_x + reach, box.min_y - reach});
  vertices.push_back({box.max_x + reach, box.max_y + reach});
  vertices.push_back({box.min_x - reach, box.max_y + reach});
  std::vector<VertexPair> segments(sides.begin(), sides.end());
  for (int k = 0; k < 4; ++k) segments.push_back({frame + k, frame + (k + 1) % 4});

  std::vector<TinTriangle> made;
  try {
    const std::vector<IndexTriangle> cdt = constrained_triangulation(vertices, segments);
    const GeosScope::Geom taken = union_of(removed);
    if (!taken) return false;
    const double grow = std::max(1e-6, 1e-9 * reach);
    const GeosScope::Geom taken_grown = geos_.buffer(taken, grow);
    const GeosScope::Prepared in_taken = geos_.prepare(taken_grown);
    const GeosScope::Geom kept_ground = union_of(staying);
    std::optional<GeosScope::Prepared> on_kept;
    if (kept_ground) on_kept.emplace(geos_.prepare(kept_ground));
    const GeosScope::Geom rings = boundaries_of_regions();
    GeosScope::Geom rings_grown = geos_.hold(nullptr);
    std::optional<GeosScope::Prepared> in_rings;
    if (rings) {
      rings_grown = geos_.buffer(rings, grow);
      in_rings.emplace(geos_.prepare(rings_grown));
    }
    for (const IndexTriangle& s : cdt) {
      if (static_cast<size_t>(s[0]) >= survey_vertices || static_cast<size_t>(s[1]) >= survey_vertices ||
          static_cast<size_t>(s[2]) >= survey_vertices)
        continue;
      const IndexTriple t{point_of[static_cast<size_t>(s[0])], point_of[static_cast<size_t>(s[1])],
                          point_of[static_cast<size_t>(s[2])]};
      const Point* const v[3] = {model_.points[t[0]], model_.points[t[1]], model_.points[t[2]]};
      if (!sides_within_limit(v, limit)) continue;
      const GeosScope::Geom whole = triangle_geometry(t);
      if (!whole) continue;
      if (GEOSPreparedCovers_r(geos_.h(), in_taken.get(), whole.get()) != 1) continue;
      if (in_rings && GEOSPreparedCovers_r(geos_.h(), in_rings->get(), whole.get()) != 1) continue;
      if (on_kept) {
        const GeosScope::Geom inner = triangle_geometry(t, 1e-6);
        if (inner && geos_.prepared_intersects(*on_kept, inner)) continue;
      }
      made.emplace_back(model_.points[t[0]], model_.points[t[1]], model_.points[t[2]]);
    }
  } catch (const std::exception& e) {
    log_tin_debug(QStringLiteral("OVERLAP_REFILL_REMAKE_ERROR"), error_message(e));
    return false;
  }

  std::vector<char> gone(kept.size(), 0);
  also_removed = 0;
  for (size_t a = 0; a < near.size(); ++a) {
    if (!drop[a]) continue;
    gone[near[a]] = 1;
    ++also_removed;
  }
  if (also_removed > 0) {
    size_t w = 0;
    for (size_t k = 0; k < kept.size(); ++k) {
      if (gone[k]) continue;
      kept[w] = kept[k];
      kept_triples[w] = kept_triples[k];
      ++w;
    }
    kept.resize(w);
    kept_triples.resize(w);
  }
  added_ = std::move(made);
  return true;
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
  // Beside `kept`: each one's indices (none for a broken one) and whether a
  // locked edge kept it inside a region; the triangles taken out.
  std::vector<IndexTriple> kept_triples;
  kept_triples.reserve(original.size());
  std::vector<char> kept_locked;
  kept_locked.reserve(original.size());
  std::vector<IndexTriple> removed_triples;
  for (size_t k = 0; k < original.size(); ++k) {
    const TinTriangle& t = original[k];
    if (t.v[0] && t.v[1] && t.v[2]) indexed[k] = indices_of(t);
  }
  // Each triangle belongs to the first region, in list order, that holds
  // it. A region can hold only triangles whose boxes reach its grown box,
  // so each region asks about the triangles near it, the regions in order,
  // and a triangle once owned is not asked about again.
  std::vector<size_t> owner_of(original.size(), kNoIndex);
  {
    const TriangleCells near(indexed, coords_);
    for (size_t ri = 0; ri < regions_.size(); ++ri) {
      Region& r = regions_[ri];
      near.visit(r.box, r.growth + kInsideRadius, [&](size_t k) {
        if (owner_of[k] == kNoIndex && triangle_inside(r, indexed[k])) owner_of[k] = ri;
      });
    }
  }
  size_t removed = 0;
  QStringList notes;
  for (size_t k = 0; k < original.size(); ++k) {
    const TinTriangle& t = original[k];
    if (!t.v[0] || !t.v[1] || !t.v[2]) {
      kept.push_back(t);
      kept_triples.push_back({kNoIndex, kNoIndex, kNoIndex});
      kept_locked.push_back(0);
      continue;
    }
    const IndexTriple idx = indexed[k];
    Region* owner = owner_of[k] == kNoIndex ? nullptr : &regions_[owner_of[k]];
    if (!owner) {
      kept.push_back(t);
      kept_triples.push_back(idx);
      kept_locked.push_back(0);
      if (idx[0] != kNoIndex && idx[1] != kNoIndex && idx[2] != kNoIndex) kept_indices.push_back(idx);
      continue;
    }
    owner->boundary_points.insert(owner->boundary_points.end(), idx.begin(), idx.end());
    if (kept_by_locked_edge(idx)) {
      kept.push_back(t);
      kept_triples.push_back(idx);
      kept_locked.push_back(1);
      kept_indices.push_back(idx);
      continue;
    }
    removed_triples.push_back(idx);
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
  // The points by east, so that each region reads only those across its box.
  std::vector<size_t> by_east;
  by_east.reserve(coords_.size());
  for (size_t i = 0; i < coords_.size(); ++i)
    if (std::isfinite(coords_[i].x) && std::isfinite(coords_[i].y)) by_east.push_back(i);
  std::sort(by_east.begin(), by_east.end(), [&](size_t a, size_t b) { return coords_[a].x < coords_[b].x; });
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
    const auto from = std::lower_bound(by_east.begin(), by_east.end(), r.box.min_x - kInsideRadius,
                                       [&](size_t i, double east) { return coords_[i].x < east; });
    for (auto it = from; it != by_east.end() && coords_[*it].x <= r.box.max_x + kInsideRadius; ++it)
      if (point_inside(r, *it)) inside.push_back(*it);
    std::sort(inside.begin(), inside.end());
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

  // The refill above may leave triangles over each other, holes, triangles
  // outside every boundary or sides the project reader drops. Where it gives
  // one sound surface its triangles stay as they are; otherwise the ground
  // taken out is triangulated again under the kept triangles' edges.
  if (removed > 0 || !added_.empty()) {
    const double limit = side_limit();
    std::vector<IndexTriple> added_triples;
    added_triples.reserve(added_.size());
    for (const TinTriangle& t : added_) added_triples.push_back(indices_of(t));
    const std::vector<size_t> near = near_regions(kept_triples, added_triples);
    if (!refill_is_sound(removed_triples, kept_triples, near, limit)) {
      std::vector<size_t> points;
      for (const RegionPoints& set : region_sets) points.insert(points.end(), set.all.begin(), set.all.end());
      const size_t part_added = added_.size();
      size_t also_removed = 0;
      if (make_sound(kept, kept_triples, kept_locked, removed_triples, points, limit, also_removed)) {
        removed += also_removed;
        log_tin_debug(QStringLiteral("OVERLAP_REFILL_REMADE"),
                      QStringLiteral("refill=%1 remade=%2 also_removed=%3 reason=%4")
                          .arg(part_added)
                          .arg(added_.size())
                          .arg(also_removed)
                          .arg(overlap_reason_text(reason_)));
      }
    }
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
    // The stored step as it reads: "0" or a negative step marks no index
    // contour; only text that is no number falls back to the default.
    apply_index_flags(model_.elevation_contours,
                      parse_double(model_.thick_contour_step.toStdString()).value_or(kDefaultThickContourStep));
  } catch (const std::exception& e) {
    log_tin_debug(QStringLiteral("OVERLAP_CONTOURS_REGEN_ERROR"), error_message(e));
  }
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
  std::vector<size_t> rank_a(n, kNoIndex), rank_b(n, kNoIndex);
  for (size_t k = 0; k < subset_a.size(); ++k)
    if (subset_a[k] < n && rank_a[subset_a[k]] == kNoIndex) rank_a[subset_a[k]] = k;
  for (size_t k = 0; k < subset_b.size(); ++k)
    if (subset_b[k] < n && rank_b[subset_b[k]] == kNoIndex) rank_b[subset_b[k]] = k;

  struct Item {
    size_t position;
    Box box;
  };
  std::vector<Item> items;
  for (size_t position = 0; position < n; ++position) {
    if (rank_a[position] == kNoIndex && rank_b[position] == kNoIndex) continue;
    const Box box = boundary_box(boundaries[position]);
    if (box.min_x <= box.max_x) items.push_back({position, box});
  }
  std::sort(items.begin(), items.end(), [](const Item& l, const Item& r) { return l.box.min_x < r.box.min_x; });

  struct Found {
    size_t rank_i, rank_j, i, j;
  };
  std::vector<Found> found;
  auto offer = [&](size_t i, size_t j) {
    if (rank_a[i] != kNoIndex && rank_b[j] != kNoIndex) found.push_back({rank_a[i], rank_b[j], i, j});
  };
  for (size_t k = 0; k < items.size(); ++k) {
    for (size_t l = k + 1; l < items.size() && items[l].box.min_x <= items[k].box.max_x; ++l) {
      if (!items[k].box.meets(items[l].box, 0.0)) continue;
      offer(items[k].position, items[l].position);
      offer(items[l].position, items[k].position);
    }
  }
  std::sort(found.begin(), found.end(), [](const Found& l, const Found& r) {
    return l.rank_i != r.rank_i ? l.rank_i < r.rank_i : l.rank_j < r.rank_j;
  });
  std::vector<std::pair<size_t, size_t>> pairs;
  pairs.reserve(found.size());
  std::set<std::pair<size_t, size_t>> handled;
  for (const Found& f : found) {
    if (handled.insert({std::min(f.i, f.j), std::max(f.i, f.j)}).second) pairs.emplace_back(f.i, f.j);
  }
  return pairs;
}

// The overlap parts of pairs of boundaries, each boundary's polygon made
// once in one GEOS context.
class OverlapCollector {
 public:
  explicit OverlapCollector(const std::vector<SurfaceBoundary>& boundaries)
      : boundaries_(boundaries), polygons_(boundaries.size(), nullptr), made_(boundaries.size(), 0) {}

  // Appends the parts of the overlap of boundaries i and j as regions of
  // the pair (min, max); false when either polygon is absent, the
  // intersection fails or the two share not even a point.
  bool collect_pair(size_t i, size_t j, std::vector<OverlapRegion>& regions) {
    const GEOSContextHandle_t h = geos_.h();
    GEOSGeometry* a = polygon_at(i);
    GEOSGeometry* b = polygon_at(j);
    if (!a || !b) return false;
    GEOSGeometry* common = geos_.keep(GEOSIntersection_r(h, a, b));
    if (!common || GEOSisEmpty_r(h, common) != 0) return false;
    for (const GEOSGeometry* part : parts_of(geos_, common)) {
      if (geos_.area_or_zero(part) < kMinOverlapArea) continue;
      if (GEOSisValid_r(h, part) != 1) {
        part = geos_.keep(GEOSBuffer_r(h, part, 0.0, kQuadrantSegments));
        if (!part || geos_.area_or_zero(part) < kMinOverlapArea) continue;
      }
      OverlapRegion region;
      geos_.collect_polygons(part, region.poly);
      if (region.poly.empty()) continue;
      region.pair = {std::min(i, j), std::max(i, j)};
      regions.push_back(std::move(region));
    }
    return true;
  }

 private:
  GEOSGeometry* polygon_at(size_t position) {
    if (position >= boundaries_.size()) return nullptr;
    if (!made_[position]) {
      made_[position] = 1;
      polygons_[position] = boundary_polygon(geos_, boundaries_[position]);
    }
    return polygons_[position];
  }

  const std::vector<SurfaceBoundary>& boundaries_;
  GeosScope geos_;
  std::vector<GEOSGeometry*> polygons_;
  std::vector<char> made_;
};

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

QString tin_debug_line(const QString& tag, const QString& message) {
  return QStringLiteral("[TIN][%1] %2\n").arg(tag, message);
}

void log_tin_debug(const QString& tag, const QString& message) {
  append_log(kTinLog, tin_debug_line(tag, message));
}

std::vector<OverlapRegion> collect_overlap_regions(const PlanModel& model, const std::vector<size_t>& subset_a,
                                                   const std::vector<size_t>& subset_b) {
  std::vector<OverlapRegion> regions;
  if (model.completed_contours.size() < 2) return regions;
  OverlapCollector collector(model.completed_contours);
  for (const auto& [i, j] : pairs_with_meeting_boxes(model.completed_contours, subset_a, subset_b))
    collector.collect_pair(i, j, regions);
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
  // Each pair of regions in order (the first, then the second), each one's
  // region count logged; pairs whose polygons do not even touch have nothing
  // to log, and pairs whose boxes do not meet are never intersected.
  std::vector<OverlapRegion> regions;
  std::vector<size_t> positions;
  positions.reserve(contour_polygons.size());
  for (const RegionPolygon& p : contour_polygons) positions.push_back(p.boundary_position);
  if (model.completed_contours.size() >= 2) {
    OverlapCollector collector(model.completed_contours);
    // The lines of all pairs in one write: a pair costs far less than
    // opening the log.
    QString lines;
    for (const auto& [i, j] : pairs_with_meeting_boxes(model.completed_contours, positions, positions)) {
      const size_t before = regions.size();
      if (collector.collect_pair(i, j, regions))
        lines += tin_debug_line(QStringLiteral("MERGE_OVERLAP_REGIONS"),
                                QStringLiteral("count=%1").arg(regions.size() - before));
    }
    if (!lines.isEmpty()) append_log(kTinLog, lines);
  }
  if (regions.empty()) return false;
  const bool changed = apply_overlap_region_entries(model, regions, OverlapReason::build_tin);
  if (changed)
    append_log(kTinOverlapLog,
               QStringLiteral("  Overlap regions processed after TIN build: %1 regions\n").arg(regions.size()));
  return changed;
}

}  // namespace karvel
