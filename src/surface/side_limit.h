#pragma once
// The longest side, in plan, that a triangle of the TIN may have. The
// build, the reading of a project, a merge, a GeoJSON import, the overlap
// refill and the DXF faces all measure it here, so that a triangle one of
// them keeps is not dropped by another.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>

#include "core/point.h"

namespace karvel {

// A share of the diagonal of the survey points' box, at least a floor;
// a fixed limit while there are no points at all.
constexpr double kSideShareOfDiagonal = 0.3;
constexpr double kLeastSideLimitM = 50.0;
constexpr double kSideLimitWithoutPointsM = 500.0;

// The east and north box of survey points, kept up to date as points come,
// so that a limit asked after each new point needs no rescan. A point at no
// finite position counts as a point but does not widen the box.
class PointExtent {
 public:
  void add(double east, double north) {
    ++points_;
    if (!std::isfinite(east) || !std::isfinite(north)) return;
    min_e_ = std::min(min_e_, east);
    max_e_ = std::max(max_e_, east);
    min_n_ = std::min(min_n_, north);
    max_n_ = std::max(max_n_, north);
    any_ = true;
  }
  void add(const Point& p) { add(p.east, p.north); }
  std::size_t points() const { return points_; }
  // `share` of the box's diagonal (0 without a finite point), reached
  // through quarters of the spans so that points near the ends of the
  // double range give a finite answer where the diagonal itself would
  // overflow. Scaling by four is exact, so every other box gets the value
  // share x diagonal gives.
  double share_of_diagonal(double share) const {
    if (!any_) return 0.0;
    return 4.0 * share * std::hypot(max_e_ / 4 - min_e_ / 4, max_n_ / 4 - min_n_ / 4);
  }

 private:
  std::size_t points_ = 0;
  bool any_ = false;
  double min_e_ = std::numeric_limits<double>::infinity();
  double max_e_ = -std::numeric_limits<double>::infinity();
  double min_n_ = std::numeric_limits<double>::infinity();
  double max_n_ = -std::numeric_limits<double>::infinity();
};

// The length in plan of a side with these spans: the square root of the
// squares' sum, the fast way, where that sum does not overflow.
inline double plan_length(double dx, double dy) {
  const double squares = dx * dx + dy * dy;
  return std::isfinite(squares) ? std::sqrt(squares) : std::hypot(dx, dy);
}

// The side limit for the points of `extent`: a triangle with a side in
// plan longer than this is dropped.
inline double tin_side_limit(const PointExtent& extent) {
  if (extent.points() == 0) return kSideLimitWithoutPointsM;
  return std::max(kLeastSideLimitM, extent.share_of_diagonal(kSideShareOfDiagonal));
}

}  // namespace karvel
