/*
 * Maps each area kind to its outline tool mode and to the vector that holds its picked points.
 * Both switches list the same seventeen kinds, so adding a kind means adding a case to each, plus
 * a member in the header for the second switch.
 */
#include "canvas/state/symbol_tool_state.h"

namespace karvel {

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
  // Reached only for a value that matches no enumerator, such as an integer cast to AreaKind; it
  // falls back to the forest mode.
  return ToolMode::forest_contour_mode;
}

// Returns a reference to the member itself, so a caller's pushes and clears land in this state.
// The reference stays valid as long as the SymbolToolState does.
std::vector<Point*>& SymbolToolState::selected_points(AreaKind kind) {
  switch (kind) {
    case AreaKind::forest:
      return forest_selected_points;
    case AreaKind::sparse_forest:
      return sparse_forest_selected_points;
    case AreaKind::forest_regrowth:
      return forest_regrowth_selected_points;
    case AreaKind::windfall:
      return windfall_selected_points;
    case AreaKind::clearcut:
      return clearcut_selected_points;
    case AreaKind::grass:
      return grass_selected_points;
    case AreaKind::garden:
      return garden_selected_points;
    case AreaKind::bog:
      return bog_selected_points;
    case AreaKind::tall_grass:
      return tall_grass_selected_points;
    case AreaKind::reed:
      return reed_selected_points;
    case AreaKind::lawn:
      return lawn_selected_points;
    case AreaKind::stone:
      return stone_selected_points;
    case AreaKind::gravel:
      return gravel_selected_points;
    case AreaKind::boulder:
      return boulder_selected_points;
    case AreaKind::talus:
      return talus_selected_points;
    case AreaKind::landslide:
      return landslide_selected_points;
    case AreaKind::bush:
      return bush_selected_points;
  }
  // The same forest fallback as in area_tool_mode, for a value that matches no enumerator.
  return forest_selected_points;
}

}  // namespace karvel
