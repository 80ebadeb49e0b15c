#pragma once
// The orientation of three plane positions decided exactly (no tolerance and
// no rounding decide a sign), and whether a set of positions spans a
// triangle at all.
#include <vector>

#include "core/records.h"

namespace karvel {

// +1 when c lies left of the line a -> b, -1 when right, 0 when the three lie
// on one line. Exact for all finite coordinates; 0 when any is not finite.
int orientation_sign(Vec2 a, Vec2 b, Vec2 c);

// Whether at least three of the positions have finite coordinates and three
// of those do not lie on one line: exactly when a planar triangulation of
// them exists. One pass over the positions.
bool spans_a_triangle(const std::vector<Vec2>& coords);

}  // namespace karvel
