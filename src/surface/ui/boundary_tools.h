#pragma once
// The boundary tools on the canvas: the manual boundary (picking its corner
// points), the highlight of boundaries picked for deletion, and the boundary
// layer that draws every boundary.
#include <functional>
#include <vector>

#include "canvas/canvas_tool.h"

namespace karvel {

// Picks three or more distinct survey points; a pick of the first point
// closes the ring and creates the boundary as a command.
class ManualBoundaryTool : public PointPickTool {
 public:
  // `repeat` is what Repeat runs after a boundary was created (the menu command).
  ManualBoundaryTool(DrawingWidget& canvas, std::function<void()> repeat);

  void start();
  void exit();
  void stop() override { exit(); }
  // Creates the boundary from three or more picks and ends the tool.
  void close();
  void remove_last_point();
  void show_menu(const QPoint& pos) override;

 protected:
  void on_pick(Point* point) override;

 private:
  std::function<void()> repeat_;
};

// The boundaries picked for deletion, drawn in red over the boundary layer.
class BoundaryDeleteTool : public CanvasTool {
 public:
  explicit BoundaryDeleteTool(DrawingWidget& canvas) : CanvasTool(canvas, ToolMode::delete_contour_mode) {}
  void draw_highlight(const PaintContext& ctx);

  // Indices into the model's completed_contours.
  std::vector<std::size_t> selected;
};

// The boundary layer: every boundary as a magenta ring, and the manual
// boundary's picks while it is active.
void draw_boundary_layer(DrawingWidget& canvas, const PaintContext& ctx);

}  // namespace karvel
