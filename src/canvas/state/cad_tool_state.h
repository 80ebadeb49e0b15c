#pragma once
// Canvas state of the drawing and annotation tools: what each tool has
// picked so far (the point and COGO tools keep theirs in their tool
// objects). The tools' own code fills and clears these; the canvas reads
// them for its overlays, moves and keys.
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
  // Picking elements to delete.
  // Elements of the model's draw_elements, by identity; held, so an undo
  // that takes one out of the list leaves no dangling selection.
  std::vector<DrawElementPtr> selected_draw_elements_for_delete;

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
