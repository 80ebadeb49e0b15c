#pragma once
// Canvas state of the text tool and the element deletion: what each has
// picked so far (the point, COGO, drawing and annotation tools keep theirs
// in their tool objects). The tools' own code fills and clears these; the canvas reads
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
  // The text tool.
  std::optional<Anchor> drawing_text_position;
  std::optional<QString> drawing_text_content;
  double drawing_text_rotation = 0.0;

  // Picking elements to delete.
  // Elements of the model's draw_elements, by identity; held, so an undo
  // that takes one out of the list leaves no dangling selection.
  std::vector<DrawElementPtr> selected_draw_elements_for_delete;
};

}  // namespace karvel
