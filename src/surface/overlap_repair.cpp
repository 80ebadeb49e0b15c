#include "surface/overlap_repair.h"

#include <QStringList>
#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <exception>
#include <functional>
#include <iterator>
#include <limits>
#include <memory>
#include <optional>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <utility>

#include "contouring/contour_generation.h"
#include "contouring/contour_levels.h"
#include "contouring/overlap_contour_clip.h"
#include "core/diagnostic_log.h"
#include "core/errors.h"
#include "core/numbers.h"
#include "core/run_shares.h"
#include "core/seeded_hash.h"
#include "geometry/geos_scope.h"
#include "geometry/geos_tasks.h"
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
// Rings up to this many vertices are tested side by side before GEOS.
constexpr size_t kKernelRingMax = 64;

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

// A set of sorted index triples in one array (open addressing, linear
// probing): the refill asks it once per offered triangle, and a node per
// triangle cost a cache miss on every question. No triple of real indices
// starts with `kNoIndex`, which marks the empty and the erased slots.
class TripleSet {
 public:
  void reserve(size_t count) {
    if (count * 2 > slots_.size()) rehash(count * 2);
  }
  bool contains(const IndexTriple& t) const {
    if (slots_.empty()) return false;
    for (size_t i = slot_of(t);; i = (i + 1) & mask()) {
      if (same(slots_[i], t)) return true;
      if (same(slots_[i], kEmpty)) return false;
    }
  }
  void insert(const IndexTriple& t) {
    if ((used_ + 1) * 10 > slots_.size() * 7) rehash(std::max<size_t>(16, (live_ + 1) * 4));
    size_t free = kNoIndex;
    size_t i = slot_of(t);
    for (;; i = (i + 1) & mask()) {
      if (same(slots_[i], t)) return;
      if (same(slots_[i], kEmpty)) break;
      if (free == kNoIndex && same(slots_[i], kErased)) free = i;
    }
    if (free == kNoIndex) {
      free = i;
      ++used_;
    }
    slots_[free] = t;
    ++live_;
  }
  void erase(const IndexTriple& t) {
    if (slots_.empty()) return;
    for (size_t i = slot_of(t);; i = (i + 1) & mask()) {
      if (same(slots_[i], kEmpty)) return;
      if (same(slots_[i], t)) {
        slots_[i] = kErased;
        --live_;
        return;
      }
    }
  }

 private:
  static constexpr IndexTriple kEmpty{kNoIndex, kNoIndex, kNoIndex};
  static constexpr IndexTriple kErased{kNoIndex, kNoIndex, kNoIndex - 1};

  // Word by word: the array's own comparison calls memcmp.
  static bool same(const IndexTriple& a, const IndexTriple& b) { return a[0] == b[0] && a[1] == b[1] && a[2] == b[2]; }
  size_t mask() const { return slots_.size() - 1; }
  size_t slot_of(const IndexTriple& t) const { return static_cast<size_t>(seeded_hash(t.data(), sizeof t)) & mask(); }
  // To at least `count` slots (a power of two), the erased ones dropped.
  void rehash(size_t count) {
    size_t size = 16;
    while (size < count) size *= 2;
    // Churn rehashes to the same size again and again: the old array is
    // kept and refilled rather than a fresh one faulted in each time.
    if (spare_.size() == size)
      std::fill(spare_.begin(), spare_.end(), kEmpty);
    else
      spare_.assign(size, kEmpty);
    spare_.swap(slots_);
    used_ = live_ = 0;
    for (const IndexTriple& t : spare_)
      if (!same(t, kEmpty) && !same(t, kErased)) insert(t);
  }

