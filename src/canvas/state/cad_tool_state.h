#pragma once
// Canvas state of the point, COGO, drawing and annotation tools: the mode
// flags and what each tool has picked so far. The tools' own code fills and
// clears these; the canvas reads them for its overlays, moves and keys.
#include <QString>
#include <optional>
#include <vector>

#include "canvas/state/canvas_types.h"
#include "core/draw_element_list.h"

namespace karvel {

inline const QString kStageSelectingPoints = QStringLiteral("selecting_points");
inline const QString kStageSelectingSide = QStringLiteral("selecting_side");
inline const QString kStageConfirming = QStringLiteral("confirming");

struct CadToolState {
  // Delete points in a rectangle.
  std::optional<QPoint> delete_rect_start;
  std::optional<QPoint> delete_rect_end;
  std::optional<NorthEast> delete_rect_world_start;
  std::optional<NorthEast> delete_rect_world_end;
  std::vector<Point*> delete_rect_points;

  // COGO constructions.
  std::vector<Point*> selected_cogo_points;
  QString cogo_perpendicular_state = kStageSelectingPoints;
  QString cogo_polar_state = kStageSelectingPoints;
  QString cogo_line_state = kStageSelectingPoints;
  QString cogo_linear_intersection_state = kStageSelectingPoints;
  QString cogo_line_intersection_state = kStageSelectingPoints;

  // The text tool.
  std::optional<Anchor> drawing_text_position;
  std::optional<QString> drawing_text_content;
  double drawing_text_rotation = 0.0;

  // Picking points and elements to delete; editing heights; new points.
  std::vector<Point*> selected_points_for_delete;
  // Elements of the model's draw_elements, by identity; held, so an undo
  // that takes one out of the list leaves no dangling selection.
  std::vector<DrawElementPtr> selected_draw_elements_for_delete;
  std::vector<Point*> create_points_session;

  // Annotations.
  Point* annotation_coord_leader_point = nullptr;
  std::optional<Vec2> annotation_coord_leader_text_position;
  std::optional<QString> annotation_stationing_stage;
  std::optional<Anchor> annotation_floor_height_position;
  std::optional<QString> annotation_floor_height_content;
  double annotation_floor_height_rotation = 0.0;
  std::optional<Anchor> annotation_slope_height_position;
  std::optional<QString> annotation_slope_height_content;
  double annotation_slope_height_rotation = 0.0;
};

}  // namespace karvel
