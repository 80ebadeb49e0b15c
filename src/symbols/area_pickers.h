#pragma once
// Which area symbol of one kind lies under a click. An area whose edge passes
// within 8 px of the click wins first (the nearest edge over all areas of the
// kind, the earlier area on equal distances); otherwise the first area in
// list order whose outline holds the click. Landslides are picked by
// containment alone. The delete-symbol tool asks the kinds in turn and
// deletes what the first hit names (area_commands.h).
#include <optional>
#include <vector>

#include "cad_tools/element_records.h"
#include "core/area_kinds.h"
#include "core/plan_model.h"

namespace karvel {

constexpr double kAreaPickTolerancePx = 8.0;

// The fewest outline vertices an area needs to take part in its kind's edge
// test; none for the landslide, which has no edge test.
std::optional<std::size_t> area_edge_test_vertices(AreaKind kind);

// A click on the canvas: its screen position and, when the canvas has
// survey points, its world position (x = east, y = north).
struct AreaClick {
  Vec2 screen;
  std::optional<Vec2> world;
};

// The place in `areas` of the picked area, or none. `view` maps world to
// screen (the point-bounds transform); without survey points the caller has
// no view and nothing is picked.
std::optional<std::size_t> pick_area(const std::vector<AreaSymbol>& areas, std::optional<std::size_t> edge_vertices,
                                     const PickView& view, const AreaClick& click);

// The same for the kind's list of the model.
std::optional<std::size_t> pick_area(const PlanModel& model, AreaKind kind, const PickView& view,
                                     const AreaClick& click);

}  // namespace karvel
