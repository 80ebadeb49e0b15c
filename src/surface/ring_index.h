#pragma once
// A closed ring (a surface boundary's outline) prepared for many queries: the
// point-in-ring test and the search for ring sides near a box both look only
// at the sides registered in the horizontal bands the query touches, so that
// testing every survey point against a ring of thousands of vertices costs
// far less than points x ring vertices.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "core/records.h"
#include "geometry/segment_distance.h"

namespace karvel {

class RingIndex {
 public:
  // `ring` is the outline without the first point repeated; `radius` is how
  // near the outline a point may lie and still count as inside.
  RingIndex(Polyline ring, double radius);

  // Inside by the even-odd rule, or within `radius` of the outline.
  bool contains(Vec2 p) const;

  // The box that holds every point the ring contains.
  double east_low() const { return min_x_ - radius_; }
  double east_high() const { return max_x_ + radius_; }
  double north_low() const { return min_y_ - radius_; }
  double north_high() const { return max_y_ + radius_; }

  std::size_t side_count() const { return ring_.size(); }
  // How many band entries the index holds: a few per side whatever the shape.
  std::size_t entry_count() const { return rows_.sides.size() + columns_.sides.size(); }
  Vec2 side_start(std::size_t i) const { return ring_[i]; }
  Vec2 side_end(std::size_t i) const { return ring_[i + 1 == ring_.size() ? 0 : i + 1]; }

  // Calls `visit(i)` once for every side whose bounding box, grown by
  // `margin`, meets the box [lo, hi].
  template <typename Visit>
  void for_sides_near(Vec2 lo, Vec2 hi, double margin, Visit visit) const {
    if (ring_.empty() || hi.y + margin < min_y_ - radius_ || lo.y - margin > max_y_ + radius_) return;
    ++stamp_;
    const std::size_t first = rows_.of(lo.y - margin);
    const std::size_t last = rows_.of(hi.y + margin);
    for (std::size_t b = first; b <= last; ++b) {
      for (std::uint32_t k = rows_.start[b]; k < rows_.start[b + 1]; ++k) {
        const std::uint32_t i = rows_.sides[k];
        if (seen_[i] == stamp_) continue;
        seen_[i] = stamp_;
        const Vec2 a = side_start(i);
        const Vec2 c = side_end(i);
        if (std::max(a.x, c.x) + margin < lo.x || std::min(a.x, c.x) - margin > hi.x) continue;
        if (std::max(a.y, c.y) + margin < lo.y || std::min(a.y, c.y) - margin > hi.y) continue;
        visit(static_cast<std::size_t>(i));
      }
    }
  }

 private:
  // The sides by the bands of one axis (rows of north, columns of east)
  // that their extent, grown by the radius, touches.
  struct Bands {
    double origin = 0.0, width = 1.0;
    std::size_t count = 1;
    std::vector<std::uint32_t> start;  // band b holds sides[start[b], start[b+1])
    std::vector<std::uint32_t> sides;
    std::size_t of(double v) const;
    std::size_t size_at(double v) const {
      const std::size_t b = of(v);
      return start[b + 1] - start[b];
    }
  };
  template <typename Axis>
  Bands make_bands(double low, double high, Axis axis) const;

  Polyline ring_;
  double radius_;
  // Whether p is a corner whose side to the next corner has finite
  // differences. Such a corner lies at distance 0 from that side, so a point
  // on one is inside without a look at its bands: an imported line's own
  // positions are found at once however crowded their bands are. The
  // corners are sorted on the first call, so that a ring whose points never
  // meet two crowded bands pays nothing (and, like the side search's marks,
  // they make the index one for a single thread at a time).
  bool on_corner(Vec2 p) const;
  mutable std::vector<Vec2> corners_;  // by east, then north
  mutable bool corners_made_ = false;
  double min_x_ = 0.0, max_x_ = 0.0, min_y_ = 0.0, max_y_ = 0.0;
  // A point is tested by a ray along the rows or along the columns,
  // whichever band holds fewer sides: a horizontal line through a row of
  // teeth meets every tooth, a vertical one a few.
  Bands rows_, columns_;
  mutable std::vector<std::uint64_t> seen_;
  mutable std::uint64_t stamp_ = 0;
};

// o(a, b, c): twice the signed area of the triangle a, b, c.
inline double orientation(Vec2 a, Vec2 b, Vec2 c) {
  return (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
}

// Whether segments p-q and e0-e1 cross or touch, orientations within +-1e-9
// counting as zero.
bool segments_cross(Vec2 p, Vec2 q, Vec2 e0, Vec2 e1);

}  // namespace karvel
