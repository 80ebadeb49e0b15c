/*
 * Finds arcs and draws them as points. compute_arc_geometry finds the circle through three points
 * and the signed sweep that starts at the first point and passes the second on its way to the
 * third. arc_geometry_from_data reads a stored arc: it uses its "points" list when those points
 * form a circle, and otherwise its center, radius and angles. build_arc_points turns a sweep into
 * a polyline. Angles are in degrees, measured from east towards north.
 */
#include "geometry/arc_geometry.h"

#include <algorithm>
#include <cmath>

namespace karvel {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kDeg = kPi / 180.0;

// A stored sweep of many turns would otherwise ask for millions of positions;
// four whole turns at 5 degrees are more than any arc the tools make.
constexpr long kMaxArcSteps = 4 * 72;

bool finite(double v) {
  return std::isfinite(v);
}

// Text and flags are not read as numbers. Infinite values give nothing, as any other non-number
// does.
std::optional<double> number(const Json& v) {
  if (!v.is_number()) return std::nullopt;
  const double d = v.get<double>();
  if (!finite(d)) return std::nullopt;
  return d;
}

// The first two numbers of an entry: (east, north).
std::optional<Vec2> leading_pair(const Json& v) {
  if (!v.is_array() || v.size() < 2) return std::nullopt;
  const auto x = number(v[0]);
  const auto y = number(v[1]);
  if (!x || !y) return std::nullopt;
  return Vec2{*x, *y};
}

// The counter-clockwise turn from s to e, 0 <= turn < 360.
double ccw(double s, double e) {
  // Example: s = 350 and e = 10 give d = -340, which becomes a turn of 20.
  const double d = e - s;
  return d < 0.0 ? d + 360.0 : d;
}

}  // namespace

double normalize_angle_deg(double angle) {
  double r = std::fmod(angle, 360.0);
  if (r < 0.0) r += 360.0;
  if (r >= 360.0) r -= 360.0;  // a tiny negative remainder rounds up to 360
  return r;
}

std::optional<ArcGeometry> compute_arc_geometry(Vec2 p1, Vec2 p2, Vec2 p3) {
  const double x1 = p1.x, y1 = p1.y, x2 = p2.x, y2 = p2.y, x3 = p3.x, y3 = p3.y;
  const double det = (x1 - x2) * (y2 - y3) - (x2 - x3) * (y1 - y2);
  // A zero determinant means the three points lie on one line or two of them coincide, so no
  // circle passes through them.
  if (!finite(det) || std::abs(det) < 1e-9) return std::nullopt;
  const double d = 2.0 * det;
  const double s1 = x1 * x1 + y1 * y1, s2 = x2 * x2 + y2 * y2, s3 = x3 * x3 + y3 * y3;
  // This is the circumcentre. Example: (1,0), (0,1), (-1,0) give det = 2, d = 4, and centre (0,0)
  // with radius 1.
  const double cx = (s1 * (y2 - y3) + s2 * (y3 - y1) + s3 * (y1 - y2)) / d;
  const double cy = (s1 * (x3 - x2) + s2 * (x1 - x3) + s3 * (x2 - x1)) / d;
  const double radius = std::hypot(x1 - cx, y1 - cy);
  if (!finite(cx) || !finite(cy) || !finite(radius) || radius <= 0.0) return std::nullopt;
  const double a1 = normalize_angle_deg(std::atan2(y1 - cy, x1 - cx) / kDeg);
  const double a2 = normalize_angle_deg(std::atan2(y2 - cy, x2 - cx) / kDeg);
  const double a3 = normalize_angle_deg(std::atan2(y3 - cy, x3 - cx) / kDeg);
  const double start = a1;
  // When the second point lies on the counter-clockwise turn from the first to the third, end is
  // greater than start. Otherwise the sweep runs clockwise and end is less than start. Example:
  // angles 0, 90, 180 give end 180; angles 180, 90, 0 give end 0.
  const double end = ccw(a1, a2) <= ccw(a1, a3) + 1e-6 ? a1 + ccw(a1, a3) : a1 - ccw(a3, a1);
  if (std::abs(end - start) < 1e-6) return std::nullopt;
  return ArcGeometry{cx, cy, radius, start, end};
}

std::optional<ArcGeometry> arc_geometry_from_data(const Json& data) {
  if (!data.is_object()) return std::nullopt;
  const auto points = data.find("points");
  if (points != data.end() && points->is_array() && points->size() >= 3) {
    const auto a = leading_pair((*points)[0]);
    const auto b = leading_pair((*points)[1]);
    const auto c = leading_pair((*points)[2]);
    if (a && b && c)
      if (auto g = compute_arc_geometry(*a, *b, *c)) return g;
  }
  const auto center = data.find("center");
  // A null center or an empty list counts as no center.
  if (center == data.end() || center->is_null() || (center->is_array() && center->empty())) return std::nullopt;
  if (!data.contains("radius") || !data.contains("start_angle") || !data.contains("end_angle")) return std::nullopt;
  const auto c = leading_pair(*center);
  const auto r = number(data["radius"]);
  const auto s = number(data["start_angle"]);
  const auto e = number(data["end_angle"]);
  if (!c || !r || !s || !e) return std::nullopt;
  // Stored angles and the radius are kept exactly as stored, without normalising.
  return ArcGeometry{c->x, c->y, *r, *s, *e};
}

std::vector<Vec2> build_arc_points(double cx, double cy, double radius, double start_deg, double end_deg) {
  const double sweep = end_deg - start_deg;
  if (!finite(cx) || !finite(cy) || !finite(radius) || !finite(start_deg) || !finite(sweep)) return {};
  // One step is taken per 5 degrees, with at least 8 steps. Examples: a sweep of 90 gives 18
  // steps; a sweep of 10 gives 8; a sweep of 3600 is capped at 288.
  const double wanted = std::min(std::abs(sweep) / 5.0, static_cast<double>(kMaxArcSteps));
  const long steps = std::max(8L, static_cast<long>(wanted));
  std::vector<Vec2> out;
  out.reserve(static_cast<std::size_t>(steps) + 1);
  for (long i = 0; i <= steps; ++i) {
    // At the last step, i/steps is exactly 1, so the last point lies at end_deg.
    const double a = (start_deg + sweep * (static_cast<double>(i) / static_cast<double>(steps))) * kDeg;
    out.push_back({cx + radius * std::cos(a), cy + radius * std::sin(a)});
  }
  return out;
}

}  // namespace karvel
