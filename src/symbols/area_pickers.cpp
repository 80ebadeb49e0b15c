#include "symbols/area_pickers.h"

#include <algorithm>

#include "surface/ring_index.h"
#include "symbols/outline_parity.h"

namespace karvel {

std::optional<std::size_t> area_edge_test_vertices(AreaKind kind) {
  switch (kind) {
    case AreaKind::landslide:
      return std::nullopt;
    case AreaKind::lawn:
    case AreaKind::stone:
    case AreaKind::gravel:
    case AreaKind::boulder:
    case AreaKind::talus:
      return 3;
    default:
      return 2;
  }
}

namespace {

Vec2 world_of(const Point* p) {
  return {p->east, p->north};
}

// Whether the click lies farther than the tolerance from the box of a-b: the
// segment is then farther too, and its distance need not be measured.
bool beyond_tolerance(Vec2 a, Vec2 b, Vec2 click) {
  return click.x < std::min(a.x, b.x) - kAreaPickTolerancePx || click.x > std::max(a.x, b.x) + kAreaPickTolerancePx ||
         click.y < std::min(a.y, b.y) - kAreaPickTolerancePx || click.y > std::max(a.y, b.y) + kAreaPickTolerancePx;
}

}  // namespace

std::optional<std::size_t> pick_area(const std::vector<AreaSymbol>& areas, std::optional<std::size_t> edge_vertices,
                                     const PickView& view, const AreaClick& click) {
  if (areas.empty()) return std::nullopt;
  if (edge_vertices) {
    // The nearest edge counts only within the tolerance, so edges beyond it
    // may be passed over: the nearest of the rest is the nearest of all
    // whenever any lies within.
    double best = kAreaPickTolerancePx;
    std::optional<std::size_t> nearest;
    for (std::size_t i = 0; i < areas.size(); ++i) {
      const std::vector<Point*>& contour = areas[i].contour;
      if (contour.empty() || contour.size() < *edge_vertices) continue;
      const Vec2 first = view.to_screen(world_of(contour.front()));
      Vec2 a = first;
      for (std::size_t j = 0; j < contour.size(); ++j) {
        const Vec2 b = j + 1 == contour.size() ? first : view.to_screen(world_of(contour[j + 1]));
        if (!beyond_tolerance(a, b, click.screen)) {
          const double d = distance_to_segment(click.screen, a, b);
          // Only a strictly nearer edge replaces the kept one: the earlier area wins ties.
          if (nearest ? d < best : d <= best) {
            best = d;
            nearest = i;
          }
        }
        a = b;
      }
    }
    if (nearest) return nearest;
  }
  if (!click.world) return std::nullopt;
  for (std::size_t i = 0; i < areas.size(); ++i) {
    const std::vector<Point*>& contour = areas[i].contour;
    if (contour.size() < 3) continue;
    bool inside = false;
    for (std::size_t j = 0; j < contour.size(); ++j)
      if (edge_flips(world_of(contour[j]), world_of(contour[j + 1 == contour.size() ? 0 : j + 1]), *click.world))
        inside = !inside;
    if (inside) return i;
  }
  return std::nullopt;
}

std::optional<std::size_t> pick_area(const PlanModel& model, AreaKind kind, const PickView& view,
                                     const AreaClick& click) {
  return pick_area(model.areas(kind), area_edge_test_vertices(kind), view, click);
}

}  // namespace karvel
