#pragma once
// Whether a position lies inside an area outline, by the even-odd rule the
// area tools share: a ray runs east from the position; an edge counts when
// exactly one of its ends lies strictly north of the position, and flips the
// answer when the position lies west of the edge's crossing. The closing edge
// (last vertex back to the first) counts like any other.
#include <cstddef>
#include <vector>

#include "core/records.h"

namespace karvel {

// Whether the edge a-b flips the answer for p. The crossing's divisor is
// nudged by 1e-12 so that the test never divides by zero; the edges that
// reach it span p's north, so the nudge moves the crossing by a rounding at
// most.
inline bool edge_flips(Vec2 a, Vec2 b, Vec2 p) {
  if ((a.y > p.y) == (b.y > p.y)) return false;
  const double crossing = (b.x - a.x) * (p.y - a.y) / (b.y - a.y + 1e-12) + a.x;
  return p.x < crossing;
}

// One position against one outline: linear in the outline's vertices.
bool outline_contains(const std::vector<Vec2>& outline, Vec2 p);

// One outline prepared for many positions: its edges sorted into bands of
// north, so that a position looks only at the edges of its own band. The
// answers are those of `outline_contains`: an edge outside the band cannot
// span the position's north, so it could not flip the answer.
class OutlineParity {
 public:
  explicit OutlineParity(std::vector<Vec2> outline);
  bool contains(Vec2 p) const;

 private:
  std::vector<Vec2> outline_;
  double min_y_ = 0.0;
  double band_height_ = 1.0;
  std::size_t bands_ = 0;
  std::vector<std::size_t> start_;  // band b holds edges_[start_[b], start_[b + 1])
  std::vector<std::size_t> edges_;  // edge i runs from vertex i to vertex i + 1 (the last to 0)
};

}  // namespace karvel
