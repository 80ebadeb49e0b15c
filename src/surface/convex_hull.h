#pragma once
// The automatic surface boundary: the convex hull of the survey points.
#include <vector>

#include "core/point.h"

namespace karvel {

// Monotone chain over the distinct positions (the first point of each
// position in list order), keeping points that lie on a hull side. Counter-
// clockwise (east right, north up) from the point of smallest east, then
// smallest north. Fewer than three distinct positions give an empty list.
std::vector<Point*> compute_convex_hull_points(const std::vector<Point*>& points);

}  // namespace karvel
