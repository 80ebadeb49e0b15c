#pragma once
// Canvas state of the symbol tools: the seventeen area outline modes with
// their picks, the four relief modes with their two edges, and the universal
// symbol delete.
#include <QString>
#include <vector>

#include "canvas/state/canvas_types.h"
#include "core/area_kinds.h"

namespace karvel {

inline const QString kReliefUpper = QStringLiteral("upper");

struct SymbolToolState {
  bool forest_contour_mode = false;
  std::vector<Point*> forest_selected_points;
  bool sparse_forest_contour_mode = false;
  std::vector<Point*> sparse_forest_selected_points;
  bool forest_regrowth_contour_mode = false;
  std::vector<Point*> forest_regrowth_selected_points;
  bool windfall_contour_mode = false;
  std::vector<Point*> windfall_selected_points;
  bool clearcut_contour_mode = false;
  std::vector<Point*> clearcut_selected_points;
  bool grass_contour_mode = false;
  std::vector<Point*> grass_selected_points;
  bool garden_contour_mode = false;
  std::vector<Point*> garden_selected_points;
  bool bog_contour_mode = false;
  std::vector<Point*> bog_selected_points;
  bool tall_grass_contour_mode = false;
  std::vector<Point*> tall_grass_selected_points;
  bool reed_contour_mode = false;
  std::vector<Point*> reed_selected_points;
  bool lawn_contour_mode = false;
  std::vector<Point*> lawn_selected_points;
  bool stone_contour_mode = false;
  std::vector<Point*> stone_selected_points;
  bool gravel_contour_mode = false;
  std::vector<Point*> gravel_selected_points;
  bool boulder_contour_mode = false;
  std::vector<Point*> boulder_selected_points;
  bool talus_contour_mode = false;
  std::vector<Point*> talus_selected_points;
  bool landslide_contour_mode = false;
  std::vector<Point*> landslide_selected_points;
  bool bush_contour_mode = false;
  std::vector<Point*> bush_selected_points;

  bool cliff_mode = false;
  QString cliff_state = kReliefUpper;
  std::vector<Point*> cliff_upper_points;
  std::vector<Point*> cliff_lower_points;
  bool rock_mode = false;
  QString rock_state = kReliefUpper;
  std::vector<Point*> rock_upper_points;
  std::vector<Point*> rock_lower_points;
  bool slope_mode = false;
  QString slope_state = kReliefUpper;
  std::vector<Point*> slope_upper_points;
  std::vector<Point*> slope_lower_points;
  bool slope_fort_mode = false;
  QString slope_fort_state = kReliefUpper;
  std::vector<Point*> slope_fort_upper_points;
  std::vector<Point*> slope_fort_lower_points;

  bool lawn_delete_mode = false;

  // Hachure parameters of new cliff symbols.
  double cliff_stroke_factor = 0.75;
  double cliff_fan_strength = 0.8;

  // The outline mode and picks of one area kind.
  bool& contour_mode(AreaKind kind);
  std::vector<Point*>& selected_points(AreaKind kind);
};

}  // namespace karvel
