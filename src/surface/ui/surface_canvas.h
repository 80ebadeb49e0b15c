#pragma once
// The surface tools that live on the canvas: the manual boundary, the
// structural line and its deletion, and the boundary layer. Their state is
// the canvas's (SurfaceToolState); their behaviour is installed into the
// canvas's mode table and paint steps by install_surface_canvas.
#include <QPoint>
#include <QPointF>
#include <optional>

namespace karvel {

class DrawingWidget;
struct PaintContext;

void install_surface_canvas(DrawingWidget& canvas);

// ---- manual boundary ----
void enter_contour_selection_mode(DrawingWidget& canvas);
// Creates the boundary from three or more picks and ends the tool.
void close_contour(DrawingWidget& canvas);
void remove_last_point(DrawingWidget& canvas);
void show_contour_context_menu(DrawingWidget& canvas, const QPoint& pos);
void exit_contour_selection_mode(DrawingWidget& canvas);
// The boundary layer: every boundary as a magenta ring, and the picks.
void draw_contour_selection(DrawingWidget& canvas, const PaintContext& ctx);

// ---- structural lines ----
void start_struct_line_mode(DrawingWidget& canvas);
void stop_struct_line_mode(DrawingWidget& canvas);
void start_delete_struct_line_mode(DrawingWidget& canvas);
void stop_delete_struct_line_mode(DrawingWidget& canvas);
void show_struct_line_context_menu(DrawingWidget& canvas, const QPoint& pos);
// Builds the line from the picks as a command; always ends the tool.
void finish_struct_line_build(DrawingWidget& canvas);
std::optional<int> pick_struct_line_at(DrawingWidget& canvas, const QPointF& screen_pos);

}  // namespace karvel
