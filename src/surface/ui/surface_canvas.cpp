/*
 * Creates the surface tools on a canvas, wires the canvas hooks to them and to the shared local
 * TIN state, and supplies the menu entry points. Each entry point looks up a registered tool by
 * its mode and calls one method on it. The lookups dereference the result of tool_as without a
 * check, so install_surface_tools must have run on that canvas before any entry point is used.
 */
#include "surface/ui/surface_canvas.h"

#include <exception>

#include "canvas/drawing_widget.h"
#include "gui/app_context.h"
#include "surface/local_tin.h"
#include "surface/ui/boundary_tools.h"
#include "surface/ui/edge_flip_tool.h"
#include "surface/ui/structural_line_tools.h"

namespace karvel {

namespace {

// These helpers assume the tool for the mode was registered; they do no null check.
ManualBoundaryTool& boundary_tool(DrawingWidget& canvas) {
  return *canvas.tool_as<ManualBoundaryTool>(ToolMode::contour_selection_mode);
}
StructuralLineTool& line_tool(DrawingWidget& canvas) {
  return *canvas.tool_as<StructuralLineTool>(ToolMode::struct_line_active);
}
StructuralLineDeleteTool& line_delete_tool(DrawingWidget& canvas) {
  return *canvas.tool_as<StructuralLineDeleteTool>(ToolMode::struct_line_delete_active);
}

}  // namespace

void install_surface_tools(DrawingWidget& canvas, SurfaceToolRepeats repeats,
                           std::shared_ptr<LocalTinState> local_tin) {
  // Each tool takes ownership of its own repeat callback, moved out of repeats.
  canvas.set_tool(std::make_unique<ManualBoundaryTool>(canvas, std::move(repeats.create_boundary_manually)));
  canvas.set_tool(std::make_unique<BoundaryDeleteTool>(canvas, std::move(repeats.delete_boundary)));
  canvas.set_tool(std::make_unique<TinDeleteTool>(canvas, std::move(repeats.delete_tin)));
  canvas.set_tool(std::make_unique<StructuralLineTool>(canvas, std::move(repeats.create_structural_line)));
  canvas.set_tool(std::make_unique<StructuralLineDeleteTool>(canvas, std::move(repeats.delete_structural_line)));
  // Height lookups on the canvas read the index the local edits keep current.
  canvas.hooks.triangle_index = height_index_source(local_tin);
  // With a null state the canvas gets no journal (nullptr), while the hook itself stays installed.
  canvas.hooks.local_edits = [state = local_tin]() -> const LocalEditJournal* {
    return state ? &state->journal : nullptr;
  };
  // A TIN changed as a whole (a build, Open, a deletion, a merge) gets its
  // index built on a worker while it is painted, not at the first edit.
  canvas.hooks.prepare_for_edits = [c = &canvas, state = local_tin] {
    try {
      // A null state makes this hook do nothing.
      if (state) build_index_ahead(c->app().model(), *state);
    } catch (const std::exception&) {
      // No copy of the list to be had: the first edit builds the index.
    }
  };
  // local_tin is moved into the edge flip tool only here. The hooks above must have taken their
  // copies of the pointer first, or they would hold a null state.
  canvas.set_tool(std::make_unique<EdgeFlipTool>(canvas, std::move(local_tin), std::move(repeats.edit_edge)));

  // The layer and highlight hooks capture the canvas by pointer and look up their tool on each
  // call, so a missing tool just skips the drawing.
  DrawingWidget* c = &canvas;
  canvas.hooks.layer(PaintStep::surface_boundaries) = [c](const PaintContext& ctx) { draw_boundary_layer(*c, ctx); };
  canvas.hooks.layer(PaintStep::boundary_delete_highlight) = [c](const PaintContext& ctx) {
    if (auto* t = c->tool_as<BoundaryDeleteTool>(ToolMode::delete_contour_mode)) t->draw_highlight(ctx);
  };
  canvas.hooks.highlighted_structural_line = [c]() -> std::optional<std::size_t> {
    const auto* t = c->tool_as<StructuralLineDeleteTool>(ToolMode::struct_line_delete_active);
    // The selection is highlighted only while the delete tool exists and is active; after stop its
    // selection is reset anyway.
    if (!t || !t->active()) return std::nullopt;
    return t->selected;
  };
}

// ---------------------------------------------------------------- manual boundary

void enter_contour_selection_mode(DrawingWidget& canvas) {
  boundary_tool(canvas).start();
}
void close_contour(DrawingWidget& canvas) {
  boundary_tool(canvas).close();
}
void remove_last_point(DrawingWidget& canvas) {
  boundary_tool(canvas).remove_last_point();
}
void show_contour_context_menu(DrawingWidget& canvas, const QPoint& pos) {
  boundary_tool(canvas).show_menu(pos);
}
void exit_contour_selection_mode(DrawingWidget& canvas) {
  boundary_tool(canvas).exit();
}

// ---------------------------------------------------------------- deletions

void start_delete_contour_mode(DrawingWidget& canvas) {
  // These entry points also dereference the lookup directly, like the helpers above.
  canvas.tool_as<BoundaryDeleteTool>(ToolMode::delete_contour_mode)->start();
}
void start_delete_tin_mode(DrawingWidget& canvas) {
  canvas.tool_as<TinDeleteTool>(ToolMode::delete_tin_mode)->start();
}

// ---------------------------------------------------------------- structural lines

void start_struct_line_mode(DrawingWidget& canvas) {
  line_tool(canvas).start();
}
void stop_struct_line_mode(DrawingWidget& canvas) {
  line_tool(canvas).stop();
}
void start_delete_struct_line_mode(DrawingWidget& canvas) {
  line_delete_tool(canvas).start();
}
void stop_delete_struct_line_mode(DrawingWidget& canvas) {
  line_delete_tool(canvas).stop();
}
void show_struct_line_context_menu(DrawingWidget& canvas, const QPoint& pos) {
  line_tool(canvas).show_menu(pos);
}
void finish_struct_line_build(DrawingWidget& canvas) {
  line_tool(canvas).finish();
}
std::optional<int> pick_struct_line_at(DrawingWidget& canvas, const QPointF& screen_pos) {
  // Picking here only returns the hit index; it does not change the delete tool's selection.
  return line_delete_tool(canvas).pick_at(screen_pos);
}

// ---------------------------------------------------------------- edge flip

void start_edit_edge_mode(DrawingWidget& canvas) {
  // start_edit_edge_mode only calls start on the edge flip tool registered for edit_edge_mode.
  canvas.tool_as<EdgeFlipTool>(ToolMode::edit_edge_mode)->start();
}

}  // namespace karvel
