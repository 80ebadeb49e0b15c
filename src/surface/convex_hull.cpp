/*
 * Builds the convex hull of survey points with the monotone chain. Points with a non-finite
 * coordinate are dropped first, and for each repeated position only the first point in list order
 * is kept. The rest are sorted by east, then north, and two chains are built over them: a lower
 * one forward and an upper one backward. The two chains are then joined without repeating a
 * position.
 */
#include "surface/convex_hull.h"

#include <algorithm>
#include <cmath>

#include "surface/position_map.h"

namespace karvel {

namespace {

// Positive when o, a, b turn counterclockwise, negative for clockwise, zero when they are
// collinear.
double cross(const Point* o, const Point* a, const Point* b) {
  return (a->east - o->east) * (b->north - o->north) - (a->north - o->north) * (b->east - o->east);
}

// Only strictly clockwise turns are removed, so collinear points stay.
template <typename It>
std::vector<Point*> chain(It first, It last) {
  std::vector<Point*> out;
  for (It it = first; it != last; ++it) {
    while (out.size() >= 2 && cross(out[out.size() - 2], out.back(), *it) < 0.0) out.pop_back();
    out.push_back(*it);
  }
  return out;
}

}  // namespace

std::vector<Point*> compute_convex_hull_points(const std::vector<Point*>& points) {
  std::vector<Point*> distinct;
  PositionMap seen(points.size());
  for (Point* p : points) {
    if (!std::isfinite(p->east) || !std::isfinite(p->north)) continue;  // no place on any hull
    const int next = static_cast<int>(distinct.size());
    // find_or_insert returns the stored index for a position already seen, so only a new position
    // equals next.
    if (seen.find_or_insert({p->east, p->north}, next) == next) distinct.push_back(p);
  }
  std::stable_sort(distinct.begin(), distinct.end(), [](const Point* a, const Point* b) {
    return a->east != b->east ? a->east < b->east : a->north < b->north;
  });
  if (distinct.size() < 3) return {};

  std::vector<Point*> lower = chain(distinct.begin(), distinct.end());
  std::vector<Point*> upper = chain(distinct.rbegin(), distinct.rend());
  // Each chain ends at the point where the other starts, so dropping each chain's last point keeps
  // every corner once.
  lower.pop_back();
  upper.pop_back();
  std::vector<Point*> hull;
  // With collinear points kept, both chains can pass through the same points. For example, A, B, C
  // on one line give lower A, B and upper C, B, and B is kept once.
  PositionMap met(lower.size() + upper.size());
  for (const std::vector<Point*>* part : {&lower, &upper}) {
    for (Point* p : *part) {
      const int next = static_cast<int>(hull.size());
      if (met.find_or_insert({p->east, p->north}, next) == next) hull.push_back(p);
    }
  }
  return hull;
}

}  // namespace karvel
