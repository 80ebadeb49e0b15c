// The kernel's orientation predicate is filtered: interval arithmetic
// answers almost every call, and exact arithmetic takes over only where the
// intervals cannot tell the sign.
#include "surface/exact_orientation.h"

#include <CGAL/Exact_predicates_inexact_constructions_kernel.h>

#include <cmath>

namespace karvel {

namespace {
using Kernel = CGAL::Exact_predicates_inexact_constructions_kernel;

bool finite(Vec2 v) {
  return std::isfinite(v.x) && std::isfinite(v.y);
}
}  // namespace

int orientation_sign(Vec2 a, Vec2 b, Vec2 c) {
  if (!finite(a) || !finite(b) || !finite(c)) return 0;
  switch (CGAL::orientation(Kernel::Point_2(a.x, a.y), Kernel::Point_2(b.x, b.y), Kernel::Point_2(c.x, c.y))) {
    case CGAL::LEFT_TURN:
      return 1;
    case CGAL::RIGHT_TURN:
      return -1;
    default:
      return 0;
  }
}

// The first finite position and the first finite one at another place fix a
// line; the set spans a triangle exactly when some finite position lies off it.
bool spans_a_triangle(const std::vector<Vec2>& coords) {
  const Vec2* first = nullptr;
  const Vec2* second = nullptr;
  for (const Vec2& p : coords) {
    if (!finite(p)) continue;
    if (!first) {
      first = &p;
    } else if (!second) {
      if (p.x != first->x || p.y != first->y) second = &p;
    } else if (orientation_sign(*first, *second, p) != 0) {
      return true;
    }
  }
  return false;
}

}  // namespace karvel
