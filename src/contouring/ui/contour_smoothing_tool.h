#pragma once
// The contour segment smoothing tool: the start A and end B of a stretch
// picked on one level as drawn, then a free point H; the stretch is replaced
// by the arc from A through H to B as one undoable command, and the tool
// waits for the next stretch. The rubber line and the arc follow the cursor.
#include <QPointF>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "canvas/canvas_tool.h"
#include "contouring/contour_hit_index.h"
#include "contouring/segment_smoothing.h"

namespace karvel {

struct SceneState;

// What the tool shows between its clicks, on the plan.
struct SmoothSegPreview {
  std::optional<std::pair<Vec2, Vec2>> rubber_line;  // from A to the cursor's contour point or the cursor
  std::vector<Vec2> curve;                           // the arc from A through the cursor to B
  std::optional<Vec2> snap_b;
  std::optional<Vec2> height_pt;  // the cursor as H
};

class ContourSmoothingTool : public CanvasTool {
 public:
  explicit ContourSmoothingTool(DrawingWidget& canvas);

  void start();
  void stop() override;
  // Left: the next pick; right: stop.
  void press(QMouseEvent& event) override;
  // The preview follows the cursor while one or two picks exist.
  void move_work(const QPoint& cursor) override;
  void overlay(const PaintContext& ctx) override;

  // The nearest point of a drawn contour within `max_px` + 1 pixels of a
  // screen position; none without contours or a valid view.
  std::optional<ContourHit> hit_at(const QPointF& screen, double max_px = 50.0);
  // Forgets the smoothed contours of the hit test (they are rebuilt on next use).
  void drop_hit_index() { index_.reset(); }

  const std::vector<ContourPick>& picks() const { return picks_; }
  const std::optional<SmoothSegPreview>& preview() const { return preview_; }

 private:
  void pick_on_contour(const QPointF& screen);
  void apply_arc(const QPointF& screen);
  // Drops picks and preview; with `prompt` the start prompt is shown again.
  void clear(bool prompt);
  void update_preview(const QPointF& screen);
  bool picks_still_valid() const;
  const ContourHitIndex* hit_index();

  std::vector<ContourPick> picks_;    // A, then B
  std::uint64_t picks_revision_ = 0;  // the contours' revision when A was picked
  std::optional<SmoothSegPreview> preview_;
  std::unique_ptr<ContourHitIndex> index_;
  std::pair<std::uint64_t, int> index_key_{0, 0};  // contours' revision, passes
};

// Starts the tool on the canvas (the menu handler's step).
void start_contour_smoothing(DrawingWidget& canvas);

}  // namespace karvel
