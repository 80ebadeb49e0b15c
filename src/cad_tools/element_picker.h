#pragma once
// Which drawing element lies under a click, measured in screen pixels, and
// the partner texts of a coordinate cross.
#include <optional>
#include <vector>

#include "cad_tools/annotations.h"
#include "core/draw_element_list.h"
#include "core/records.h"

namespace karvel {

// The world-to-screen map of the pick: x = x0 + (east - origin east)·scale,
// y = y0 - (north - origin north)·scale (north up).
struct PickView {
  double scale = 1.0;  // pixels per metre
  double origin_east = 0.0;
  double origin_north = 0.0;
  double x0 = 0.0;
  double y0 = 0.0;

  Vec2 to_screen(Vec2 world) const {
    return {x0 + (world.x - origin_east) * scale, y0 - (world.y - origin_north) * scale};
  }
};

constexpr double kPickTolerancePx = 30.0;

// What a pick can know of an element before reading its data: a world box
// that holds everything measured, so that elements far from the click are
// passed over with four comparisons. Built once per list revision.
struct PickBox {
  enum Kind : unsigned char { measure, geometry, text, stationing_text, never };
  double min_x = 0.0, min_y = 0.0, max_x = 0.0, max_y = 0.0;
  double chars = 0.0;   // characters of a text
  double font_m = 0.0;  // a stationing text's height
  Kind kind = measure;  // `measure`: no box, always measured
};
std::vector<PickBox> build_pick_boxes(const DrawElementList& elements);

// The nearest drawn element within its type's limit (30 px; 60 px for the
// leader and the marks; texts by their estimated width), the earlier one on
// equal distances. `k` is survey scale / 1000. Elements whose data cannot be
// read, of another type, or not drawn are passed over. Water-edge marks are
// measured by their layout when the face's ratios are given, else passed over.
// `boxes`, when given, are those of this very list.
DrawElementPtr pick_draw_element(const DrawElementList& elements, const PickView& view, Vec2 click, double k,
                                 const std::vector<PickBox>* boxes = nullptr,
                                 std::optional<FontRatios> water_edge_ratios = std::nullopt);

// The other texts that form a coordinate cross with `element`: a text with
// the same east within 0.1·k, 2·k m north or south (within 0.1·k), the
// rotations 0.0 and 90.0 in either order. In list order; empty for anything
// but a text.
std::vector<DrawElementPtr> coord_cross_partners(const DrawElementList& elements, const DrawElement& element, double k);

}  // namespace karvel
