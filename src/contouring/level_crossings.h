#pragma once
// Where a contour level crosses one TIN triangle: the crossing of an edge
// and the segment (or the on-level edges) of a triangle. The full generator
// and the local contour patch both take their pieces from here, so a patched
// piece lies where a full generation puts it.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <tuple>
#include <unordered_set>

#include "core/records.h"
#include "core/seeded_hash.h"

namespace karvel {

// An edge whose ends differ in height by less than this is crossed at its middle.
constexpr double kFlatEdgeHeight = 1e-12;
// Crossing points closer than this (per axis) are one point.
constexpr double kDistinctCrossing = 1e-7;

// Where the level crosses edge p -> q (ends on opposite sides).
inline Vec2 edge_crossing(const Vec2& p, const Vec2& q, double hp, double hq, double level) {
  const double dh = hq - hp;
  double t = std::fabs(dh) < kFlatEdgeHeight ? 0.5 : (level - hp) / dh;
  t = std::clamp(t, 0.0, 1.0);
  return {p.x + t * (q.x - p.x), p.y + t * (q.y - p.y)};
}

// The same crossing worked out from the edge's ends in one fixed order (by
// east, then north), so that the two triangles of an edge get the same
// point to the bit.
inline Vec2 canonical_edge_crossing(const Vec2& p, const Vec2& q, double hp, double hq, double level) {
  const bool swap = q.x < p.x || (q.x == p.x && q.y < p.y);
  return swap ? edge_crossing(q, p, hq, hp, level) : edge_crossing(p, q, hp, hq, level);
}

// The side of each corner's height against the level: 1 above, -1 below,
// 0 within eps of it.
inline void level_sides(const double (&h)[3], double level, double eps, int (&sg)[3]) {
  for (int k = 0; k < 3; ++k) {
    const double s = h[k] - level;
    sg[k] = s > eps ? 1 : (s < -eps ? -1 : 0);
  }
}

// The common case, no corner on the level: the segment between the two
// crossed edges in edge order (a, b), (b, c), (c, a); false when the level
// misses the triangle or the two crossings coincide.
template <typename Crossing>
inline bool plain_level_segment(const Vec2 (&p)[3], const double (&h)[3], const int (&sg)[3], double level,
                                Crossing&& crossing, Vec2& s0, Vec2& s1) {
  Vec2 x[2];
  int n = 0;
  if (sg[0] != sg[1]) x[n++] = crossing(p[0], p[1], h[0], h[1], level);
  if (sg[1] != sg[2]) x[n++] = crossing(p[1], p[2], h[1], h[2], level);
  if (sg[2] != sg[0]) x[n++] = crossing(p[2], p[0], h[2], h[0], level);
  if (n != 2 || !(std::fabs(x[1].x - x[0].x) > kDistinctCrossing || std::fabs(x[1].y - x[0].y) > kDistinctCrossing))
    return false;
  s0 = x[0];
  s1 = x[1];
  return true;
}

// A triangle with a corner on the level: `vertex(p)` for each such corner,
// `segment(a, b)` for each piece: the three edges of a triangle lying on
// the level, an edge whose two ends are on it, or the piece from an
// on-level corner (or between two points) across the triangle.
template <typename Crossing, typename Segment, typename Vertex>
inline void on_level_segments(const Vec2 (&p)[3], const double (&h)[3], const int (&sg)[3], double level,
                              Crossing&& crossing, Segment&& segment, Vertex&& vertex) {
  for (int k = 0; k < 3; ++k) {
    if (sg[k] == 0) vertex(p[k]);
  }
  if (sg[0] == 0 && sg[1] == 0 && sg[2] == 0) {
    segment(p[0], p[1]);
    segment(p[1], p[2]);
    segment(p[2], p[0]);
    return;
  }
  Vec2 vpts[3], cpts[3];
  int nv = 0, nc = 0;
  static constexpr int kEdges[3][2] = {{0, 1}, {1, 2}, {2, 0}};
  for (const auto& e : kEdges) {
    const int i = e[0], j = e[1];
    if (sg[i] == 0 && sg[j] == 0) {
      segment(p[i], p[j]);
    } else if (sg[i] == 0 || sg[j] == 0) {
      vpts[nv++] = sg[i] == 0 ? p[i] : p[j];
    } else if (sg[i] != sg[j]) {
      cpts[nc++] = crossing(p[i], p[j], h[i], h[j], level);
    }
  }
  Vec2 distinct[6];
  int nd = 0;
  auto take = [&](const Vec2& q) {
    for (int k = 0; k < nd; ++k) {
      if (!(std::fabs(q.x - distinct[k].x) > kDistinctCrossing || std::fabs(q.y - distinct[k].y) > kDistinctCrossing))
        return;
    }
    distinct[nd++] = q;
  };
  for (int k = 0; k < nv; ++k) take(vpts[k]);
  for (int k = 0; k < nc; ++k) take(cpts[k]);
  if (nd == 2) {
    segment(distinct[0], distinct[1]);
  } else if (nv >= 1 && nc == 1) {
    segment(vpts[0], cpts[0]);
  }
}

// Whether a triangle has no area: its width across its longest side is at
// most `width`. Such a triangle stands on a line (two of its corners may
// share a position), and its level piece lies along that line.
inline bool no_area(const Vec2& a, const Vec2& b, const Vec2& c, double width) {
  const double area2 = std::fabs((b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x));
  // No side is longer than |dx| + |dy|: twice that bound, past any
  // rounding, settles almost every triangle without the square roots.
  const double bound =
      std::max({std::fabs(b.x - a.x) + std::fabs(b.y - a.y), std::fabs(c.x - b.x) + std::fabs(c.y - b.y),
                std::fabs(a.x - c.x) + std::fabs(a.y - c.y)});
  if (area2 > 2.0 * width * bound) return false;
  const double longest =
      std::max({std::hypot(b.x - a.x, b.y - a.y), std::hypot(c.x - b.x, c.y - b.y), std::hypot(a.x - c.x, a.y - c.y)});
  return !(area2 > width * longest);
}
// The width below which the contours take a triangle for one of no area.
constexpr double kNoAreaWidth = 1e-7;

// Bits of a double for hashing; -0.0 and 0.0 give the same bits, as they
// compare equal.
inline std::uint64_t bits_of(double v) {
  v += 0.0;
  std::uint64_t b;
  std::memcpy(&b, &v, sizeof b);
  return b;
}

// The pieces of one level given by triangles of no area, each piece once.
// Two such triangles on one edge (three or more points at one position
// make them) give the same piece along it, to the bit, from the edge's
// crossing worked out in one order; it is drawn once, however the two
// triangles come, so that the full generation and the patch agree.
class NoAreaPieces {
 public:
  // False when the piece a-b (either way round) was given before.
  bool first(const Vec2& a, const Vec2& b) {
    Key k{bits_of(a.x), bits_of(a.y), bits_of(b.x), bits_of(b.y)};
    if (std::tie(k.v[2], k.v[3]) < std::tie(k.v[0], k.v[1])) {
      std::swap(k.v[0], k.v[2]);
      std::swap(k.v[1], k.v[3]);
    }
    return seen_.insert(k).second;
  }

 private:
  struct Key {
    std::uint64_t v[4];
    bool operator==(const Key& o) const { return std::equal(v, v + 4, o.v); }
  };
  struct KeyHash {
    std::size_t operator()(const Key& k) const { return static_cast<std::size_t>(seeded_hash(k.v, sizeof k.v)); }
  };
  std::unordered_set<Key, KeyHash> seen_;
};

}  // namespace karvel
