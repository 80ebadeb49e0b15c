#pragma once
// Canvas state of the surface tools: boundary picking and deletion,
// structural lines, TIN deletion and the edge flip.
#include <QPointer>
#include <QThread>
#include <optional>
#include <vector>

#include "canvas/state/canvas_types.h"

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

struct SurfaceToolState {
  bool delete_contour_mode = false;
  // Indices into the model's completed_contours.
  std::vector<std::size_t> selected_contours_for_delete;

  bool contour_selection_mode = false;
  std::vector<Point*> selected_contour_points;

  bool struct_line_active = false;
  std::vector<Point*> struct_line_points;
  bool struct_line_delete_active = false;
  std::optional<std::size_t> struct_line_selected_index;

  bool delete_tin_mode = false;

  bool edit_edge_mode = false;
  std::optional<EdgePreview> _edge_preview;
  bool _edge_pick_busy = false;
  QPointer<QThread> _edge_pick_thread;
  QPointer<QObject> _edge_pick_worker;
  // The edge grid index itself belongs to the edge-flip code; the canvas only
  // marks it stale when it drops its caches.
  bool _edge_index_dirty = true;
};

}  // namespace karvel
