/*
 * Implements the coordinate-geometry constructions and the new point they produce. Each
 * construction checks its input, builds the position from the unit direction of p1 -> p2 and,
 * where needed, one of its normals, and passes the result through `finite`. `construct_cogo_point`
 * checks the pick count and rejects null picks, then dispatches on the kind and pairs the position
 * with a fallback height. `make_new_point` takes the TIN height when the model has triangles,
 * otherwise that fallback, and stores a newly named point.
 */
#include "cad_tools/cogo.h"

#include <cmath>

namespace karvel {

namespace {

constexpr double kParallelLimit = 1e-10;
constexpr double kPi = 3.14159265358979323846;

std::optional<PlanPosition> finite(double east, double north) {
  if (!std::isfinite(east) || !std::isfinite(north)) return std::nullopt;
  return PlanPosition{east, north};
}

bool positive(double d) {
  return std::isfinite(d) && d > 0.0;
}

// The unit direction p1 -> p2 and the length, or nothing for a zero length.
struct Base {
  double ue, un, length;
};
std::optional<Base> base_line(const Point& p1, const Point& p2) {
  const double de = p2.east - p1.east, dn = p2.north - p1.north;
  const double length = std::sqrt(de * de + dn * dn);
  // The negated comparison also rejects a NaN length; coincident picks give length 0 and so
  // nothing, which keeps the divisions below away from zero.
  if (!(length > 0.0) || !std::isfinite(length)) return std::nullopt;
  return Base{de / length, dn / length, length};
}

double plan_distance(const Point& p, PlanPosition at) {
  return std::hypot(p.east - at.east, p.north - at.north);
}

}  // namespace

CursorSide cursor_side(QPointF first, QPointF second, QPointF cursor) {
  const double c =
      (second.x() - first.x()) * (cursor.y() - first.y()) - (second.y() - first.y()) * (cursor.x() - first.x());
  // The sign of the cross product decides the side. With first (0,0), second (10,0) and cursor
  // (5,5), which is below the line on a y-down screen, c = 10·5 − 0 = 50 > 0, so right. A zero
  // value (on the line) falls to left.
  return c > 0.0 ? CursorSide::right : CursorSide::left;
}

std::optional<PlanPosition> fourth_corner(const Point& p1, const Point& p2, const Point& p3) {
  // With p1 (0,0), p2 (10,0) and p3 (10,5), the result is (0,5).
  return finite(p1.east + (p3.east - p2.east), p1.north + (p3.north - p2.north));
}

std::optional<PlanPosition> perpendicular_point(const Point& p1, const Point& p2, double distance, CursorSide side) {
  const std::optional<Base> u = base_line(p1, p2);
  if (!u || !positive(distance)) return std::nullopt;
  // The right-hand normal of (ue, un) is (un, -ue), the left-hand one (-un, ue).
  const double ne = side == CursorSide::right ? u->un : -u->un;
  const double nn = side == CursorSide::right ? -u->ue : u->ue;
  // With p1 (0,0), p2 (10,0), distance 3 and side right: u = (1,0), the normal is (0,−1), and the
  // result is (10,−3).
  return finite(p2.east + distance * ne, p2.north + distance * nn);
}

std::optional<PlanPosition> polar_point(const Point& p1, const Point& p2, double angle_deg, double distance,
                                        CursorSide side) {
  const std::optional<Base> u = base_line(p1, p2);
  if (!u || !positive(distance) || !std::isfinite(angle_deg)) return std::nullopt;
  // The bearing of p2 -> p1 in degrees. For p1 (0,0), p2 (10,0) it is 0 + 180 = 180; angle 90 on
  // the right gives 270°, the same point as perpendicular_point's right side.
  const double back_sight = std::atan2(u->un, u->ue) * 180.0 / kPi + 180.0;
  const double theta = (side == CursorSide::right ? back_sight + angle_deg : back_sight - angle_deg) * kPi / 180.0;
  return finite(p2.east + distance * std::cos(theta), p2.north + distance * std::sin(theta));
}

std::optional<PlanPosition> prolongation_point(const Point& p1, const Point& p2, double distance) {
  const std::optional<Base> u = base_line(p1, p2);
  if (!u || !positive(distance)) return std::nullopt;
  return finite(p2.east + distance * u->ue, p2.north + distance * u->un);
}

bool circles_meet(const Point& p1, const Point& p2, double d1, double d2) {
  const std::optional<Base> u = base_line(p1, p2);
  if (!u || !positive(d1) || !positive(d2)) return false;
  // The circles meet when |d1 − d2| ≤ length ≤ d1 + d2. With length 10, d1 3 and d2 7 they touch
  // at one point.
  return !(u->length > d1 + d2 || u->length < std::fabs(d1 - d2));
}

std::optional<PlanPosition> circle_intersection(const Point& p1, const Point& p2, double d1, double d2,
                                                CursorSide side) {
  if (!circles_meet(p1, p2, d1, d2)) return std::nullopt;
  // circles_meet has already required a base line, so this optional holds a value.
  const Base u = *base_line(p1, p2);
  // a is the distance from p1 along the base to the chord's foot, and h is half the chord. With
  // length 10, d1 6 and d2 8: a = (36 − 64 + 100)/20 = 3.6 and h = √(36 − 12.96) = 4.8. The max
  // keeps rounding on touching circles from taking a negative root.
  const double a = (d1 * d1 - d2 * d2 + u.length * u.length) / (2.0 * u.length);
  const double h = std::sqrt(std::max(0.0, d1 * d1 - a * a));
  const double me = p1.east + a * u.ue, mn = p1.north + a * u.un;
  // (-un, ue) is the left-hand normal: the left candidate adds it, the right one takes it away.
  const double s = side == CursorSide::right ? -h : h;
  return finite(me - s * u.un, mn + s * u.ue);
}

std::optional<PlanPosition> line_intersection(const Point& p1, const Point& p2, const Point& p3, const Point& p4) {
  const double x1 = p1.east, y1 = p1.north, x2 = p2.east, y2 = p2.north;
  const double x3 = p3.east, y3 = p3.north, x4 = p4.east, y4 = p4.north;
  const double den = (x1 - x2) * (y3 - y4) - (y1 - y2) * (x3 - x4);
  // The negated test also rejects a NaN denominator.
  if (!(std::fabs(den) >= kParallelLimit)) return std::nullopt;
  // t is the parameter along p1 -> p2 and may lie outside 0..1.
  const double t = ((x1 - x3) * (y3 - y4) - (y1 - y3) * (x3 - x4)) / den;
  return finite(x1 + t * (x2 - x1), y1 + t * (y2 - y1));
}

std::size_t cogo_pick_count(CogoKind kind) {
  switch (kind) {
    case CogoKind::fourth_point:
      return 3;
    case CogoKind::line_intersection:
      return 4;
    // The four remaining kinds each take two picks.
    default:
      return 2;
  }
}

std::optional<CogoPlacement> construct_cogo_point(CogoKind kind, const std::vector<const Point*>& picks,
                                                  const CogoValues& v) {
  if (picks.size() != cogo_pick_count(kind)) return std::nullopt;
  for (const Point* p : picks) {
    if (!p) return std::nullopt;
  }
  const Point& p1 = *picks[0];
  const Point& p2 = *picks[1];
  std::optional<PlanPosition> at;
  // The second pick's height is the default; the fourth-point, linear-intersection and
  // line-intersection cases replace it.
  double fallback = p2.height;
  switch (kind) {
    case CogoKind::fourth_point:
      at = fourth_corner(p1, p2, *picks[2]);
      fallback = picks[2]->height;
      break;
    case CogoKind::perpendicular:
      at = perpendicular_point(p1, p2, v.distance, v.side);
      break;
    case CogoKind::polar:
      at = polar_point(p1, p2, v.angle_deg, v.distance, v.side);
      break;
    case CogoKind::prolongation:
      at = prolongation_point(p1, p2, v.distance);
      break;
    case CogoKind::linear_intersection:
      at = circle_intersection(p1, p2, v.distance, v.distance2, v.side);
      fallback = (p1.height + p2.height) / 2.0;
      break;
    case CogoKind::line_intersection: {
      at = line_intersection(p1, p2, *picks[2], *picks[3]);
      if (!at) break;
      const Point* nearest = picks[0];
      for (const Point* p : picks) {
        // The strict comparison keeps the earliest of equally near picks.
        if (plan_distance(*p, *at) < plan_distance(*nearest, *at)) nearest = p;
      }
      fallback = nearest->height;
      break;
    }
  }
  if (!at) return std::nullopt;
  return CogoPlacement{*at, fallback};
}

double new_point_height(const PlanModel& model, TinHeightLookup& heights, PlanPosition at, double fallback) {
  if (model.tin_triangles.empty()) return fallback;
  // The lookup takes north before east.
  return heights.interpolate_height_from_surface(at.north, at.east);
}

Point* make_new_point(PlanModel& model, TinHeightLookup& heights, PointNamer& names, PlanPosition at,
                      double fallback_height) {
  const double height = new_point_height(model, heights, at, fallback_height);
  return model.new_point(names.generate_unique_point_name(), at.north, at.east, height, QString());
}

}  // namespace karvel
