#pragma once
// Finding a boundary's points again among the survey points. A ring made by
// the tools holds the very objects of `points`; a ring read from a project
// file holds objects of its own, found again by position and, failing that,
// by name.
#include <unordered_map>
#include <vector>

#include "core/point.h"

namespace karvel {

constexpr double kRingScanToleranceM = 1e-6;

// For each ring point, the index in `points` of its point, or -1. Rules, the
// first that finds one wins: the same object (its first place in the list);
// the last point whose east and north rounded to 6 decimals equal the ring
// point's; the first point within 1e-6 m in east and in north; the last point
// of the same non-empty name. Names come last because they are not unique.
// One pass over `points` whatever the ring's size.
std::vector<int> resolve_ring_points(const std::vector<Point*>& points, const std::vector<Point*>& ring);

// The same answers for many rings over one point list: each object's first
// place is indexed once, so a ring of the list's own objects (as the tools
// make them) costs its own length, not a pass over the points; a ring with
// other objects goes through `resolve_ring_points`.
class RingPointFinder {
 public:
  explicit RingPointFinder(const std::vector<Point*>& points) : points_(points) {}
  std::vector<int> resolve(const std::vector<Point*>& ring);

 private:
  const std::vector<Point*>& points_;
  std::unordered_map<const Point*, int> first_place_;  // made on the first ring
};

}  // namespace karvel
