#pragma once
// Plane helpers the overlap repair's stages share: boxes, a grid of boxes
// for finding what lies near, and exact tests on triangles given by their
// corners.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

#include "core/records.h"
#include "surface/exact_orientation.h"

namespace karvel::overlap {

constexpr std::size_t kNone = std::numeric_limits<std::size_t>::max();

using Triple = std::array<std::size_t, 3>;
using Corners = std::array<Vec2, 3>;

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
    if (b.empty()) return;
    add({b.min_x, b.min_y});
    add({b.max_x, b.max_y});
  }
  bool empty() const { return !(min_x <= max_x && min_y <= max_y); }
  bool contains(const Vec2& v, double margin = 0.0) const {
    return v.x >= min_x - margin && v.x <= max_x + margin && v.y >= min_y - margin && v.y <= max_y + margin;
  }
  bool meets(const Box& o, double margin = 0.0) const {
    return o.min_x <= max_x + margin && o.max_x >= min_x - margin && o.min_y <= max_y + margin &&
           o.max_y >= min_y - margin;
  }
};

inline Box box_of(const Corners& c) {
  Box b;
  for (const Vec2& v : c) b.add(v);
  return b;
}

inline bool finite(const Vec2& v) {
  return std::isfinite(v.x) && std::isfinite(v.y);
}

// Items by the cells of a uniform grid their boxes cover, to find those
// near a box without reading them all. The grid has about as many cells as
// items; an item whose box covers many cells is listed apart and offered
// to every question. Not for several threads at once (questions mark the
// items they offered).
class BoxGrid {
 public:
  BoxGrid() = default;
  explicit BoxGrid(const std::vector<Box>& boxes);
  // Calls `visit(item)` once for each item whose box may meet `box` grown by
  // `margin` (a superset: the caller tests).
  template <typename Visit>
  void visit(const Box& box, double margin, const Visit& visit) const {
    if (items_ == 0 || box.empty()) return;
    ++stamp_;
    if (stamp_ == 0) {
      std::fill(seen_.begin(), seen_.end(), 0);
      stamp_ = 1;
    }
    const std::size_t x0 = cell(box.min_x - margin, origin_.x, nx_), x1 = cell(box.max_x + margin, origin_.x, nx_);
    const std::size_t y0 = cell(box.min_y - margin, origin_.y, ny_), y1 = cell(box.max_y + margin, origin_.y, ny_);
    for (std::size_t y = y0; y <= y1; ++y)
      for (std::size_t x = x0; x <= x1; ++x) {
        const std::size_t c = y * nx_ + x;
        for (std::size_t k = first_[c]; k < first_[c + 1]; ++k) offer(list_[k], visit);
      }
    for (std::size_t item : wide_) offer(item, visit);
  }

 private:
  template <typename Visit>
  void offer(std::size_t item, const Visit& visit) const {
    if (seen_[item] == stamp_) return;
    seen_[item] = stamp_;
    visit(item);
  }
  std::size_t cell(double v, double origin, std::size_t count) const {
    const double f = std::floor((v - origin) / size_);
    if (!(f > 0.0)) return 0;
    if (f >= static_cast<double>(count - 1)) return count - 1;
    return static_cast<std::size_t>(f);
  }

  std::size_t items_ = 0, nx_ = 1, ny_ = 1;
  Vec2 origin_{};
  double size_ = 1.0;
  std::vector<std::size_t> first_, list_, wide_;
  mutable std::vector<std::uint32_t> seen_;
  mutable std::uint32_t stamp_ = 0;
};

// +1 when the corners turn counter-clockwise, -1 clockwise, 0 flat: exact.
inline int turn_of(const Corners& c) {
  return orientation_sign(c[0], c[1], c[2]);
}

// The corners counter-clockwise (a flat triangle as it is).
inline Corners counter_clockwise(const Corners& c) {
  return turn_of(c) < 0 ? Corners{c[0], c[2], c[1]} : c;
}

// Whether p lies in the closed counter-clockwise triangle.
inline bool holds_closed(const Corners& c, const Vec2& p) {
  return orientation_sign(c[0], c[1], p) >= 0 && orientation_sign(c[1], c[2], p) >= 0 &&
         orientation_sign(c[2], c[0], p) >= 0;
}

// Whether p lies strictly inside the counter-clockwise triangle.
inline bool holds_strictly(const Corners& c, const Vec2& p) {
  return orientation_sign(c[0], c[1], p) > 0 && orientation_sign(c[1], c[2], p) > 0 &&
         orientation_sign(c[2], c[0], p) > 0;
}

// Whether p lies in the closed triangle without being one of its corners:
// a survey point there would have to be a corner instead.
inline bool holds_off_corner(const Corners& c, const Vec2& p) {
  return holds_closed(c, p) && p != c[0] && p != c[1] && p != c[2];
}

// Whether the two segments cross at one point inside both.
inline bool cross_properly(const Vec2& a, const Vec2& b, const Vec2& c, const Vec2& d) {
  const int o1 = orientation_sign(a, b, c), o2 = orientation_sign(a, b, d);
  if (o1 * o2 >= 0) return false;
  const int o3 = orientation_sign(c, d, a), o4 = orientation_sign(c, d, b);
  return o3 * o4 < 0;
}

// Whether p lies on the closed segment ab.
inline bool on_segment(const Vec2& a, const Vec2& b, const Vec2& p) {
  return orientation_sign(a, b, p) == 0 && p.x >= std::min(a.x, b.x) && p.x <= std::max(a.x, b.x) &&
         p.y >= std::min(a.y, b.y) && p.y <= std::max(a.y, b.y);
}

// Whether the interiors of two triangles share area: exactly, no side of
// either has the other wholly on its outer side (a flat one has none).
bool interiors_overlap(const Corners& p, const Corners& q);

// A convex polygon, counter-clockwise.
using Convex = std::vector<Vec2>;

// The part of `poly` on the left of the line a -> b (or on it).
Convex clipped(const Convex& poly, const Vec2& a, const Vec2& b);

// The area of a polygon.
double area_of(const Convex& poly);

}  // namespace karvel::overlap
