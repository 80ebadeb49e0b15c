/*
 * Finds the drawn element under a click and the texts that form a coordinate cross with a given
 * text, both over a list of element records. Picking turns the click into world coordinates, skips
 * records whose coarse pick box lies out of reach, then asks pick_distance for the exact screen
 * distance and keeps the smallest one within its kind's limit. The overloads taking a
 * DrawElementList read the whole list for each call.
 */
#include "cad_tools/element_picker.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "cad_tools/draw_elements.h"

namespace karvel {

DrawElementPtr pick_draw_element(const ElementRecordList& records, const PickView& view, Vec2 click, double k,
                                 std::optional<FontRatios> water_edge_ratios) {
  // Screen y grows downward while north grows upward, hence the minus: at 2 px/m a click 10 px
  // below y0 lies 5 m south of origin_north.
  const Vec2 world{view.origin_east + (click.x - view.x0) / view.scale,
                   view.origin_north - (click.y - view.y0) / view.scale};
  // Boxes are used only when there is exactly one per record; otherwise every record is measured.
  const bool boxed = records.pick_boxes.size() == records.records.size();
  double best = std::numeric_limits<double>::infinity();
  DrawElementPtr found;
  for (std::size_t i = 0; i < records.records.size(); ++i) {
    if (boxed) {
      const ElementPickBox& b = records.pick_boxes[i];
      // Records marked never are skipped and records marked always go straight to the exact
      // measure.
      if (b.reach == ElementPickBox::never) continue;
      if (b.reach != ElementPickBox::always) {
        double reach = kPickTolerancePx;
        // Plain text reach is stored in metres at 1:1000 and scaled by k; other text reach is
        // already in survey metres.
        if (b.reach == ElementPickBox::plain_text) reach = std::max(reach, b.text_m * k * view.scale);
        if (b.reach == ElementPickBox::text) reach = std::max(reach, b.text_m * view.scale);
        // World distance from the click to the box on each axis, zero where the click lies within
        // the box's range.
        const double dx = std::max({b.min_x - world.x, 0.0, world.x - b.max_x});
        const double dy = std::max({b.min_y - world.y, 0.0, world.y - b.max_y});
        // Most boxes lie clearly beyond the reach: their squared distance
        // says so without the exact (and slow) hypot.
        const double limit = std::min(reach, best);
        // Squared comparison with a tiny relative slack so rounding never drops a box that hypot
        // would keep; using best as the limit skips boxes that cannot beat the current find.
        if ((dx * dx + dy * dy) * (view.scale * view.scale) > limit * limit * (1.0 + 1e-9)) continue;
        const double near_px = std::hypot(dx, dy) * view.scale;
        // near_px >= best skips records that could at most tie, so the earlier element wins on
        // equal distances.
        if (near_px > reach || near_px >= best) continue;
      }
    }
    const ElementRecord& r = records.records[i];
    const std::optional<PickMeasure> m = pick_distance(r, view, click, k, water_edge_ratios);
    // Strict < keeps the first element on a tie; m->limit is the kind's own greatest pick
    // distance.
    if (m && std::isfinite(m->d) && m->d < best && m->d <= m->limit) {
      best = m->d;
      found = r.element;
    }
  }
  return found;
}

DrawElementPtr pick_draw_element(const DrawElementList& elements, const PickView& view, Vec2 click, double k,
                                 std::optional<FontRatios> water_edge_ratios) {
  return pick_draw_element(read_element_list(elements), view, click, k, water_edge_ratios);
}

std::vector<DrawElementPtr> coord_cross_partners(const ElementRecordList& records, const DrawElement& element,
                                                 double k) {
  std::vector<DrawElementPtr> out;
  const ElementRecord* self = records.find(&element);
  // An element not in the records is read on its own; `own` is only a default when it was found.
  const ElementRecord own = self ? ElementRecord{} : read_element(element);
  if (!self) self = &own;
  if (self->kind != ElementKind::text || !self->anchored) return out;
  const double r = finite_or(self->rotation, 0.0);
  // Only rotations of exactly 0 or 90 take part, and a partner must have the other one.
  if (r != 0.0 && r != 90.0) return out;
  const double other_rotation = r == 0.0 ? 90.0 : 0.0;
  const Vec2 pos = self->anchor;
  for (const ElementRecord& e : records.records) {
    if (e.element.get() == &element || e.kind != ElementKind::text || !e.anchored) continue;
    if (finite_or(e.rotation, 0.0) != other_rotation) continue;
    const Vec2 p = e.anchor;
    // Example with k = 1: a text at (100, 50) turned 0 pairs with one at (100.05, 52.02) turned
    // 90: east differs by 0.05 and |2.02 - 2| = 0.02, both below 0.1.
    if (std::abs(p.x - pos.x) < 0.1 * k && std::abs(std::abs(p.y - pos.y) - 2.0 * k) < 0.1 * k)
      out.push_back(e.element);
  }
  return out;
}

std::vector<DrawElementPtr> coord_cross_partners(const DrawElementList& elements, const DrawElement& element,
                                                 double k) {
  return coord_cross_partners(read_element_list(elements), element, k);
}

}  // namespace karvel
