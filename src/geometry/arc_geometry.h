#pragma once
// Arcs through three positions and the point chains that draw, pick and
// write them. Pure functions: no model, no canvas.
#include <optional>
#include <vector>

#include "core/json_text.h"
#include "core/records.h"

namespace karvel {

// The angle reduced to 0 <= angle < 360 (floored remainder).
double normalize_angle_deg(double angle);

// The arc that starts at p1, passes through p2 and ends at p3; none when the
// three are collinear, two coincide or a value is not finite.
std::optional<ArcGeometry> compute_arc_geometry(Vec2 p1, Vec2 p2, Vec2 p3);

// An arc element's geometry: from its three stored `points` when they give
// an arc, else from the stored `center`, `radius`, `start_angle` and
// `end_angle` as they are; none when neither is readable.
std::optional<ArcGeometry> arc_geometry_from_data(const Json& data);

// Positions along the arc from the start angle to the end angle, following
// the sign of the sweep: max(8, |sweep| / 5) steps, one more position than
// steps. Empty when a value is not finite.
std::vector<Vec2> build_arc_points(double cx, double cy, double radius, double start_deg, double end_deg);
inline std::vector<Vec2> build_arc_points(const ArcGeometry& g) {
  return build_arc_points(g.cx, g.cy, g.radius, g.start_angle, g.end_angle);
}

}  // namespace karvel
