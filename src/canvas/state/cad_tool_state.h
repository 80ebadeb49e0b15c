#pragma once
// Canvas state of the element deletion: the elements picked so far (the
// point, COGO, drawing, text and annotation tools keep theirs in their tool
// objects). The tool's own code fills and clears it; the element layer
// reads it to draw picked stationing items and marks in red.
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
};

}  // namespace karvel
