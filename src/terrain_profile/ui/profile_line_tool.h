#pragma once
// The terrain profile's line choice on the canvas. At stage "select_line" the
// drawn line or polyline under the cursor becomes the candidate (a click
// takes it, a move only shows it); at stage "select_start" a left click
// anywhere takes the nearer end of the line as PK0, hands the selection over
// and ends the mode. The right button opens the exit menu; no key ends it.
// The red preview is drawn from this object by `draw_profile_preview`. It
// shares the annotation tools' pattern: start through the mode table, the
// one-entry exit menu, Escape ignored.
#include <QString>
#include <functional>
#include <optional>
#include <vector>

#include "cad_tools/ui/annotation_tools.h"
#include "core/records.h"
#include "terrain_profile/ui/profile_selection.h"

namespace karvel {

struct DrawElement;

inline const QString kProfileStageSelectLine = QStringLiteral("select_line");
inline const QString kProfileStageSelectStart = QStringLiteral("select_start");

class ProfileLineTool : public AnnotationTool {
 public:
  explicit ProfileLineTool(DrawingWidget& canvas);

  // Stage "select_line" with no line yet, source "Model".
  void start_select_line();
  // Stage "select_start" with a line already known (loaded from a file).
  void start_with_polyline(std::vector<Vec2> points, std::vector<bool> flags, const QString& source);
  // A move while the line is being chosen takes the element under the cursor
  // (through the canvas's element picker) as the candidate; a move over
  // nothing keeps the last candidate.
  void move_work(const QPoint& cursor) override;
  // The end of the line a click at `at` takes as PK0: the first vertex unless
  // the last is strictly nearer.
  static Vec2 pk0_for(const std::vector<Vec2>& points, Vec2 at);

  // Where the selection goes at the PK0 click (the settings dialog); a
  // failure there is the receiver's to report.
  std::function<void(const ProfileSelection&)> hand_over;

  std::optional<QString> stage;
  std::vector<Vec2> polyline_points;  // (east, north)
  std::vector<bool> original_flags;
  std::optional<Vec2> pk0;
  QString source_name;

 protected:
  void left(const QPoint& pos) override;
  // Clears the stage, line, flags, PK0 and source.
  void reset() override;

 private:
  // The line choice shared by the hover and the click: a drawn line or
  // polyline with at least two usable vertices becomes the mode's line;
  // false for anything else, which leaves the mode's line as it was.
  bool take_candidate(const DrawElement& element);
};

// The red line and, at stage "select_start", the ring round the end a click
// would take; nothing while the mode is off or without survey points.
void draw_profile_preview(DrawingWidget& canvas, const PaintContext& ctx);

}  // namespace karvel
