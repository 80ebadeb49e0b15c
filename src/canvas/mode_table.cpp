/*
 * Holds the canvas's tool modes as one constant table with one ModeSpec row per ToolMode, and the
 * lookups that read it. A macro turns each flag name into both its enum value and its name text,
 * and the rows are written in enum order so that a mode can index the array directly.
 * modes_in_reset_order builds a sorted list of pointers into the same rows on its first call, so
 * the rows are not copied and every caller sees the same order. area_tool_mode picks the outline
 * mode row for an area kind.
 */
#include "canvas/mode_table.h"

#include <algorithm>

namespace karvel {

namespace {

// Named values so each row reads as words; kEsc fills the Escape column, where a mode that ignores
// Escape is written as plain false.
constexpr bool kStops = true;
constexpr bool kKeeps = false;
constexpr bool kEsc = true;

// One row: flag, owner, stops others, reset failure ignored, reset order,
// Enter order, Escape, move entry, order among the listed move entries.
#define KARVEL_MODE(name, owner, stops, ignore_reset, reset, enter, esc, move, move_order)            \
  ModeSpec {                                                                                          \
    ToolMode::name, #name, owner, stops, ignore_reset, reset, enter, esc, MoveEntry::move, move_order \
  }

// Rows must stay in the enum's order, because mode_spec indexes this array by the enum value and
// never compares the row's own mode field. A row left out still compiles, leaving a zeroed last
// entry with null names. In the rows, 13 modes keep the others running and 44 stop them, 5 stop on
// Escape, and 6 go on when the reset fails. Enter orders 1 to 11 and listed move orders 2 to 21
// each appear once, and so do reset orders 1 to 57.
const std::array<ModeSpec, kToolModeCount> kModeTable = {{
    KARVEL_MODE(delete_rect_mode, "cad_tools", kKeeps, false, 1, 0, false, delete_rect, 0),
    KARVEL_MODE(delete_contour_mode, "surface", kKeeps, false, 2, 0, false, tail, 0),
    KARVEL_MODE(cogo_4th_mode, "cad_tools", kKeeps, false, 42, 0, false, tail, 0),
    KARVEL_MODE(cogo_perpendicular_mode, "cad_tools", kKeeps, false, 43, 1, false, listed, 2),
    KARVEL_MODE(cogo_polar_mode, "cad_tools", kKeeps, false, 44, 2, false, listed, 3),
    KARVEL_MODE(cogo_line_mode, "cad_tools", kKeeps, false, 45, 3, false, listed, 4),
    KARVEL_MODE(cogo_linear_intersection_mode, "cad_tools", kKeeps, false, 46, 5, false, listed, 5),
    KARVEL_MODE(cogo_line_intersection_mode, "cad_tools", kKeeps, false, 47, 4, false, listed, 6),
    KARVEL_MODE(drawing_line_mode, "cad_tools", kStops, false, 25, 0, false, listed, 7),
    KARVEL_MODE(drawing_polyline_mode, "cad_tools", kStops, false, 26, 0, false, listed, 8),
    KARVEL_MODE(drawing_circle_center_mode, "cad_tools", kStops, false, 28, 0, false, listed, 9),
    KARVEL_MODE(drawing_circle_3points_mode, "cad_tools", kStops, false, 29, 11, false, listed, 13),
    KARVEL_MODE(drawing_arc_3points_mode, "cad_tools", kStops, false, 30, 0, false, tail, 0),
    KARVEL_MODE(drawing_rectangle_mode, "cad_tools", kStops, false, 31, 6, false, listed, 14),
    KARVEL_MODE(drawing_stairs_mode, "cad_tools", kStops, false, 32, 7, false, listed, 15),
    KARVEL_MODE(drawing_polygon_mode, "cad_tools", kStops, false, 27, 8, false, listed, 16),
    KARVEL_MODE(drawing_text_mode, "cad_tools", kStops, false, 33, 9, false, listed, 17),
    KARVEL_MODE(contour_selection_mode, "surface", kStops, false, 3, 0, kEsc, listed, 21),
    KARVEL_MODE(zoom_window_mode, "canvas", kKeeps, false, 4, 0, kEsc, zoom_window, 0),
    KARVEL_MODE(delete_point_mode, "cad_tools", kKeeps, false, 5, 0, false, tail, 0),
    KARVEL_MODE(delete_draw_element_mode, "cad_tools", kStops, false, 6, 0, false, tail, 0),
    KARVEL_MODE(annotation_coord_cross_mode, "cad_tools", kStops, false, 34, 0, false, listed, 10),
    KARVEL_MODE(annotation_coord_leader_mode, "cad_tools", kStops, false, 35, 0, false, listed, 11),
    KARVEL_MODE(profile_mode_active, "terrain_profile", kStops, true, 37, 0, false, listed, 12),
    KARVEL_MODE(annotation_stationing_mode, "cad_tools", kStops, false, 36, 0, false, listed, 18),
    KARVEL_MODE(annotation_floor_height_mode, "cad_tools", kStops, false, 38, 10, false, listed, 19),
    KARVEL_MODE(annotation_slope_height_mode, "cad_tools", kStops, false, 39, 0, false, listed, 20),
    KARVEL_MODE(annotation_water_edge_mode, "cad_tools", kStops, false, 40, 0, false, tail, 0),
    KARVEL_MODE(edit_height_mode, "cad_tools", kKeeps, false, 7, 0, false, tail, 0),
    KARVEL_MODE(create_point_mode, "cad_tools", kKeeps, false, 8, 0, false, tail, 0),
    KARVEL_MODE(struct_line_active, "surface", kStops, false, 48, 0, false, tail, 0),
    KARVEL_MODE(struct_line_delete_active, "surface", kStops, false, 49, 0, false, tail, 0),
    KARVEL_MODE(forest_contour_mode, "symbols", kStops, false, 10, 0, kEsc, tail, 0),
    KARVEL_MODE(sparse_forest_contour_mode, "symbols", kStops, false, 11, 0, false, tail, 0),
    KARVEL_MODE(forest_regrowth_contour_mode, "symbols", kStops, false, 12, 0, kEsc, tail, 0),
    KARVEL_MODE(windfall_contour_mode, "symbols", kStops, false, 13, 0, kEsc, tail, 0),
    KARVEL_MODE(clearcut_contour_mode, "symbols", kStops, false, 14, 0, false, tail, 0),
    KARVEL_MODE(grass_contour_mode, "symbols", kStops, false, 15, 0, false, tail, 0),
    KARVEL_MODE(garden_contour_mode, "symbols", kStops, false, 50, 0, false, tail, 0),
    KARVEL_MODE(bog_contour_mode, "symbols", kStops, false, 51, 0, false, tail, 0),
    KARVEL_MODE(tall_grass_contour_mode, "symbols", kStops, false, 16, 0, false, tail, 0),
    KARVEL_MODE(reed_contour_mode, "symbols", kStops, false, 17, 0, false, tail, 0),
    KARVEL_MODE(lawn_contour_mode, "symbols", kStops, false, 18, 0, false, tail, 0),
    KARVEL_MODE(stone_contour_mode, "symbols", kStops, false, 19, 0, false, tail, 0),
    KARVEL_MODE(gravel_contour_mode, "symbols", kStops, false, 20, 0, false, tail, 0),
    KARVEL_MODE(boulder_contour_mode, "symbols", kStops, false, 21, 0, false, tail, 0),
    KARVEL_MODE(talus_contour_mode, "symbols", kStops, false, 52, 0, false, tail, 0),
    KARVEL_MODE(landslide_contour_mode, "symbols", kStops, false, 22, 0, false, landslide, 0),
    KARVEL_MODE(cliff_mode, "symbols", kStops, true, 23, 0, false, tail, 0),
    KARVEL_MODE(rock_mode, "symbols", kStops, true, 24, 0, false, tail, 0),
    KARVEL_MODE(slope_mode, "symbols", kStops, true, 53, 0, false, tail, 0),
    KARVEL_MODE(slope_fort_mode, "symbols", kStops, true, 54, 0, false, tail, 0),
    KARVEL_MODE(bush_contour_mode, "symbols", kStops, false, 55, 0, false, tail, 0),
    KARVEL_MODE(lawn_delete_mode, "symbols", kStops, false, 56, 0, false, tail, 0),
    KARVEL_MODE(delete_tin_mode, "surface", kKeeps, false, 9, 0, false, tail, 0),
    KARVEL_MODE(smooth_contour_segment_mode, "contouring", kStops, false, 41, 0, false, tail, 0),
    KARVEL_MODE(edit_edge_mode, "surface", kStops, true, 57, 0, false, tail, 0),
}};

#undef KARVEL_MODE

}  // namespace

// The table itself, in enum order.
const std::array<ModeSpec, kToolModeCount>& mode_table() {
  return kModeTable;
}

// The mode must be a real mode: ToolMode::count would index one past the end.
const ModeSpec& mode_spec(ToolMode mode) {
  return kModeTable[static_cast<int>(mode)];
}

// Built once, on first call, through a function-local static and then returned each time; the
// language makes that first build run only once even under concurrent calls.
const std::array<const ModeSpec*, kToolModeCount>& modes_in_reset_order() {
  static const std::array<const ModeSpec*, kToolModeCount> sorted = [] {
    std::array<const ModeSpec*, kToolModeCount> rows{};
    // Pointers into kModeTable, which lives for the whole program, so the returned rows stay
    // valid.
    for (int i = 0; i < kToolModeCount; ++i) rows[i] = &kModeTable[i];
    // Ascending by reset_order. Each value from 1 to 57 appears once, so the unstable sort still
    // gives one fixed order: delete_rect_mode (1) first, edit_edge_mode (57) last, and
    // cogo_4th_mode (42) right after smooth_contour_segment_mode (41).
    std::sort(rows.begin(), rows.end(),
              [](const ModeSpec* a, const ModeSpec* b) { return a->reset_order < b->reset_order; });
    return rows;
  }();
  return sorted;
}

// Each listed kind goes to its own outline row. The cliff, rock, slope and delete modes have no
// kind here.
ToolMode area_tool_mode(AreaKind kind) {
  switch (kind) {
    case AreaKind::forest:
      return ToolMode::forest_contour_mode;
    case AreaKind::sparse_forest:
      return ToolMode::sparse_forest_contour_mode;
    case AreaKind::forest_regrowth:
      return ToolMode::forest_regrowth_contour_mode;
    case AreaKind::windfall:
      return ToolMode::windfall_contour_mode;
    case AreaKind::clearcut:
      return ToolMode::clearcut_contour_mode;
    case AreaKind::grass:
      return ToolMode::grass_contour_mode;
    case AreaKind::garden:
      return ToolMode::garden_contour_mode;
    case AreaKind::bog:
      return ToolMode::bog_contour_mode;
    case AreaKind::tall_grass:
      return ToolMode::tall_grass_contour_mode;
    case AreaKind::reed:
      return ToolMode::reed_contour_mode;
    case AreaKind::lawn:
      return ToolMode::lawn_contour_mode;
    case AreaKind::stone:
      return ToolMode::stone_contour_mode;
    case AreaKind::gravel:
      return ToolMode::gravel_contour_mode;
    case AreaKind::boulder:
      return ToolMode::boulder_contour_mode;
    case AreaKind::talus:
      return ToolMode::talus_contour_mode;
    case AreaKind::landslide:
      return ToolMode::landslide_contour_mode;
    case AreaKind::bush:
      return ToolMode::bush_contour_mode;
  }
  // Reached only for a value that no case matches, such as an integer cast to AreaKind; it gives
  // the forest outline.
  return ToolMode::forest_contour_mode;
}

}  // namespace karvel
