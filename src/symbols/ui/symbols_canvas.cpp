/*
 * Puts the symbol tools on the canvas and gives the menu handlers and the delete-symbol tool their
 * way in. install_symbols_canvas sets one outline tool per area row, each with a preview hook,
 * then installs the area symbol drawing and the relief tools. The other functions find a tool
 * again by its kind's mode, or work on the model and the canvas directly.
 */
#include "symbols/ui/symbols_canvas.h"

#include <exception>

#include "canvas/drawing_widget.h"
#include "gui/app_context.h"
#include "gui/command_registry.h"
#include "symbols/area_commands.h"
#include "symbols/area_pickers.h"
#include "symbols/ui/area_outline_tool.h"
#include "symbols/ui/area_symbol_paint.h"
#include "symbols/ui/relief_tools.h"

namespace karvel {

namespace {

// The tool stored under the kind's mode. The preview hook tests the result before using it; the
// start and stop functions do not.
AreaOutlineTool* outline_tool(const DrawingWidget& canvas, AreaKind kind) {
  return canvas.tool_as<AreaOutlineTool>(area_tool_mode(kind));
}

}  // namespace

void install_symbols_canvas(DrawingWidget& canvas, std::function<std::function<void()>(AreaKind)> repeat,
                            QRandomGenerator* random) {
  DrawingWidget* c = &canvas;
  for (const AreaToolRow& row : area_tool_rows()) {
    canvas.set_tool(std::make_unique<AreaOutlineTool>(canvas, row, repeat(row.kind), random));
    // The hook holds the canvas and the kind rather than the tool, so it looks the tool up again
    // on every paint.
    canvas.hooks.area_outline_preview(row.kind) = [c, kind = row.kind](const PaintContext& ctx) {
      if (const AreaOutlineTool* t = outline_tool(*c, kind)) t->draw_preview(ctx);
    };
  }
  install_area_symbol_drawing(canvas);
  install_relief_tools(canvas);
}

void start_area_outline_mode(DrawingWidget& canvas, AreaKind kind) {
  outline_tool(canvas, kind)->start();
}

void stop_area_outline_mode(DrawingWidget& canvas, AreaKind kind) {
  outline_tool(canvas, kind)->stop();
}

std::optional<std::size_t> pick_area_at(DrawingWidget& canvas, AreaKind kind, const QPoint& pos) {
  const std::optional<PointTransform> t = canvas.point_transform();
  // Without a transform there is no scene to map the position into, so nothing is picked.
  if (!t) return std::nullopt;
  // The scale and the plan's minimum corner, with the screen spot that corner maps to: padding
  // plus offset across, and the height less padding and offset down.
  const PickView view{t->scale, t->bounds.min_east, t->bounds.min_north, kScenePaddingPx + t->offset_x,
                      t->height - kScenePaddingPx - t->offset_y};
  const NorthEast world = t->to_world(QPointF(pos));
  return pick_area(canvas.app().model(), kind, view,
                   AreaClick{{double(pos.x()), double(pos.y())}, Vec2{world.east, world.north}});
}

void delete_area_at_index(DrawingWidget& canvas, AreaKind kind, std::size_t index) {
  AppContext& a = canvas.app();
  if (index >= a.model().areas(kind).size()) return;
  try {
    a.execute_command(std::make_unique<DeleteAreaCommand>(a.model(), kind, index));
    // Only a deleted landslide sets Repeat, and that entry reruns the delete-symbol command by its
    // name.
    if (kind == AreaKind::landslide)
      a.set_last_command(
          QStringLiteral("symbols.delete"), [&a] { a.commands().run(QStringLiteral("symbols.delete")); }, true);
  } catch (const std::exception&) {
    // execute_command has logged a failing command; the deletion shows no message.
  }
}

void start_delete_lawn_mode(DrawingWidget& canvas) {
  // The other modes are prepared first, then the flag is raised and the canvas repainted so its
  // cross shows.
  canvas.prepare_mode_start(ToolMode::lawn_delete_mode);
  canvas.set_active(ToolMode::lawn_delete_mode, true);
  canvas.setCursor(Qt::BlankCursor);
  canvas.update();
}

void stop_delete_lawn_mode(DrawingWidget& canvas) {
  canvas.set_active(ToolMode::lawn_delete_mode, false);
  canvas.setCursor(Qt::BlankCursor);
  canvas.update();
}

}  // namespace karvel
