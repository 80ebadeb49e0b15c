#pragma once
// Canvas state of the symbol tools: the seventeen area outline modes with
// their picks, the four relief modes with their two edges, and the universal
// symbol delete.
#include <QString>
#include <vector>

#include "canvas/mode_table.h"
#include "canvas/state/canvas_types.h"
#include "core/area_kinds.h"

namespace karvel {

inline const QString kReliefUpper = QStringLiteral("upper");

struct SymbolToolState {
  std::vector<Point*> forest_selected_points;
  std::vector<Point*> sparse_forest_selected_points;
  std::vector<Point*> forest_regrowth_selected_points;
  std::vector<Point*> windfall_selected_points;
  std::vector<Point*> clearcut_selected_points;
  std::vector<Point*> grass_selected_points;
  std::vector<Point*> garden_selected_points;
  std::vector<Point*> bog_selected_points;
  std::vector<Point*> tall_grass_selected_points;
  std::vector<Point*> reed_selected_points;
  std::vector<Point*> lawn_selected_points;
  std::vector<Point*> stone_selected_points;
  std::vector<Point*> gravel_selected_points;
  std::vector<Point*> boulder_selected_points;
  std::vector<Point*> talus_selected_points;
  std::vector<Point*> landslide_selected_points;
  std::vector<Point*> bush_selected_points;

  QString cliff_state = kReliefUpper;
  std::vector<Point*> cliff_upper_points;
  std::vector<Point*> cliff_lower_points;
  QString rock_state = kReliefUpper;
  std::vector<Point*> rock_upper_points;
  std::vector<Point*> rock_lower_points;
  QString slope_state = kReliefUpper;
  std::vector<Point*> slope_upper_points;
  std::vector<Point*> slope_lower_points;
  QString slope_fort_state = kReliefUpper;
  std::vector<Point*> slope_fort_upper_points;
  std::vector<Point*> slope_fort_lower_points;

  // Hachure parameters of new cliff symbols.
  double cliff_stroke_factor = 0.75;
  double cliff_fan_strength = 0.8;

  // The picks of one area kind.
  std::vector<Point*>& selected_points(AreaKind kind);
};

// The outline mode of one area kind.
ToolMode area_tool_mode(AreaKind kind);

}  // namespace karvel
