#pragma once
// The edge flip on the canvas: the interior edge picked for a flip, shown
// with its new diagonal, and the worker that searches the edge under the
// cursor.
#include <QPointer>
#include <QThread>
#include <optional>

#include "canvas/canvas_tool.h"

namespace karvel {

// The interior edge picked for a flip: its ends, the places of its two
// triangles in tin_triangles and the corners opposite it (the new diagonal).
struct EdgePreview {
  Point* p1 = nullptr;
  Point* p2 = nullptr;
  int i1 = -1;
  int i2 = -1;
  Point* opp1 = nullptr;
  Point* opp2 = nullptr;
};

class EdgeFlipTool : public CanvasTool {
 public:
  explicit EdgeFlipTool(DrawingWidget& canvas) : CanvasTool(canvas, ToolMode::edit_edge_mode) {}

  // The edge in orange and its new diagonal dashed in magenta.
  void overlay(const PaintContext& ctx) override;
  QList<QThread*> threads() const override;
  void caches_dropped() override { index_dirty = true; }

  std::optional<EdgePreview> preview;
  bool pick_busy = false;
  QPointer<QThread> pick_thread;
  QPointer<QObject> pick_worker;
  // The edge grid index belongs to the edge-flip code; the tool marks it
  // stale when the canvas drops its caches.
  bool index_dirty = true;
};

}  // namespace karvel
