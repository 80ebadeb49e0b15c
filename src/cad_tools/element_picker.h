#pragma once
// Which drawing element lies under a click, measured in screen pixels, and
// the partner texts of a coordinate cross. Both read the element records.
#include <optional>
#include <vector>

#include "cad_tools/annotations.h"
#include "cad_tools/element_records.h"
#include "core/draw_element_list.h"
#include "core/records.h"

namespace karvel {

// The nearest drawn element within its kind's limit (30 px; 60 px for the
// leader and the marks; texts by their estimated width), the earlier one on
// equal distances. `k` is survey scale / 1000. Records that failed to read
// or are not drawn are passed over. Water-edge marks are measured by their
// layout when the face's ratios are given, else passed over. An element far
// from the click is passed over by its world box before it is measured.
DrawElementPtr pick_draw_element(const ElementRecordList& records, const PickView& view, Vec2 click, double k,
                                 std::optional<FontRatios> water_edge_ratios = std::nullopt);
// The same over a list read for this one pick.
DrawElementPtr pick_draw_element(const DrawElementList& elements, const PickView& view, Vec2 click, double k,
                                 std::optional<FontRatios> water_edge_ratios = std::nullopt);

// The other texts that form a coordinate cross with `element`: a text with
// the same east within 0.1·k, 2·k m north or south (within 0.1·k), the
// rotations 0.0 and 90.0 in either order. In list order; empty for anything
// but a text.
std::vector<DrawElementPtr> coord_cross_partners(const ElementRecordList& records, const DrawElement& element,
                                                 double k);
std::vector<DrawElementPtr> coord_cross_partners(const DrawElementList& elements, const DrawElement& element, double k);

}  // namespace karvel
