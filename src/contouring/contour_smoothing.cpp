/*
 * Chaikin corner cutting of contour polylines, and the reading of its pass count from display
 * settings. Each pass replaces every segment by its quarter and three-quarter points. Rings are
 * cut cyclically, and open lines keep their two ends.
 */
#include "contouring/contour_smoothing.h"

#include <algorithm>
#include <cmath>

namespace karvel {
namespace {

constexpr double kClosedRingGap = 1e-7;
constexpr double kCutNear = 0.75;  // Q = 0.75 p0 + 0.25 p1, R = 0.25 p0 + 0.75 p1
constexpr double kCutFar = 0.25;

void cut(const Vec2& p0, const Vec2& p1, Polyline& out) {
  out.push_back({kCutNear * p0.x + kCutFar * p1.x, kCutNear * p0.y + kCutFar * p1.y});
  out.push_back({kCutFar * p0.x + kCutNear * p1.x, kCutFar * p0.y + kCutNear * p1.y});
}

}  // namespace

ContourDisplaySettings _default_contour_display_settings() {
  return {{kChaikinIterationsKey, kDefaultChaikinIterations}};
}

int _contour_chaikin_iterations(const ContourDisplaySettings* settings) {
  int value = kDefaultChaikinIterations;
  if (settings) {
    auto it = settings->find(kChaikinIterationsKey);
    if (it != settings->end()) value = it->second;
  }
  // A stored value out of range is clamped: 9 becomes 6, and 0 becomes 1.
  return std::clamp(value, kMinChaikinIterations, kMaxChaikinIterations);
}

Polyline _smooth_contour_polyline(const Polyline& polyline, int iterations) {
  if (polyline.size() < 3) return polyline;
  const Vec2 first = polyline.front(), last = polyline.back();
  // Ends closer than 1e-7 make a ring; its duplicate last point is dropped so that the closing
  // segment is cut only once.
  const bool closed = std::hypot(first.x - last.x, first.y - last.y) < kClosedRingGap;
  Polyline pts(polyline.begin(), closed ? polyline.end() - 1 : polyline.end());
  const int passes = std::max(1, iterations);
  Polyline next;
  for (int pass = 0; pass < passes; ++pass) {
    next.clear();
    // Each pass doubles the point count. An open line of n points gives 1 + 2(n-1) + 1 = 2n, and a
    // ring of n points gives 2n.
    next.reserve(2 * pts.size() + 2);
    if (closed) {
      for (std::size_t i = 0; i < pts.size(); ++i) cut(pts[i], pts[(i + 1) % pts.size()], next);
    } else {
      next.push_back(pts.front());
      for (std::size_t i = 0; i + 1 < pts.size(); ++i) cut(pts[i], pts[i + 1], next);
      next.push_back(pts.back());
    }
    pts.swap(next);
  }
  // The cut points of a ring do not repeat its first point at the end, so the first point is
  // appended to close the ring again.
  if (closed && (std::fabs(pts.front().x - pts.back().x) > kClosedRingGap ||
                 std::fabs(pts.front().y - pts.back().y) > kClosedRingGap))
    pts.push_back(pts.front());
  return pts;
}

}  // namespace karvel
