#pragma once
// Coordinate geometry: the six constructions that place one new survey point
// from picked points and typed values, the side rule that reads the cursor,
// and the heights and names the new point gets. Plan coordinates are metres
// with x = east and y = north; angles are degrees counter-clockwise.
#include <QPointF>
#include <optional>
#include <vector>

#include "cad_tools/point_names.h"
#include "core/plan_model.h"
#include "surface/tin_heights.h"

namespace karvel {

struct PlanPosition {
  double east = 0.0;
  double north = 0.0;
};

enum class CursorSide { left, right };

// The side of the cursor relative to the line first -> second, all three in
// screen pixels (y grows downwards, the plan is not mirrored, so the screen's
// right is the plan's right). A cursor on the line counts as left.
CursorSide cursor_side(QPointF first, QPointF second, QPointF cursor);

// Each construction gives nothing when it is not defined for its input (two
// picks at one position, parallel lines, circles that do not meet, a distance
// that is not a positive number) or when the result is not finite.

// The corner opposite p2 of the parallelogram p1 p2 p3: p1 + (p3 - p2).
std::optional<PlanPosition> fourth_corner(const Point& p1, const Point& p2, const Point& p3);

// At `distance` from p2 on the perpendicular to p1 -> p2, on `side`.
std::optional<PlanPosition> perpendicular_point(const Point& p1, const Point& p2, double distance, CursorSide side);

// At `distance` from p2, turned by `angle_deg` from the back-sight p2 -> p1
// towards `side` (a negative angle turns away from it): 90 is the
// perpendicular, 0 towards p1, 180 the prolongation.
std::optional<PlanPosition> polar_point(const Point& p1, const Point& p2, double angle_deg, double distance,
                                        CursorSide side);

// On the prolongation of p1 -> p2, `distance` beyond p2.
std::optional<PlanPosition> prolongation_point(const Point& p1, const Point& p2, double distance);

// Whether the circles around p1 with radius d1 and around p2 with radius d2
// have one or two points in common. Circles about one centre never do: even
// equal ones give no single point.
bool circles_meet(const Point& p1, const Point& p2, double d1, double d2);

// The meeting point of those circles on `side` of p1 -> p2 (the one point of
// touching circles on either side).
std::optional<PlanPosition> circle_intersection(const Point& p1, const Point& p2, double d1, double d2,
                                                CursorSide side);

// Where the infinite lines p1 p2 and p3 p4 cross, also outside the picked
// segments; nothing for (nearly) parallel lines.
std::optional<PlanPosition> line_intersection(const Point& p1, const Point& p2, const Point& p3, const Point& p4);

enum class CogoKind { fourth_point, perpendicular, linear_intersection, polar, prolongation, line_intersection };

// The picks a construction takes: 3, 2 or 4.
std::size_t cogo_pick_count(CogoKind kind);

// The typed values and the cursor's side, as far as the construction uses them.
struct CogoValues {
  double distance = 0.0;   // perpendicular, polar, prolongation; first distance of the linear intersection
  double distance2 = 0.0;  // second distance of the linear intersection
  double angle_deg = 0.0;  // polar
  CursorSide side = CursorSide::left;
};

// A constructed position and the height it takes without a TIN: the third
// pick's (4th point), the second pick's (perpendicular, polar, prolongation),
// the mean of both picks' (linear intersection), the pick nearest in plan to
// the crossing, the first of equally near ones (line intersection).
struct CogoPlacement {
  PlanPosition at;
  double fallback_height = 0.0;
};

// Runs the construction of `kind` on `picks` (exactly its pick count, none
// missing); nothing when the picks don't fit or the construction gives none.
std::optional<CogoPlacement> construct_cogo_point(CogoKind kind, const std::vector<const Point*>& picks,
                                                  const CogoValues& values);

// The height a new point at `at` takes: on the TIN when the model has one
// (0.0 outside it), else `fallback`.
double new_point_height(const PlanModel& model, TinHeightLookup& heights, PlanPosition at, double fallback);

// A new point in the model's store (in no list yet) at `at`, named by `names`,
// with its height by `new_point_height` and an empty description: what the
// point and COGO tools hand to CreatePointCommand.
Point* make_new_point(PlanModel& model, TinHeightLookup& heights, PointNamer& names, PlanPosition at,
                      double fallback_height);

}  // namespace karvel
