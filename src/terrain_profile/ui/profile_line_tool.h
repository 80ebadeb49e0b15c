#pragma once
// The terrain profile's line choice on the canvas: while the profile waits for
// its line, the drawn line or polyline under the cursor becomes the candidate.
// Building the profile itself is not here.
#include <QString>
#include <optional>
#include <vector>

#include "canvas/canvas_tool.h"
#include "core/records.h"

namespace karvel {

struct DrawElement;

inline const QString kProfileStageSelectLine = QStringLiteral("select_line");
inline const QString kProfileStageSelectStart = QStringLiteral("select_start");

class ProfileLineTool : public CanvasTool {
 public:
  explicit ProfileLineTool(DrawingWidget& canvas) : CanvasTool(canvas, ToolMode::profile_mode_active) {}

  // A move while the line is being chosen takes the element under the cursor
  // (through the canvas's element picker) as the candidate; a move over
  // nothing keeps the last candidate.
  void move_work(const QPoint& cursor) override;

  std::optional<QString> stage;
  std::vector<Vec2> polyline_points;  // (east, north)
  std::vector<bool> original_flags;
  std::optional<Vec2> pk0;
  QString source_name;

 private:
  void take_candidate(const DrawElement& element);
};

}  // namespace karvel
