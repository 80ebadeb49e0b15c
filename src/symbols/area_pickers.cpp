#include "symbols/area_pickers.h"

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

std::optional<std::size_t> pick_area(const std::vector<AreaSymbol>& areas, std::optional<std::size_t> edge_vertices,
                                     const PickView& view, const AreaClick& click) {
  if (areas.empty()) return std::nullopt;
  if (edge_vertices) {
    double best = 0.0;
    std::optional<std::size_t> nearest;
    std::vector<Vec2> screen;
    for (std::size_t i = 0; i < areas.size(); ++i) {
      const std::vector<Point*>& contour = areas[i].contour;
      if (contour.size() < *edge_vertices) continue;
      screen.clear();
      for (const Point* p : contour) screen.push_back(view.to_screen({p->east, p->north}));
      for (std::size_t j = 0; j < screen.size(); ++j) {
        const double d = distance_to_segment(click.screen, screen[j], screen[j + 1 == screen.size() ? 0 : j + 1]);
        // Only a strictly nearer edge replaces the kept one: the earlier area wins ties.
        if (!nearest || d < best) {
          if (!(d == d)) continue;  // a vertex that is not a number measures nothing
          best = d;
          nearest = i;
        }
      }
    }
    if (nearest && best <= kAreaPickTolerancePx) return nearest;
  }
  if (!click.world) return std::nullopt;
  std::vector<Vec2> ring;
  for (std::size_t i = 0; i < areas.size(); ++i) {
    const std::vector<Point*>& contour = areas[i].contour;
    if (contour.size() < 3) continue;
    ring.clear();
    for (const Point* p : contour) ring.push_back({p->east, p->north});
    if (outline_contains(ring, *click.world)) return i;
  }
  return std::nullopt;
}

std::optional<std::size_t> pick_area(const PlanModel& model, AreaKind kind, const PickView& view,
                                     const AreaClick& click) {
  return pick_area(model.areas(kind), area_edge_test_vertices(kind), view, click);
}

}  // namespace karvel
