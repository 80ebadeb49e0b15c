#pragma once
// The plane geometry the overlap repair works with: index triples and their
// set, boxes and grid cells, boundary polygons, clipping, exact sides and the
// areas triangles share or leave uncovered.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <limits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/large_buffer.h"
#include "core/seeded_hash.h"
#include "geometry/geos_scope.h"
#include "surface/overlap_repair.h"

namespace karvel {
namespace overlap_detail {

constexpr int kQuadrantSegments = 8;
constexpr size_t kNoIndex = std::numeric_limits<size_t>::max();

using IndexTriple = std::array<size_t, 3>;

inline IndexTriple sorted(IndexTriple t) {
  std::sort(t.begin(), t.end());
  return t;
}

struct PositionHash {
  size_t operator()(const std::pair<double, double>& p) const {
    const double words[2] = {p.first == 0.0 ? 0.0 : p.first, p.second == 0.0 ? 0.0 : p.second};
    return static_cast<size_t>(seeded_hash(words, sizeof words));
  }
};

// The vertex number of each position a triangulation is given.
using PositionNumbers = std::unordered_map<std::pair<double, double>, int, PositionHash>;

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
      large_assign(spare_, size, kEmpty);
    spare_.swap(slots_);
    used_ = live_ = 0;
    for (const IndexTriple& t : spare_)
      if (!same(t, kEmpty) && !same(t, kErased)) insert(t);
  }

  std::vector<IndexTriple> slots_, spare_;
  size_t used_ = 0, live_ = 0;  // slots holding a triple or erased; holding one
};

inline double distance_to_segment(const Vec2& p, const Vec2& a, const Vec2& b) {
  const double dx = b.x - a.x, dy = b.y - a.y;
  const double len2 = dx * dx + dy * dy;
  double t = len2 > 0.0 ? ((p.x - a.x) * dx + (p.y - a.y) * dy) / len2 : 0.0;
  t = std::clamp(t, 0.0, 1.0);
  return std::hypot(p.x - (a.x + t * dx), p.y - (a.y + t * dy));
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
  void add_box(const Box& b) {
    add({b.min_x, b.min_y});
    add({b.max_x, b.max_y});
  }
  bool contains(const Vec2& v, double margin) const {
    return v.x >= min_x - margin && v.x <= max_x + margin && v.y >= min_y - margin && v.y <= max_y + margin;
  }
  bool meets(const Box& o, double margin) const {
    return o.min_x <= max_x + margin && o.max_x >= min_x - margin && o.min_y <= max_y + margin &&
           o.max_y >= min_y - margin;
  }
};

// The cell of `v` along one axis of a grid of `count` cells of side `cell`
// from `origin`, clamped to the first and last: it grows with `v`, so boxes
// that meet share a cell.
inline size_t clamped_cell(double v, double origin, double cell, size_t count) {
  const double f = std::floor((v - origin) / cell);
  if (!(f > 0.0)) return 0;
  if (f >= static_cast<double>(count - 1)) return count - 1;
  return static_cast<size_t>(f);
}

inline Box box_of(const std::vector<PlanePolygon>& parts) {
  Box box;
  for (const PlanePolygon& p : parts)
    for (const Vec2& v : p.outer) box.add(v);
  return box;
}

// The part of a triangle within a convex ring: its area and perimeter.
struct Clipped {
  double area = 0.0;
  double perimeter = 0.0;
};

// The triangle abc in coordinates taken from a, counter-clockwise.
inline void local_triangle(const Vec2& a, const Vec2& b, const Vec2& c, Vec2* shape) {
  shape[0] = {0.0, 0.0};
  shape[1] = {b.x - a.x, b.y - a.y};
  shape[2] = {c.x - a.x, c.y - a.y};
  if ((shape[1].x * shape[2].y - shape[1].y * shape[2].x) < 0.0) std::swap(shape[1], shape[2]);
}

inline double twice_area_of(const Vec2* shape, size_t n) {
  double twice = 0.0;
  for (size_t i = 0; i < n; ++i) {
    const Vec2& u = shape[i];
    const Vec2& v = shape[i + 1 < n ? i + 1 : 0];
    twice += u.x * v.y - v.x * u.y;
  }
  return twice;
}

using Corners = std::array<Vec2, 3>;

inline bool complete(const IndexTriple& t) {
  return t[0] != kNoIndex && t[1] != kNoIndex && t[2] != kNoIndex;
}

inline double twice_area(const Vec2& a, const Vec2& b, const Vec2& c) {
  return (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
}

inline double perimeter_of(const Corners& c) {
  return std::hypot(c[1].x - c[0].x, c[1].y - c[0].y) + std::hypot(c[2].x - c[1].x, c[2].y - c[1].y) +
         std::hypot(c[0].x - c[2].x, c[0].y - c[2].y);
}

inline Box box_of_corners(const Corners& c) {
  Box box;
  for (const Vec2& v : c) box.add(v);
  return box;
}

// Whether a gap lies between two boxes along an axis.
inline bool boxes_apart(const Box& a, const Box& b) {
  return a.max_x < b.min_x || b.max_x < a.min_x || a.max_y < b.min_y || b.max_y < a.min_y;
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

bool path_contains(const Polyline& ring, const Vec2& p, double radius);
GEOSGeometry* boundary_polygon(GeosScope& geos, const SurfaceBoundary& boundary);
std::vector<const GEOSGeometry*> parts_of(GeosScope& geos, const GEOSGeometry* g);
Polyline convex_ring_of(GeosScope& geos, const GEOSGeometry* g);
size_t clip_step(const Vec2* shape, size_t n, const Vec2& from, const Vec2& to, double* sides, Vec2* next);
Clipped clipped_part(const Polyline& convex, const Vec2& a, const Vec2& b, const Vec2& c);
Box boundary_box(const SurfaceBoundary& boundary);
int orientation(const Vec2& a, const Vec2& b, const Vec2& c);
TriangleCoords coords_of(const TinTriangle& t);
bool holds_closed(const Corners& c, const Vec2& p);
bool holds_off_corner(const Corners& c, const Vec2& p);
bool interiors_overlap(const Corners& p, const Corners& q);
double shared_area(const Corners& p, const Corners& q);
void split_by_line(const Vec2* shape, size_t n, const Vec2& p, const Vec2& q, Pieces& right, std::vector<Vec2>& left);
double uncovered_area(const Corners& t, const std::vector<Corners>& cover);

}  // namespace overlap_detail
}  // namespace karvel
