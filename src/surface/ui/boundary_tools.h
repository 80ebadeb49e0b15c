#pragma once
// The boundary tools on the canvas: the manual boundary (picking its corner
// points), boundary deletion, TIN deletion inside a boundary, and the
// boundary layer that draws every boundary.
#include <QPointF>
#include <cstdint>
#include <functional>
#include <optional>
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
  // A move while picking changes nothing but the cross cursor: only the
  // cursor area is repainted.
  bool move_repaints_whole() override { return false; }

 protected:
  void on_pick(Point* point) override;

 private:
  std::function<void()> repeat_;
};

// Boundary deletion: left presses pick boundaries by their outline, the
// right-button menu deletes them (with the TIN inside) as one command. The
// picks are places in completed_contours, held only while that list is
// unchanged: after an undo or any other change of the list they are
// dropped, so a place can never name another boundary.
class BoundaryDeleteTool : public CanvasTool {
 public:
  // `repeat` is what Repeat runs after a deletion (the menu command).
  BoundaryDeleteTool(DrawingWidget& canvas, std::function<void()> repeat);

  void start();
  void stop() override;
  void press(QMouseEvent& event) override;
  // The boundary whose outline (closing side included) passes nearest to a
  // screen position within max(10, 1.5 x snap distance) px; the first in
  // list order among equally near ones.
  std::optional<std::size_t> find_nearest(const QPointF& screen_pos) const;
  void show_menu(const QPoint& pos);
  void remove_last_pick();
  // Deletes the picked boundaries through a command and ends the tool.
  void delete_selected();
  // The picked boundaries in red over the boundary layer.
  void draw_highlight(const PaintContext& ctx);
  // The picks, in picking order, still valid for the list as it is now.
  const std::vector<std::size_t>& selected();

 private:
  void drop_stale_picks();

  std::vector<std::size_t> selected_;
  std::uint64_t picked_revision_ = 0;  // completed_contours' revision the picks belong to
  std::function<void()> repeat_;
};

// TIN deletion inside a boundary: one left press inside a boundary removes
// the triangles whose centroid lies inside it; the tool ends after that
// press whatever it found.
class TinDeleteTool : public CanvasTool {
 public:
  // `repeat` is what Repeat runs after the press (the menu command).
  TinDeleteTool(DrawingWidget& canvas, std::function<void()> repeat);

  void start();
  void stop() override;
  void press(QMouseEvent& event) override;
  // The press's work at a plan position.
  void delete_at(double north, double east);

 private:
  std::function<void()> repeat_;
};

// The boundary layer: every boundary as a magenta ring, and the manual
// boundary's picks while it is active.
void draw_boundary_layer(DrawingWidget& canvas, const PaintContext& ctx);

}  // namespace karvel