  std::vector<IndexTriple> slots_, spare_;
  size_t used_ = 0, live_ = 0;  // slots holding a triple or erased; holding one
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
// coordinates taken from the triangle's first corner. It runs for most
// triangle pairs the repair looks at, so it works in two buffers kept
// between calls (each clip adds at most one vertex) and takes each vertex's
// side of a line once.
Clipped clipped_part(const Polyline& convex, const Vec2& a, const Vec2& b, const Vec2& c) {
  thread_local std::vector<Vec2> shape, next;
  thread_local std::vector<double> sides;
  shape.assign({{0.0, 0.0}, {b.x - a.x, b.y - a.y}, {c.x - a.x, c.y - a.y}});
  if ((shape[1].x * shape[2].y - shape[1].y * shape[2].x) < 0.0) std::swap(shape[1], shape[2]);
  for (size_t k = 0; k < convex.size() && !shape.empty(); ++k) {
    const Vec2 p{convex[k].x - a.x, convex[k].y - a.y};
    const Vec2& q0 = convex[(k + 1) % convex.size()];
    const Vec2 q{q0.x - a.x, q0.y - a.y};
    sides.resize(shape.size());
    for (size_t i = 0; i < shape.size(); ++i)
      sides[i] = (q.x - p.x) * (shape[i].y - p.y) - (q.y - p.y) * (shape[i].x - p.x);
    next.clear();
    for (size_t i = 0; i < shape.size(); ++i) {
      const size_t j = (i + 1) % shape.size();
      const Vec2& u = shape[i];
      const Vec2& v = shape[j];
      const double su = sides[i], sv = sides[j];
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
    }
    build(boxes, usable);
  }

  // Over any boxes; those not `usable` are never visited.
  TriangleCells(const std::vector<Box>& boxes, const std::vector<char>& usable) : seen_(boxes.size(), 0) {
    build(boxes, usable);
  }

  // Calls `visit(k)` once for every triangle whose box may meet `box` grown
  // by `margin` (and perhaps for some that do not).
  template <typename Visit>
  void visit(const Box& box, double margin, Visit visit) const {
    ++stamp_;
    for (size_t k : wide_) visit(k);
    for_each_cell(box, margin, [&](size_t cell) { visit_unseen(cell, visit); });
  }

  // Appends the cells `visit(box, margin)` reads.
  void cells_of(const Box& box, double margin, std::vector<size_t>& cells) const {
    for_each_cell(box, margin, [&cells](size_t cell) { cells.push_back(cell); });
  }

  // Calls `visit(k)` once for every triangle in the cells (ascending,
  // distinct) and every triangle offered to every query: what `visit` offers
  // over the boxes whose cells these are, each triangle once.
  template <typename Visit>
  void visit_cells(const std::vector<size_t>& cells, Visit visit) const {
    ++stamp_;
    for (size_t k : wide_) visit(k);
    for (size_t cell : cells) visit_unseen(cell, visit);
  }

  // The triangles `visit` would offer, ascending, without touching the
  // marks `visit` keeps: several threads may collect at once.
  void collect(const Box& box, double margin, std::vector<size_t>& out) const {
    out.assign(wide_.begin(), wide_.end());
    for_each_cell(box, margin, [&](size_t cell) {
      out.insert(out.end(), items_.begin() + static_cast<std::ptrdiff_t>(start_[cell]),
                 items_.begin() + static_cast<std::ptrdiff_t>(start_[cell + 1]));
    });
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
  }

 private:
  // Calls `f(cell)` for the cells `box` grown by `margin` reaches, row by row.
  template <typename F>
  void for_each_cell(const Box& box, double margin, F f) const {
    if (columns_ == 0) return;
    const double lo_x = box.min_x - margin, hi_x = box.max_x + margin;
    const double lo_y = box.min_y - margin, hi_y = box.max_y + margin;
    if (!(hi_x >= all_.min_x && lo_x <= all_.max_x && hi_y >= all_.min_y && lo_y <= all_.max_y)) return;
    for (size_t r = row(lo_y), r1 = row(hi_y); r <= r1; ++r)
      for (size_t c = column(lo_x), c1 = column(hi_x); c <= c1; ++c) f(r * columns_ + c);
  }
  // Calls `visit(k)` for the triangles of `cell` not yet seen under this stamp.
  template <typename Visit>
  void visit_unseen(size_t cell, Visit& visit) const {
    for (size_t n = start_[cell]; n < start_[cell + 1]; ++n) {
      const size_t k = items_[n];
      if (seen_[k] == stamp_) continue;
      seen_[k] = stamp_;
      visit(k);
    }
  }

  static constexpr size_t kMaxCellsPerAxis = 4096;
  static constexpr size_t kMaxCellsPerTriangle = 64;

  void build(const std::vector<Box>& boxes, const std::vector<char>& usable) {
    for (size_t k = 0; k < boxes.size(); ++k)
      if (usable[k] && std::isfinite(boxes[k].min_x + boxes[k].max_x + boxes[k].min_y + boxes[k].max_y))
        all_.add_box(boxes[k]);
    const double width = all_.max_x - all_.min_x, height = all_.max_y - all_.min_y;
    if (!(width >= 0.0 && height >= 0.0)) {
      for (size_t k = 0; k < boxes.size(); ++k)
        if (usable[k]) wide_.push_back(k);
      return;
    }
    // About one box per cell.
    const double side = std::max(std::sqrt(width * height / static_cast<double>(boxes.size() + 1)),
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
    for (size_t k = 0; k < boxes.size(); ++k) {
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
    for (size_t k = 0; k < boxes.size(); ++k) {
      if (!usable[k] || spread(boxes[k]) > kMaxCellsPerTriangle) continue;
      each_cell(boxes[k], [&](size_t cell) { items_[counts[cell]++] = k; });
    }
  }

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

using Corners = std::array<Vec2, 3>;

bool complete(const IndexTriple& t) {
  return t[0] != kNoIndex && t[1] != kNoIndex && t[2] != kNoIndex;
}

double twice_area(const Vec2& a, const Vec2& b, const Vec2& c) {
  return (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
}

Box box_of_corners(const Corners& c) {
  Box box;
  for (const Vec2& v : c) box.add(v);
  return box;
}

// The side of the line a→b on which c lies, exactly: a plain determinant
// where its rounding cannot change the sign (the error bound of
// Shewchuk's first stage), the exact predicate otherwise. A corner shared
// with the line, the common case between neighbours, is on it at once.
int orientation(const Vec2& a, const Vec2& b, const Vec2& c) {
  if (c == a || c == b || a == b) return 0;
  const double left = (a.x - c.x) * (b.y - c.y);
  const double right = (a.y - c.y) * (b.x - c.x);
  const double det = left - right;
  const double bound = 3.3306690738754716e-16 * (std::fabs(left) + std::fabs(right));
  if (det > bound) return 1;
  if (det < -bound) return -1;
  return orientation_sign(a, b, c);
}

// Whether the interiors of two triangles share area: no side of either,
// judged exactly, has the other wholly on its outer side.
bool interiors_overlap(const Corners& p, const Corners& q) {
  // Boxes whose interiors are apart settle it at once: most pairs a grid
  // cell offers are such, and the exact sides cost far more.
  const auto apart = [](double p0, double p1, double p2, double q0, double q1, double q2) {
    return std::max({p0, p1, p2}) <= std::min({q0, q1, q2}) || std::max({q0, q1, q2}) <= std::min({p0, p1, p2});
  };
  if (apart(p[0].x, p[1].x, p[2].x, q[0].x, q[1].x, q[2].x) || apart(p[0].y, p[1].y, p[2].y, q[0].y, q[1].y, q[2].y))
    return false;
  const auto separated_by = [](const Corners& s, const Corners& t) {
    const int turn = orientation(s[0], s[1], s[2]);
    if (turn == 0) return true;  // a flat triangle has no interior
    for (int k = 0; k < 3; ++k) {
      const Vec2& u = s[static_cast<size_t>(k)];
      const Vec2& v = s[static_cast<size_t>((k + 1) % 3)];
      bool all_outside = true;
      for (const Vec2& w : t)
        if (orientation(u, v, w) * turn > 0) all_outside = false;
      if (all_outside) return true;
    }
    return false;
  };
  return !separated_by(p, q) && !separated_by(q, p);
}

// The area two triangles share.
double shared_area(const Corners& p, const Corners& q) {
  const double twice = twice_area(p[0], p[1], p[2]);
  if (!(twice != 0.0)) return 0.0;
  thread_local Polyline ring(3);
  ring[0] = p[0];
  ring[1] = twice > 0.0 ? p[1] : p[2];
  ring[2] = twice > 0.0 ? p[2] : p[1];
  return clipped_part(ring, q[0], q[1], q[2]).area;
}

// Convex pieces in one list of vertices: piece k is vertices
// [start[k], start[k + 1]).
struct Pieces {
  std::vector<Vec2> vertices;
  std::vector<size_t> start{0};
  size_t size() const { return start.size() - 1; }
  void clear() {
    vertices.clear();
    start.assign(1, 0);
  }
  // Ends the piece begun at `from`, or takes it back when it has fewer
  // than three vertices.
  void close(size_t from) {
    if (vertices.size() - from < 3)
      vertices.resize(from);
    else
      start.push_back(vertices.size());
  }
};

// Splits the convex counter-clockwise polygon `shape` by the line through p
// and q: its part on the right goes to `right` as a piece, its part on the
// left replaces `left` (empty when less than a polygon). A vertex on the
// line goes to both sides.
void split_by_line(const Vec2* shape, size_t n, const Vec2& p, const Vec2& q, Pieces& right, std::vector<Vec2>& left) {
  // Pieces rarely have more than a few vertices: their sides on the stack.
  thread_local std::vector<double> many;
  double few[16];
  double* sides = few;
  if (n > 16) {
    many.resize(n);
    sides = many.data();
  }
  for (size_t i = 0; i < n; ++i) sides[i] = (q.x - p.x) * (shape[i].y - p.y) - (q.y - p.y) * (shape[i].x - p.x);
  const size_t from = right.vertices.size();
  left.clear();
  for (size_t i = 0; i < n; ++i) {
    const size_t j = i + 1 < n ? i + 1 : 0;
    const Vec2& u = shape[i];
    const Vec2& v = shape[j];
    const double su = sides[i], sv = sides[j];
    if (su <= 0.0) right.vertices.push_back(u);
    if (su >= 0.0) left.push_back(u);
    if ((su > 0.0 && sv < 0.0) || (su < 0.0 && sv > 0.0)) {
      // The same point from either side: negating both sides leaves the
      // quotient as it is.
      const double t = su / (su - sv);
      const Vec2 x{u.x + t * (v.x - u.x), u.y + t * (v.y - u.y)};
      right.vertices.push_back(x);
      left.push_back(x);
    }
  }
  right.close(from);
  if (left.size() < 3) left.clear();
}

// The area of the triangle `t` that none of the triangles `cover` covers
// (they may lie over each other): the triangle less each in turn, as
// convex pieces, in coordinates taken from its first corner. Infinite when
// the pieces grow beyond reason.
double uncovered_area(const Corners& t, const std::vector<Corners>& cover) {
  constexpr size_t kMaxPieces = 4096;
  const Vec2 o = t[0];
  const auto local = [&](const Vec2& v) { return Vec2{v.x - o.x, v.y - o.y}; };
  std::array<Vec2, 3> first{local(t[0]), local(t[1]), local(t[2])};
  if (twice_area(first[0], first[1], first[2]) < 0.0) std::swap(first[1], first[2]);
  thread_local Pieces pieces, next;
  thread_local std::vector<Vec2> rest, rest_next;
  pieces.clear();
  pieces.vertices.assign(first.begin(), first.end());
  pieces.start.push_back(3);
  for (const Corners& r : cover) {
    std::array<Vec2, 3> ring{local(r[0]), local(r[1]), local(r[2])};
    const double twice = twice_area(ring[0], ring[1], ring[2]);
    if (!(twice != 0.0)) continue;
    if (twice < 0.0) std::swap(ring[1], ring[2]);
    next.clear();
    for (size_t k = 0; k < pieces.size(); ++k) {
      // The first side reads the piece where it lies.
      split_by_line(pieces.vertices.data() + pieces.start[k], pieces.start[k + 1] - pieces.start[k], ring[0], ring[1],
                    next, rest);
      for (size_t e = 1; e < 3 && !rest.empty(); ++e) {
        split_by_line(rest.data(), rest.size(), ring[e], ring[(e + 1) % 3], next, rest_next);
        rest.swap(rest_next);
      }
    }
    std::swap(pieces, next);
    if (pieces.size() == 0) return 0.0;
    if (pieces.size() > kMaxPieces) return std::numeric_limits<double>::infinity();
  }
  double area = 0.0;
  for (size_t k = 0; k < pieces.size(); ++k) {
    double twice = 0.0;
    const size_t begin = pieces.start[k], end = pieces.start[k + 1];
    for (size_t i = begin; i < end; ++i) {
      const Vec2& u = pieces.vertices[i];
      const Vec2& v = pieces.vertices[i + 1 < end ? i + 1 : begin];
      twice += u.x * v.y - v.x * u.y;
    }
    area += std::fabs(twice) / 2.0;
  }
  return area;
}

// Triangles by the grid cells their boxes cover, as they are added: the
// refill's triangles for the regions after. Cells are hashed (open
// addressing into a list of the cells in use), so the grid holds only the
// cells in use; a triangle over many cells, or a query over more cells
// than are in use, goes through the lists whole.
class GrowingCells {
 public:
  using Key = std::pair<std::int64_t, std::int64_t>;

  explicit GrowingCells(double cell) : cell_(cell > 0.0 && std::isfinite(cell) ? cell : 1.0) {}

  void insert(size_t k, const Box& box) {
    if (seen_.size() <= k) seen_.resize(k + 1, 0);
    if (!std::isfinite(box.min_x + box.max_x + box.min_y + box.max_y) || spread(box) > kMaxCellsPerTriangle) {
      wide_.push_back(k);
      return;
    }
    for (std::int64_t r = key(box.min_y); r <= key(box.max_y); ++r)
      for (std::int64_t c = key(box.min_x); c <= key(box.max_x); ++c) items_of({c, r}).push_back(k);
  }

  // Appends the cells `visit_cells` reads for the box grown by `margin`
  // (perhaps some not in use).
  void cells_of(const Box& box, double margin, std::vector<Key>& keys) const {
    Box grown = box;
    grown.min_x -= margin;
    grown.min_y -= margin;
    grown.max_x += margin;
    grown.max_y += margin;
    if (!std::isfinite(grown.min_x + grown.max_x + grown.min_y + grown.max_y)) return;
    if (spread(grown) > static_cast<double>(cells_.size())) {
      for (const auto& entry : cells_) {
        const Key& cell = entry.first;
        if (cell.first >= key(grown.min_x) && cell.first <= key(grown.max_x) && cell.second >= key(grown.min_y) &&
            cell.second <= key(grown.max_y))
          keys.push_back(cell);
      }
      return;
    }
    for (std::int64_t r = key(grown.min_y); r <= key(grown.max_y); ++r)
      for (std::int64_t c = key(grown.min_x); c <= key(grown.max_x); ++c) keys.push_back({c, r});
  }

  // Calls `visit(k)` once for every triangle in the cells (ascending,
  // distinct) and every wide one.
  template <typename Visit>
  void visit_cells(const std::vector<Key>& keys, Visit visit) const {
    ++stamp_;
    for (size_t k : wide_) visit(k);
    for (const Key& cell : keys) {
      const std::vector<size_t>* items = find(cell);
      if (!items) continue;
      for (size_t k : *items) {
        if (seen_[k] == stamp_) continue;
        seen_[k] = stamp_;
        visit(k);
      }
    }
  }

 private:
  static constexpr size_t kMaxCellsPerTriangle = 64;
  static constexpr double kKeyLimit = 1e15;
  static constexpr size_t kFree = 0;  // a slot naming no cell; others name cell slot - 1

  std::int64_t key(double v) const {
    return static_cast<std::int64_t>(std::clamp(std::floor(v / cell_), -kKeyLimit, kKeyLimit));
  }
  double spread(const Box& b) const {
    return (static_cast<double>(key(b.max_x) - key(b.min_x)) + 1.0) *
           (static_cast<double>(key(b.max_y) - key(b.min_y)) + 1.0);
  }
  size_t slot_of(const Key& cell) const {
    const std::int64_t words[2] = {cell.first, cell.second};
    return static_cast<size_t>(seeded_hash(words, sizeof words)) & (slots_.size() - 1);
  }
  const std::vector<size_t>* find(const Key& cell) const {
    if (slots_.empty()) return nullptr;
    for (size_t i = slot_of(cell); slots_[i] != kFree; i = (i + 1) & (slots_.size() - 1))
      if (cells_[slots_[i] - 1].first == cell) return &cells_[slots_[i] - 1].second;
    return nullptr;
  }
  std::vector<size_t>& items_of(const Key& cell) {
    if (!slots_.empty())
      for (size_t i = slot_of(cell); slots_[i] != kFree; i = (i + 1) & (slots_.size() - 1))
        if (cells_[slots_[i] - 1].first == cell) return cells_[slots_[i] - 1].second;
    if ((cells_.size() + 1) * 2 > slots_.size()) {
      slots_.assign(std::max<size_t>(16, slots_.size() * 2), kFree);
      for (size_t n = 0; n < cells_.size(); ++n) place(n);
    }
    cells_.push_back({cell, {}});
    place(cells_.size() - 1);
    return cells_.back().second;
  }
  void place(size_t n) {
    size_t i = slot_of(cells_[n].first);
    while (slots_[i] != kFree) i = (i + 1) & (slots_.size() - 1);
    slots_[i] = n + 1;
  }

  double cell_;
  std::vector<std::pair<Key, std::vector<size_t>>> cells_;  // in the order they came into use
  std::vector<size_t> slots_;                               // a power of two of them
  std::vector<size_t> wide_;
  mutable std::vector<std::uint64_t> seen_;
  mutable std::uint64_t stamp_ = 0;
};

// Independent work on items 0, 1, ... made ahead, in item order, on
// threads of their own (each in a GEOS context of its own) while this
// thread takes the results in order: `wait(k)` returns once item k is made,
// making it here when no thread has begun it (and the next free ones while
// another thread makes it), and rethrows what escaped it.
// With no thread to be had every item is made here, when it is asked for.
class WorkAhead {
 public:
  using Make = std::function<void(const GeosScope&, size_t)>;

  WorkAhead(size_t count, Make make) : make_(std::move(make)), state_(count), errors_(count) {
    const size_t cores = std::max(1u, std::thread::hardware_concurrency());
    const size_t threads = std::min(cores > 1 ? cores - 1 : 0, count);
    scopes_.reserve(threads);
    threads_.reserve(threads);
    for (size_t t = 0; t < threads; ++t) {
      scopes_.push_back(std::make_unique<GeosScope>());
      const GeosScope* scope = scopes_.back().get();
      try {
        threads_.emplace_back([this, scope] { drain(*scope); });
      } catch (const std::system_error&) {
        break;
      }
    }
  }
  ~WorkAhead() {
    stop_ = true;
    for (std::thread& t : threads_) t.join();
  }
  WorkAhead(const WorkAhead&) = delete;
  WorkAhead& operator=(const WorkAhead&) = delete;

  void wait(size_t k) {
    if (claim(k)) {
      make_here(own_, k);
    } else {
      // Another thread makes it: meanwhile this one makes the next free item.
      while (state_[k].load(std::memory_order_acquire) != kMade) {
        const size_t j = next_++;
        if (j < state_.size() && claim(j))
          make_here(own_, j);
        else
          std::this_thread::yield();
      }
    }
    if (errors_[k]) std::rethrow_exception(std::exchange(errors_[k], nullptr));
  }

 private:
  static constexpr char kFree = 0, kTaken = 1, kMade = 2;

  bool claim(size_t k) {
    char expected = kFree;
    return state_[k].compare_exchange_strong(expected, kTaken, std::memory_order_acq_rel);
  }
  void make_here(const GeosScope& geos, size_t k) {
    try {
      make_(geos, k);
    } catch (...) {
      errors_[k] = std::current_exception();
    }
    state_[k].store(kMade, std::memory_order_release);
  }
  void drain(const GeosScope& geos) {
    for (size_t k = next_++; k < state_.size() && !stop_; k = next_++)
      if (claim(k)) make_here(geos, k);
  }

  Make make_;
  std::vector<std::atomic<char>> state_;
  std::vector<std::exception_ptr> errors_;
  std::atomic<size_t> next_{0};
  std::atomic<bool> stop_{false};
  GeosScope own_;
  std::vector<std::unique_ptr<GeosScope>> scopes_;
  std::vector<std::thread> threads_;
};

// Below this many triangles a pass over the TIN is not worth a thread of
// its own: neither a share of it nor the region tests beside it.
constexpr size_t kTrianglesForThread = 20000;

// For each area (a box of finite extent or an empty one), the triangles,
// ascending, whose boxes of their corners (as `Box::add` makes them) meet
// it: `areas[a].meets(box, margins[a])`. The areas are put in a grid of
// about one area per cell, so each triangle reads only the few near it;
// the triangles are read side by side in consecutive shares.
std::vector<std::vector<size_t>> triangles_meeting(const std::vector<Box>& areas, const std::vector<double>& margins,
                                                   const std::vector<IndexTriple>& triangles,
                                                   const std::vector<Vec2>& coords) {
  constexpr size_t kMaxCellsPerAxis = 1024;
  constexpr size_t kMaxCellsPerArea = 64;
  // The areas grown as `meets` grows them.
  std::vector<Box> grown(areas.size());
  Box all;
  std::vector<size_t> wide;  // areas read by every triangle
  for (size_t a = 0; a < areas.size(); ++a) {
    const Box& b = areas[a];
    if (!(b.min_x <= b.max_x && b.min_y <= b.max_y)) continue;  // meets nothing
    grown[a] = {b.min_x - margins[a], b.min_y - margins[a], b.max_x + margins[a], b.max_y + margins[a]};
    if (std::isfinite(grown[a].min_x + grown[a].min_y + grown[a].max_x + grown[a].max_y)) {
      all.add({grown[a].min_x, grown[a].min_y});
      all.add({grown[a].max_x, grown[a].max_y});
    }
  }
  const double width = all.max_x - all.min_x, height = all.max_y - all.min_y;
  const double cell =
      std::max({std::sqrt(width * height / static_cast<double>(areas.size() + 1)),
                std::max(width, height) / static_cast<double>(kMaxCellsPerAxis), std::numeric_limits<double>::min()});
  const size_t columns = all.min_x <= all.max_x ? static_cast<size_t>(width / cell) + 1 : 0;
  const size_t rows = all.min_y <= all.max_y ? static_cast<size_t>(height / cell) + 1 : 0;
  const auto index_of = [cell](double v, double origin, size_t count) {
    const double f = std::floor((v - origin) / cell);
    if (!(f > 0.0)) return size_t{0};
    return f >= static_cast<double>(count - 1) ? count - 1 : static_cast<size_t>(f);
  };
  const auto column = [&](double x) { return index_of(x, all.min_x, columns); };
  const auto row = [&](double y) { return index_of(y, all.min_y, rows); };
  // The areas by cell, as consecutive runs.
  std::vector<size_t> start(columns * rows + 1, 0), items;
  {
    std::vector<char> in_cells(areas.size(), 0);
    for (size_t a = 0; a < areas.size(); ++a) {
      const Box& g = grown[a];
      if (!(areas[a].min_x <= areas[a].max_x && areas[a].min_y <= areas[a].max_y)) continue;
      const bool finite = std::isfinite(g.min_x + g.min_y + g.max_x + g.max_y);
      if (!finite || (column(g.max_x) - column(g.min_x) + 1) * (row(g.max_y) - row(g.min_y) + 1) > kMaxCellsPerArea) {
        wide.push_back(a);
        continue;
      }
      in_cells[a] = 1;
      for (size_t r = row(g.min_y); r <= row(g.max_y); ++r)
        for (size_t c = column(g.min_x); c <= column(g.max_x); ++c) ++start[r * columns + c + 1];
    }
    for (size_t c = 1; c < start.size(); ++c) start[c] += start[c - 1];
    items.resize(start.back());
    std::vector<size_t> fill(start.begin(), start.end() - 1);
    for (size_t a = 0; a < areas.size(); ++a) {
      if (!in_cells[a]) continue;
      const Box& g = grown[a];
      for (size_t r = row(g.min_y); r <= row(g.max_y); ++r)
        for (size_t c = column(g.min_x); c <= column(g.max_x); ++c) items[fill[r * columns + c]++] = a;
    }
  }
  // Each share's (area, triangle) finds in triangle order.
  const size_t shares = share_count(triangles.size(), kTrianglesForThread, 64);
  std::vector<std::vector<std::pair<size_t, size_t>>> found(shares);
  run_shares(triangles.size(), shares, [&](size_t share, size_t from, size_t to) {
    std::vector<std::pair<size_t, size_t>>& out = found[share];
    for (size_t k = from; k < to; ++k) {
      const IndexTriple& t = triangles[k];
      if (t[0] == kNoIndex || t[1] == kNoIndex || t[2] == kNoIndex) continue;
      Box box;
      for (size_t i : t) box.add(coords[i]);
      if (!(box.min_x <= box.max_x && box.min_y <= box.max_y)) continue;  // no finite corner: meets nothing
      if (!std::isfinite(box.min_x + box.min_y + box.max_x + box.max_y)) {
        for (size_t a = 0; a < areas.size(); ++a)
          if (areas[a].meets(box, margins[a])) out.emplace_back(a, k);
        continue;
      }
      for (size_t a : wide)
        if (areas[a].meets(box, margins[a])) out.emplace_back(a, k);
      if (columns == 0 || rows == 0) continue;
      // An area and a triangle over several common cells are found in one:
      // the cell of the lower left corner of what their boxes share.
      for (size_t r = row(box.min_y), r1 = row(box.max_y); r <= r1; ++r)
        for (size_t c = column(box.min_x), c1 = column(box.max_x); c <= c1; ++c)
          for (size_t n = start[r * columns + c]; n < start[r * columns + c + 1]; ++n) {
            const size_t a = items[n];
            if (!areas[a].meets(box, margins[a])) continue;
            if (row(std::max(box.min_y, grown[a].min_y)) == r && column(std::max(box.min_x, grown[a].min_x)) == c)
              out.emplace_back(a, k);
          }
    }
  });
  std::vector<std::vector<size_t>> near(areas.size());
  {
    std::vector<size_t> counts(areas.size(), 0);
    for (const auto& share : found)
      for (const auto& f : share) ++counts[f.first];
    for (size_t a = 0; a < areas.size(); ++a) near[a].reserve(counts[a]);
    for (const auto& share : found)
      for (const auto& f : share) near[f.first].push_back(f.second);
  }
  return near;
}

// The finite points in strips of equal count across east, each strip by
// north, to read those in a box without passing them all: a box reads the
// strips across its east range, and in each only the run across its north
// range. Equal counts keep a few far points from crowding one strip.
class PointStrips {
 public:
  explicit PointStrips(const std::vector<Vec2>& coords) {
    for (size_t i = 0; i < coords.size(); ++i)
      if (std::isfinite(coords[i].x) && std::isfinite(coords[i].y)) points_.push_back({coords[i], i});
    std::sort(points_.begin(), points_.end(), [](const Placed& a, const Placed& b) { return a.at.x < b.at.x; });
    const size_t per_strip = std::max<size_t>(1, static_cast<size_t>(std::sqrt(static_cast<double>(points_.size()))));
    for (size_t from = 0; from < points_.size(); from += per_strip) {
      const size_t to = std::min(points_.size(), from + per_strip);
      strips_.push_back({from, to, points_[from].at.x, points_[to - 1].at.x});
      std::sort(points_.begin() + static_cast<std::ptrdiff_t>(from), points_.begin() + static_cast<std::ptrdiff_t>(to),
                [](const Placed& a, const Placed& b) { return a.at.y < b.at.y; });
    }
  }

  // Calls `f(index, position)` for the points of the strips across `box`
  // grown by `margin` that lie across its north range: every point within
  // it, and some beside.
  template <typename F>
  void each_near(const Box& box, double margin, F f) const {
    const double lo_x = box.min_x - margin, hi_x = box.max_x + margin;
    const double lo_y = box.min_y - margin, hi_y = box.max_y + margin;
    auto strip = std::lower_bound(strips_.begin(), strips_.end(), lo_x,
                                  [](const Strip& s, double east) { return s.max_x < east; });
    for (; strip != strips_.end() && strip->min_x <= hi_x; ++strip) {
      const auto begin = points_.begin() + static_cast<std::ptrdiff_t>(strip->from);
      const auto end = points_.begin() + static_cast<std::ptrdiff_t>(strip->to);
      const auto below = [](const Placed& p, double north) { return p.at.y < north; };
      for (auto p = std::lower_bound(begin, end, lo_y, below); p != end && p->at.y <= hi_y; ++p) f(p->index, p->at);
    }
  }

 private:
  struct Placed {
    Vec2 at;
    size_t index;
  };
  struct Strip {
    size_t from, to;
    double min_x, max_x;
  };
  std::vector<Placed> points_;
  std::vector<Strip> strips_;  // by east
};

// The first area, in list order, whose test holds each of `items` items
// (kNoIndex for none), where `near[a]` lists (ascending) the only items
// area a may hold. `test(worker, a, k)` runs on the workers, each area on
// one thread at a time. Most items are held by the first area that may
// hold them, and an item is asked of an area only when the areas before
// it have not held it: in rounds, each item asked of its next area, until
// the round after `kOneByOneRounds` asks every area left at once.
template <typename Test>
std::vector<size_t> first_holders(std::vector<std::vector<size_t>> near, size_t items, GeosWorkers& workers,
                                  const Test& test) {
  constexpr size_t kOneByOneRounds = 3;
  // The areas that may hold each item, in list order: item k's are
  // area_of[start[k]], ..., area_of[start[k + 1] - 1].
  std::vector<size_t> start(items + 1, 0);
  for (const std::vector<size_t>& list : near)
    for (size_t k : list) ++start[k + 1];
  for (size_t k = 0; k < items; ++k) start[k + 1] += start[k];
  std::vector<size_t> area_of(start.back());
  {
    std::vector<size_t> fill(start.begin(), start.end() - 1);
    for (size_t a = 0; a < near.size(); ++a)
      for (size_t k : near[a]) area_of[fill[k]++] = a;
  }
  const size_t areas = near.size();
  near = {};  // read once: its items are in `area_of` now
  std::vector<char> held(start.back(), 0);
  std::vector<size_t> owner(items, kNoIndex), next(start.begin(), start.end() - 1), pending, still;
  for (size_t k = 0; k < items; ++k)
    if (start[k] < start[k + 1]) pending.push_back(k);
  std::vector<std::vector<std::pair<size_t, size_t>>> asked(areas);  // (slot, item) by area
  for (size_t round = 0; !pending.empty(); ++round) {
    const bool last = round == kOneByOneRounds;
    for (auto& list : asked) list.clear();
    for (size_t k : pending) {
      const size_t end = last ? start[k + 1] : next[k] + 1;
      for (size_t slot = next[k]; slot < end; ++slot) asked[area_of[slot]].emplace_back(slot, k);
    }
    workers.run(areas, [&](size_t worker, size_t a) {
      for (const auto& [slot, k] : asked[a]) held[slot] = test(worker, a, k) ? 1 : 0;
    });
    still.clear();
    for (size_t k : pending) {
      const size_t end = last ? start[k + 1] : next[k] + 1;
      size_t slot = next[k];
      while (slot < end && !held[slot]) ++slot;
      if (slot < end) {
        owner[k] = area_of[slot];
      } else if (end < start[k + 1]) {
        next[k] = end;
        still.push_back(k);
      }
    }
    pending.swap(still);
  }
  return owner;
}

class OverlapRepair {
 public:
  OverlapRepair(PlanModel& model, const std::vector<OverlapRegion>& entries, OverlapReason reason)
      : model_(model), entries_(entries), reason_(reason) {}

  bool run();

 private:
  void prepare_points();
  void prepare_regions();
  // The region tests take the GEOS context to work in: the regions' own
  // work runs side by side, each region on one thread at a time.
  bool point_inside(Region& r, size_t index) { return point_inside(r, index, geos_); }
  bool point_inside(Region& r, size_t index, const GeosScope& geos);
  bool in_any_region(size_t index);
  static bool covers(const GeosScope& geos, const GEOSPreparedGeometry* prepared, const GEOSGeometry* plain,
                     const GEOSGeometry* g);
  bool triangle_inside(Region& r, const IndexTriple& t) { return triangle_inside(r, t, geos_); }
  bool triangle_inside(Region& r, const IndexTriple& t, const GeosScope& geos);
  int shares_enough_convex(const Region& r, const Vec2& a, const Vec2& b, const Vec2& c, double area,
                           bool one_corner_inside) const;
  IndexTriple indices_of(const TinTriangle& t) const;
  bool kept_by_locked_edge(const IndexTriple& t);
  // A region's own triangulation and which of its triangles lie in the
  // region: made for every region side by side before the regions are
  // settled one by one (neither depends on what the regions before did).
  struct LocalRefill {
    std::vector<IndexTriangle> simplices;
    std::vector<char> inside;
  };
  LocalRefill local_refill(Region& r, const std::vector<size_t>& region_points, const GeosScope& geos);
  size_t refill(Region& r, const std::vector<size_t>& region_points, const LocalRefill& local);
  // `inside`, when given, holds each simplex's answer of `triangle_inside`.
  size_t offer(Region& r, const std::vector<IndexTriangle>& simplices, const std::vector<size_t>& to_global,
               bool require_all_inside, const std::vector<char>* inside = nullptr);
  // A triangle of the TIN near a region: of the TIN before the repair
  // (`original`) or refilled for an earlier region (`added`).
  struct Near {
    IndexTriple t;
    size_t original;
    size_t added;
    bool locked;
  };
  // A boundary's polygon, prepared, and its ring counter-clockwise when it
  // is one small ring without holes.
  struct Boundary {
    bool made = false;
    GEOSGeometry* poly = nullptr;
    const GEOSPreparedGeometry* prepared = nullptr;
    Polyline ccw;
    bool convex = false;  // `ccw` turns nowhere to the right
  };
  double side_limit() const;
  bool finite(const IndexTriple& t) const;
  Corners corners(const IndexTriple& t) const;
  bool sides_within_limit(const IndexTriple& t) const;
  void prepare_boundaries();
  Boundary& boundary_at(size_t position);
  bool within_one_boundary(const Corners& c);
  double area_outside_boundaries(const IndexTriple& t);
  std::vector<Near> near_triangles(const std::vector<Box>& boxes, size_t first_added);
  bool refill_is_sound(size_t first_added, const std::vector<IndexTriple>& removed, const std::vector<Near>& near);
  bool make_sound(size_t first_added, std::vector<IndexTriple> removed, const std::vector<Near>& near,
                  const std::vector<size_t>& region_points);
  void settle_region(size_t ri, size_t first_added, const std::vector<IndexTriple>& removed,
                     const std::vector<size_t>& region_points);
  GeosScope::Geom triangle_geometry(const IndexTriple& t, double shrink = 0.0) const;
  void update_contours();

  PlanModel& model_;
  const std::vector<OverlapRegion>& entries_;
  OverlapReason reason_;
  GeosScope geos_;
  std::vector<Vec2> coords_;
  std::unordered_map<const Point*, size_t> index_of_;
  std::vector<size_t> first_position_;  // of each point's object in the list
  std::vector<Region> regions_;
  TripleSet present_;
  std::vector<TinTriangle> added_;
  bool global_tried_ = false;
  std::vector<IndexTriangle> global_;  // of every point, made on the first region left empty
  std::vector<size_t> every_index_;

  // While the regions are settled one by one: the state of each triangle
  // of the TIN before the repair, the refill's triangles by index and
  // whether each stays, both in cells, and the boundaries.
  static constexpr char kKept = 0, kRemoved = 1, kKeptByLockedEdge = 2, kDropped = 3;
  double limit_ = 0.0;
  const std::vector<IndexTriple>* indexed_ = nullptr;
  const TriangleCells* original_cells_ = nullptr;
  std::vector<char> state_;
  std::vector<IndexTriple> added_triples_;
  std::vector<char> added_alive_;
  std::vector<char> original_seen_, added_seen_;  // all 0 between uses
  std::vector<size_t> near_cells_;                // scratch of `near_triangles`
  std::vector<std::pair<std::int64_t, std::int64_t>> near_keys_;
  std::unique_ptr<GrowingCells> added_cells_;
  std::unique_ptr<TriangleCells> boundary_cells_;
  std::vector<Boundary> boundaries_;
  bool any_boundary_ = false;
  size_t remade_regions_ = 0, refilled_before_remake_ = 0, remade_ = 0, also_removed_ = 0;
  QString pending_lines_;  // tin_debug.log lines of the regions, written after them
};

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
    const GeosScope::Geom triangle = geos.hold(shell ? GEOSGeom_createPolygon_r(h, shell, nullptr, 0) : nullptr);
    if (shell && !triangle) GEOSGeom_destroy_r(h, shell);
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
                            const std::vector<char>* inside) {
  size_t count = 0;
  for (size_t n = 0; n < simplices.size(); ++n) {
    const IndexTriangle& s = simplices[n];
    const IndexTriple t{to_global[static_cast<size_t>(s[0])], to_global[static_cast<size_t>(s[1])],
                        to_global[static_cast<size_t>(s[2])]};
    // The answer made ahead first: most simplices lie outside the region,
    // and the set costs a cache miss.
    if (inside && !(*inside)[n]) continue;
    const IndexTriple key = sorted(t);
    if (present_.contains(key)) continue;
    if (require_all_inside && !(point_inside(r, t[0]) && point_inside(r, t[1]) && point_inside(r, t[2]))) continue;
    if (!inside && !triangle_inside(r, t)) continue;
    present_.insert(key);
    added_.emplace_back(model_.points[t[0]], model_.points[t[1]], model_.points[t[2]]);
    // By index as `indices_of` reads the triangle back.
    added_triples_.push_back({first_position_[t[0]], first_position_[t[1]], first_position_[t[2]]});
    added_alive_.push_back(1);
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

size_t OverlapRepair::refill(Region& r, const std::vector<size_t>& region_points, const LocalRefill& local) {
  const size_t count = offer(r, local.simplices, region_points, false, &local.inside);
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

bool OverlapRepair::finite(const IndexTriple& t) const {
  if (!complete(t)) return false;
  for (size_t i : t)
    if (!std::isfinite(coords_[i].x) || !std::isfinite(coords_[i].y)) return false;
  return true;
}

Corners OverlapRepair::corners(const IndexTriple& t) const {
  return {coords_[t[0]], coords_[t[1]], coords_[t[2]]};
}

bool OverlapRepair::sides_within_limit(const IndexTriple& t) const {
  for (size_t k = 0; k < 3; ++k) {
    const Vec2& p = coords_[t[k]];
    const Vec2& q = coords_[t[(k + 1) % 3]];
    if (!(std::hypot(p.x - q.x, p.y - q.y) <= limit_)) return false;
  }
  return true;
}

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
}

OverlapRepair::Boundary& OverlapRepair::boundary_at(size_t position) {
  Boundary& b = boundaries_[position];
  if (b.made) return b;
  b.made = true;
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
  bool within = false;
  boundary_cells_->visit(box_of_corners(c), 0.0, [&](size_t k) {
    if (within) return;
    const Polyline& ring = boundary_at(k).ccw;
    if (ring.empty()) return;
    bool inside = true;
    for (size_t e = 0; e < ring.size() && inside; ++e)
      for (const Vec2& v : c)
        if (orientation(ring[e], ring[(e + 1) % ring.size()], v) < 0) inside = false;
    within = inside;
  });
  return within;
}

double OverlapRepair::area_outside_boundaries(const IndexTriple& t) {
  const Corners c = corners(t);
  if (within_one_boundary(c)) return 0.0;
  std::vector<size_t> candidates;
  boundary_cells_->visit(box_of_corners(c), 0.0, [&](size_t k) { candidates.push_back(k); });
  std::sort(candidates.begin(), candidates.end());
  // Convex boundaries as fans of triangles: the triangle less each.
  std::vector<Corners> fans;
  bool all_convex = true;
  for (size_t k : candidates) {
    const Boundary& b = boundary_at(k);
    if (!b.poly) continue;
    if (!b.convex) {
      all_convex = false;
      break;
    }
    for (size_t e = 1; e + 1 < b.ccw.size(); ++e) fans.push_back({b.ccw[0], b.ccw[e], b.ccw[e + 1]});
  }
  if (all_convex) return uncovered_area(c, fans);
  const GeosScope::Geom whole = triangle_geometry(t);
  if (!whole) return 0.0;
  std::vector<GeosScope::Geom> parts;
  for (size_t k : candidates) {
    Boundary& b = boundary_at(k);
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
std::vector<OverlapRepair::Near> OverlapRepair::near_triangles(const std::vector<Box>& boxes, size_t first_added) {
  std::vector<Near> near;
  original_seen_.resize(state_.size(), 0);
  added_seen_.resize(added_triples_.size(), 0);
  // The cells of all boxes first, each read once: the boxes of one region
  // mostly share their cells.
  std::vector<size_t>& cells = near_cells_;
  std::vector<GrowingCells::Key>& keys = near_keys_;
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
  original_cells_->visit_cells(cells, [&](size_t k) {
    if (original_seen_[k] || (state_[k] != kKept && state_[k] != kKeptByLockedEdge)) return;
    const IndexTriple& t = (*indexed_)[k];
    if (!finite(t)) return;
    original_seen_[k] = 1;
    near.push_back({t, k, kNoIndex, state_[k] == kKeptByLockedEdge});
  });
  added_cells_->visit_cells(keys, [&](size_t k) {
    if (k >= first_added || added_seen_[k] || !added_alive_[k] || !finite(added_triples_[k])) return;
    added_seen_[k] = 1;
    near.push_back({added_triples_[k], kNoIndex, k, false});
  });
  for (const Near& n : near) {
    if (n.original != kNoIndex) original_seen_[n.original] = 0;
    if (n.added != kNoIndex) added_seen_[n.added] = 0;
  }
  // In list order, whatever order the cells gave: the remake numbers its
  // vertices from this list.
  std::sort(near.begin(), near.end(), [](const Near& a, const Near& b) {
    return a.original != b.original ? a.original < b.original : a.added < b.added;
  });
  return near;
}

// Whether the region's refill (the added triangles from `first_added` on)
// makes one sound surface with the TIN near it: every side within the
// reader's limit, no two triangles over each other, the ground its removed
// triangles covered still covered, and no refilled triangle outside every
// boundary. Areas are clipped triangle by triangle; tiny amounts of the
// order of rounding are no fault.
bool OverlapRepair::refill_is_sound(size_t first_added, const std::vector<IndexTriple>& removed,
                                    const std::vector<Near>& near) {
  std::vector<IndexTriple> after;
  after.reserve(added_triples_.size() - first_added + near.size());
  for (size_t k = first_added; k < added_triples_.size(); ++k) {
    const IndexTriple& t = added_triples_[k];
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
  GEOSGeometry* polygon = GEOSGeom_createPolygon_r(geos_.h(), shell, nullptr, 0);
  if (!polygon) GEOSGeom_destroy_r(geos_.h(), shell);
  return geos_.hold(polygon);
}

// Triangulates the region's ground anew so that the TIN is one sound
// surface there: triangles near that lie over each other are taken out too
// (not those a locked edge keeps), then a constrained triangulation of the
// region's points and the corners near, with every side of the triangles
// staying as a segment, gives the triangles that lie in the ground taken
// out, clear of those staying, within a boundary and within the side limit.
// They replace the region's refill. Returns false (and changes nothing)
// when the triangulation fails.
bool OverlapRepair::make_sound(size_t first_added, std::vector<IndexTriple> removed, const std::vector<Near>& near,
                               const std::vector<size_t>& region_points) {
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
  }
  std::vector<IndexTriple> staying;
  for (size_t a = 0; a < near.size(); ++a) {
    if (drop[a])
      removed.push_back(near_triples[a]);
    else
      staying.push_back(near_triples[a]);
  }

  std::vector<TinTriangle> made;
  std::vector<IndexTriple> made_triples;
  if (!removed.empty()) {
    // The vertices by position (the first point at a position stands for it).
    std::vector<Vec2> vertices;
    std::vector<size_t> point_of;
    std::unordered_map<std::pair<double, double>, int, PositionHash> number_of;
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
    for (int k = 0; k < 4; ++k) segments.push_back({frame + k, frame + (k + 1) % 4});

    try {
      const std::vector<IndexTriangle> cdt = constrained_triangulation(vertices, segments);
      const double grow = std::max(1e-6, 1e-9 * reach);
      std::vector<IndexTriple> taken;
      for (const IndexTriple& t : removed)
        if (finite(t)) taken.push_back(t);
      const TriangleCells taken_cells(taken, coords_);
      const TriangleCells staying_cells(staying, coords_);
      std::vector<Corners> cover;
      const auto perimeter_of = [](const Corners& c) {
        return std::hypot(c[1].x - c[0].x, c[1].y - c[0].y) + std::hypot(c[2].x - c[1].x, c[2].y - c[1].y) +
               std::hypot(c[0].x - c[2].x, c[0].y - c[2].y);
      };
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
        if (static_cast<size_t>(s[0]) >= survey_vertices || static_cast<size_t>(s[1]) >= survey_vertices ||
            static_cast<size_t>(s[2]) >= survey_vertices)
          continue;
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
        made.emplace_back(model_.points[t[0]], model_.points[t[1]], model_.points[t[2]]);
        made_triples.push_back(t);
      }
    } catch (const std::exception& e) {
      pending_lines_ += tin_debug_line(QStringLiteral("OVERLAP_REFILL_REMAKE_ERROR"), error_message(e));
      return false;
    }
  }

  for (size_t a = 0; a < near.size(); ++a) {
    if (!drop[a]) continue;
    ++also_removed_;
    present_.erase(sorted(near[a].t));
    if (near[a].original != kNoIndex)
      state_[near[a].original] = kDropped;
    else
      added_alive_[near[a].added] = 0;
  }
  for (size_t k = first_added; k < added_triples_.size(); ++k) present_.erase(sorted(added_triples_[k]));
  added_.resize(first_added);
  added_triples_.resize(first_added);
  added_alive_.resize(first_added);
  for (size_t k = 0; k < made.size(); ++k) {
    added_.push_back(made[k]);
    added_triples_.push_back(made_triples[k]);
    added_alive_.push_back(1);
    present_.insert(sorted(made_triples[k]));
  }
  return true;
}

// After the region's own refill: keeps it where it is sound, else remakes
// it; then the region's triangles join those later regions meet.
void OverlapRepair::settle_region(size_t ri, size_t first_added, const std::vector<IndexTriple>& removed,
                                  const std::vector<size_t>& region_points) {
  if (!removed.empty() || added_.size() > first_added) {
    // The TIN near the region: the triangles whose boxes meet the region's
    // or one of its removed or refilled triangles'.
    const Region& r = regions_[ri];
    std::vector<Box> boxes{r.box};
    boxes.front().min_x -= r.growth;
    boxes.front().min_y -= r.growth;
    boxes.front().max_x += r.growth;
    boxes.front().max_y += r.growth;
    for (const IndexTriple& t : removed)
      if (finite(t)) boxes.push_back(box_of_corners(corners(t)));
    for (size_t k = first_added; k < added_triples_.size(); ++k)
      if (finite(added_triples_[k])) boxes.push_back(box_of_corners(corners(added_triples_[k])));
    const std::vector<Near> near = near_triangles(boxes, first_added);
    if (!refill_is_sound(first_added, removed, near)) {
      const size_t refill = added_.size() - first_added;
      if (make_sound(first_added, removed, near, region_points)) {
        ++remade_regions_;
        refilled_before_remake_ += refill;
        remade_ += added_.size() - first_added;
      }
    }
  }
  for (size_t k = first_added; k < added_triples_.size(); ++k) {
    Box box;
    if (finite(added_triples_[k]))
      for (size_t i : added_triples_[k]) box.add(coords_[i]);
    added_cells_->insert(k, box);
  }
}

bool OverlapRepair::run() {
  if (entries_.empty() || model_.points.size() < 3) return false;
  prepare_points();

  const std::vector<TinTriangle>& original = model_.tin_triangles;
  std::vector<IndexTriple> indexed(original.size(), IndexTriple{kNoIndex, kNoIndex, kNoIndex});
  std::vector<IndexTriple> kept_indices;  // of the kept triangles with three indices
  kept_indices.reserve(original.size());
  for (size_t k = 0; k < original.size(); ++k) {
    const TinTriangle& t = original[k];
    if (t.v[0] && t.v[1] && t.v[2]) indexed[k] = indices_of(t);
  }
  // Each triangle belongs to the first region, in list order, that holds
  // it. A region can hold only triangles whose boxes reach its grown box,
  // so each region asks about the triangles whose boxes meet that (the
  // regions side by side, each answer depending on its region alone), and
  // then each triangle goes to the first region that holds it. The regions
  // are made and tested on a thread beside what the TIN and the points
  // alone give: the TIN's cells, the triangles using each point, the
  // points in strips.
  std::vector<size_t> owner_of(original.size(), kNoIndex);
  GeosWorkers workers(entries_.size());
  GeosJob region_tests(
      [&](const GeosScope&) {
        prepare_regions();
        std::vector<Box> boxes(regions_.size());
        std::vector<double> margins(regions_.size());
        for (size_t ri = 0; ri < regions_.size(); ++ri) {
          boxes[ri] = regions_[ri].box;
          margins[ri] = regions_[ri].growth + kInsideRadius;
        }
        owner_of = first_holders(triangles_meeting(boxes, margins, indexed, coords_), indexed.size(), workers,
                                 [&](size_t worker, size_t ri, size_t k) {
                                   return triangle_inside(regions_[ri], indexed[k], workers.scope(worker));
                                 });
      },
      original.size() >= kTrianglesForThread);
  const TriangleCells original_cells(indexed, coords_);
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
  const PointStrips point_strips(coords_);
  region_tests.wait();

  state_.assign(original.size(), kKept);
  std::vector<std::vector<IndexTriple>> removed_by_region(regions_.size());
  size_t removed = 0;
  QStringList notes;
  for (size_t k = 0; k < original.size(); ++k) {
    const TinTriangle& t = original[k];
    if (!t.v[0] || !t.v[1] || !t.v[2]) continue;
    const IndexTriple idx = indexed[k];
    Region* owner = owner_of[k] == kNoIndex ? nullptr : &regions_[owner_of[k]];
    if (!owner) {
      if (idx[0] != kNoIndex && idx[1] != kNoIndex && idx[2] != kNoIndex) kept_indices.push_back(idx);
      continue;
    }
    owner->boundary_points.insert(owner->boundary_points.end(), idx.begin(), idx.end());
    if (kept_by_locked_edge(idx)) {
      state_[k] = kKeptByLockedEdge;
      kept_indices.push_back(idx);
      continue;
    }
    state_[k] = kRemoved;
    removed_by_region[owner_of[k]].push_back(idx);
    ++removed;
    if (static_cast<size_t>(notes.size()) < kRemovedNotesShown)
      notes << QStringLiteral("tri(%1,%2,%3)").arg(idx[0]).arg(idx[1]).arg(idx[2]);
  }

  // The point sets of the regions first: a refill only makes triangles of
  // those points, so only the kept triangles made of them can be met again.
  struct RegionPoints {
    size_t inside = 0, boundary = 0, neighbours = 0;
    std::vector<size_t> all;
  };
  std::vector<RegionPoints> region_sets(regions_.size());
  std::vector<char> in_some_set(coords_.size(), 0);
  workers.run(regions_.size(), [&](size_t worker, size_t ri) {
    const GeosScope& geos = workers.scope(worker);
    Region& r = regions_[ri];
    std::vector<size_t>& boundary = r.boundary_points;
    std::sort(boundary.begin(), boundary.end());
    boundary.erase(std::unique(boundary.begin(), boundary.end()), boundary.end());
    std::vector<size_t> neighbours;
    for (size_t b : boundary) {
      for (size_t u = first[b]; u < first[b + 1]; ++u) {
        const IndexTriple& t = indexed[uses[u]];
        if (!point_inside(r, t[0], geos) || !point_inside(r, t[1], geos) || !point_inside(r, t[2], geos))
          neighbours.insert(neighbours.end(), t.begin(), t.end());
      }
    }
    std::sort(neighbours.begin(), neighbours.end());
    neighbours.erase(std::unique(neighbours.begin(), neighbours.end()), neighbours.end());

    // A point outside the box is inside no region: only those in it are asked.
    std::vector<size_t> inside;
    point_strips.each_near(r.box, kInsideRadius, [&](size_t i, const Vec2& at) {
      if (r.box.contains(at, kInsideRadius) && point_inside(r, i, geos)) inside.push_back(i);
    });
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
  });
  for (const RegionPoints& set : region_sets)
    for (size_t i : set.all) in_some_set[i] = 1;
  // The regions' own triangulations are made ahead on threads of their
  // own, in region order, while the regions are settled behind them.
  std::vector<LocalRefill> local_refills(regions_.size());
  std::vector<char> refilled(regions_.size(), 0);
  WorkAhead ahead(regions_.size(), [&](const GeosScope& geos, size_t ri) {
    const std::vector<size_t>& region_points = region_sets[ri].all;
    if (region_points.size() < 3) return;
    std::vector<Vec2> distinct;
    for (size_t i : region_points) {
      if (std::find(distinct.begin(), distinct.end(), coords_[i]) == distinct.end()) distinct.push_back(coords_[i]);
      if (distinct.size() >= 3) break;
    }
    if (distinct.size() < 3) return;
    refilled[ri] = 1;
    local_refills[ri] = local_refill(regions_[ri], region_points, geos);
  });
  present_.reserve(kept_indices.size());
  for (const IndexTriple& t : kept_indices)
    if (in_some_set[t[0]] && in_some_set[t[1]] && in_some_set[t[2]]) present_.insert(sorted(t));

  // Each region is refilled, then its refill checked against the TIN near
  // it and, where it makes no sound surface, remade, before the next.
  limit_ = side_limit();
  indexed_ = &indexed;
  original_cells_ = &original_cells;
  {
    Box points_box;
    for (const Vec2& v : coords_)
      if (std::isfinite(v.x) && std::isfinite(v.y)) points_box.add(v);
    const double area = (points_box.max_x - points_box.min_x) * (points_box.max_y - points_box.min_y);
    added_cells_ = std::make_unique<GrowingCells>(std::sqrt(area / static_cast<double>(original.size() + 1)));
  }
  prepare_boundaries();
  // The regions' log lines in one write, also when a region fails: a
  // line costs far less than opening the log.
  struct Flush {
    QString& lines;
    ~Flush() {
      if (lines.isEmpty()) return;
      try {
        append_log(kTinLog, lines);
      } catch (...) {
      }
      lines.clear();
    }
  };
  {
    const Flush flush{pending_lines_};
    for (size_t ri = 0; ri < regions_.size(); ++ri) {
      Region& r = regions_[ri];
      const std::vector<size_t>& region_points = region_sets[ri].all;
      pending_lines_ += tin_debug_line(QStringLiteral("MERGE_REGION_POINTS"),
                                       QStringLiteral("pair=%1 inside=%2 boundary=%3 neighbors=%4 total=%5")
                                           .arg(pair_text(r.entry->pair))
                                           .arg(region_sets[ri].inside)
                                           .arg(region_sets[ri].boundary)
                                           .arg(region_sets[ri].neighbours)
                                           .arg(region_points.size()));
      const size_t first_added = added_.size();
      ahead.wait(ri);
      if (refilled[ri]) refill(r, region_points, local_refills[ri]);
      local_refills[ri] = LocalRefill{};
      settle_region(ri, first_added, removed_by_region[ri], region_points);
    }
  }
  if (remade_regions_ > 0) {
    removed += also_removed_;
    log_tin_debug(QStringLiteral("OVERLAP_REFILL_REMADE"),
                  QStringLiteral("regions=%1 refill=%2 remade=%3 also_removed=%4 reason=%5")
                      .arg(remade_regions_)
                      .arg(refilled_before_remake_)
                      .arg(remade_)
                      .arg(also_removed_)
                      .arg(overlap_reason_text(reason_)));
  }
  std::vector<TinTriangle> kept;
  kept.reserve(original.size());
  for (size_t k = 0; k < original.size(); ++k)
    if (state_[k] == kKept || state_[k] == kKeptByLockedEdge) kept.push_back(original[k]);
  {
    size_t w = 0;
    for (size_t k = 0; k < added_.size(); ++k)
      if (added_alive_[k]) added_[w++] = added_[k];
    added_.resize(w);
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
      const bool pq_taken = pq.rank_i != kNoIndex && pq.rank_j != kNoIndex;
      const bool qp_taken = qp.rank_i != kNoIndex && qp.rank_j != kNoIndex;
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

// The overlap parts of pairs of boundaries, the pairs side by side. Each
// boundary's polygon is made once, by one worker; as GEOS fills caches
// inside a geometry when it first reads it, each pair intersects copies of
// its two made in its worker's context.
class OverlapCollector {
 public:
  // The parts of one pair's overlap, as regions of the pair (min, max);
  // `shared` is false when either polygon is absent, the intersection fails
  // or the two share not even a point.
  struct PairParts {
    bool shared = false;
    std::vector<OverlapRegion> regions;
  };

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
    std::vector<GEOSGeometry*> polygons(boundaries.size(), nullptr);
    workers.run(needed.size(), [&](size_t worker, size_t n) {
      polygons[needed[n]] = boundary_polygon(scope(worker), boundaries[needed[n]]);
    });
    workers.run(pairs.size(), [&](size_t worker, size_t k) {
      const auto [i, j] = pairs[k];
      if (i >= polygons.size() || j >= polygons.size() || !polygons[i] || !polygons[j]) return;
      out[k] = pair_parts(scope(worker), polygons[i], polygons[j], {std::min(i, j), std::max(i, j)});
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
  const std::vector<std::pair<size_t, size_t>> pairs =
      pairs_with_meeting_boxes(model.completed_contours, subset_a, subset_b);
  for (OverlapCollector::PairParts& parts : OverlapCollector::collect(model.completed_contours, pairs))
    std::move(parts.regions.begin(), parts.regions.end(), std::back_inserter(regions));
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
    const std::vector<std::pair<size_t, size_t>> pairs =
        pairs_with_meeting_boxes(model.completed_contours, positions, positions);
    // The lines of all pairs in one write: a pair costs far less than
    // opening the log.
    QString lines;
    for (OverlapCollector::PairParts& parts : OverlapCollector::collect(model.completed_contours, pairs)) {
      if (!parts.shared) continue;
      lines +=
          tin_debug_line(QStringLiteral("MERGE_OVERLAP_REGIONS"), QStringLiteral("count=%1").arg(parts.regions.size()));
      std::move(parts.regions.begin(), parts.regions.end(), std::back_inserter(regions));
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
