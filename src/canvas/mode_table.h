#pragma once
// The tool modes of the canvas, as one table. A row gives the mode's name,
// its place in the press order (the enum order), whether its start first stops
// every other mode, its place in the mode reset, its Enter and Escape
// handling and its entry in the move handler. The press, key, move and reset
// code read only this table and the rows' flags (DrawingWidget::is_active);
// the behaviour of a mode comes from its tool object (canvas_tool.h), which
// the owning subsystem installs. A tool added later is one row here plus its
// tool class.
#include <array>

#include "core/area_kinds.h"

namespace karvel {

// In press order: when several flags are set, the first takes the press.
enum class ToolMode : int {
  delete_rect_mode,
  delete_contour_mode,
  cogo_4th_mode,
  cogo_perpendicular_mode,
  cogo_polar_mode,
  cogo_line_mode,
  cogo_linear_intersection_mode,
  cogo_line_intersection_mode,
  drawing_line_mode,
  drawing_polyline_mode,
  drawing_circle_center_mode,
  drawing_circle_3points_mode,
  drawing_arc_3points_mode,
  drawing_rectangle_mode,
  drawing_stairs_mode,
  drawing_polygon_mode,
  drawing_text_mode,
  contour_selection_mode,
  zoom_window_mode,
  delete_point_mode,
  delete_draw_element_mode,
  annotation_coord_cross_mode,
  annotation_coord_leader_mode,
  profile_mode_active,
  annotation_stationing_mode,
  annotation_floor_height_mode,
  annotation_slope_height_mode,
  annotation_water_edge_mode,
  edit_height_mode,
  create_point_mode,
  struct_line_active,
  struct_line_delete_active,
  forest_contour_mode,
  sparse_forest_contour_mode,
  forest_regrowth_contour_mode,
  windfall_contour_mode,
  clearcut_contour_mode,
  grass_contour_mode,
  garden_contour_mode,
  bog_contour_mode,
  tall_grass_contour_mode,
  reed_contour_mode,
  lawn_contour_mode,
  stone_contour_mode,
  gravel_contour_mode,
  boulder_contour_mode,
  talus_contour_mode,
  landslide_contour_mode,
  cliff_mode,
  rock_mode,
  slope_mode,
  slope_fort_mode,
  bush_contour_mode,
  lawn_delete_mode,
  delete_tin_mode,
  smooth_contour_segment_mode,
  edit_edge_mode,
  count
};

constexpr int kToolModeCount = static_cast<int>(ToolMode::count);

// How the move handler treats a mode.
enum class MoveEntry {
  tail,         // no work of its own: the common tail does everything
  delete_rect,  // tested before all others; moves the free corner
  listed,       // one of the listed modes: own work and its repaint rule
  zoom_window,  // tested after the listed modes; moves the band
  landslide,    // tested after the listed modes; read-out and repaint
};

struct ModeSpec {
  ToolMode mode;
  const char* flag_name;
  const char* owner;           // the subsystem whose code runs the mode
  bool stops_others;           // its start first runs the mode reset
  bool reset_failure_ignored;  // its start goes on when the reset fails
  int reset_order;             // 1..57: the order in which the mode reset stops it
  int enter_order;             // 0: Enter does nothing; else its place in the Enter list
  bool escape_stops;           // Escape stops it (first such set mode only)
  MoveEntry move;
  int move_order;  // place among the listed move entries (0 when not listed)
};

const std::array<ModeSpec, kToolModeCount>& mode_table();
const ModeSpec& mode_spec(ToolMode mode);
// Rows sorted by one of the orders above.
const std::array<const ModeSpec*, kToolModeCount>& modes_in_reset_order();

// The outline mode of one area kind.
ToolMode area_tool_mode(AreaKind kind);

}  // namespace karvel
