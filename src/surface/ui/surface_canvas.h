#pragma once
// The surface subsystem on the canvas: its tools (manual boundary, boundary
// deletion, TIN deletion, structural line and its deletion, edge flip) and the boundary
// layer, installed by install_surface_tools. The free functions below start
// and drive the tools for the menu handlers.
#include <QPoint>
#include <QPointF>
#include <functional>
#include <memory>
#include <optional>

namespace karvel {

class DrawingWidget;
struct LocalTinState;

// What Repeat runs after each tool's command: the menu command that started it.
struct SurfaceToolRepeats {
  std::function<void()> create_boundary_manually;
  std::function<void()> create_structural_line;
  std::function<void()> delete_structural_line;
  std::function<void()> edit_edge;
  std::function<void()> delete_boundary;
  std::function<void()> delete_tin;
};

// `local_tin`: the automatic local TIN update's index and contour boxes,
// which the edge flip keeps current (may be null).
void install_surface_tools(DrawingWidget& canvas, SurfaceToolRepeats repeats,
                           std::shared_ptr<LocalTinState> local_tin = nullptr);

// ---- manual boundary ----
void enter_contour_selection_mode(DrawingWidget& canvas);
void close_contour(DrawingWidget& canvas);
void remove_last_point(DrawingWidget& canvas);
void show_contour_context_menu(DrawingWidget& canvas, const QPoint& pos);
void exit_contour_selection_mode(DrawingWidget& canvas);

// ---- boundary deletion, TIN deletion inside a boundary ----
void start_delete_contour_mode(DrawingWidget& canvas);
void start_delete_tin_mode(DrawingWidget& canvas);

// ---- structural lines ----
void start_struct_line_mode(DrawingWidget& canvas);
void stop_struct_line_mode(DrawingWidget& canvas);
void start_delete_struct_line_mode(DrawingWidget& canvas);
void stop_delete_struct_line_mode(DrawingWidget& canvas);
void show_struct_line_context_menu(DrawingWidget& canvas, const QPoint& pos);
void finish_struct_line_build(DrawingWidget& canvas);
std::optional<int> pick_struct_line_at(DrawingWidget& canvas, const QPointF& screen_pos);

// ---- edge flip ----
void start_edit_edge_mode(DrawingWidget& canvas);

}  // namespace karvel
