/*
 * Hooks the symbol menu entries to their tools. Each relief and area entry gets a handler that
 * needs an open project and a canvas. The handler starts the kind's tool and then records itself
 * as the Repeat command. The canvas tools are installed only once the canvas is ready; each area
 * tool gets a repeat closure that runs start_area_symbol again.
 */
#include "symbols/ui/symbols_module.h"

#include <exception>

#include "canvas/drawing_widget.h"
#include "core/plan_model.h"
#include "gui/app_context.h"
#include "gui/command_registry.h"
#include "symbols/relief_commands.h"
#include "symbols/ui/area_tool_rows.h"
#include "symbols/ui/delete_symbol_tool.h"
#include "symbols/ui/relief_tools.h"
#include "symbols/ui/symbols_canvas.h"

namespace karvel {

void start_area_symbol(AppContext& ctx, AreaKind kind) {
  if (!ctx.check_project_exists()) return;
  const AreaToolRow& row = area_tool_row(kind);
  try {
    ctx.show_status(area_prompt(row, ctx.language(), ctx.model().scale_factor()));
  } catch (const std::exception&) {
    // The tool starts without its prompt.
  }
  DrawingWidget* canvas = ctx.canvas();
  // The prompt may already be showing here, but with no canvas no tool starts.
  if (!canvas) return;
  try {
    start_area_outline_mode(*canvas, kind);
    // Recorded only after the start returns, so a start that throws never becomes Repeat. The
    // closure keeps ctx by reference.
    ctx.set_last_command(
        QString::fromUtf8(row.row_id), [&ctx, kind] { start_area_symbol(ctx, kind); }, true);
  } catch (const std::exception&) {
    // A start that fails leaves Repeat as it was.
  }
}

void start_relief_symbol(AppContext& ctx, ReliefKind kind) {
  if (!ctx.check_project_exists()) return;
  DrawingWidget* canvas = ctx.canvas();
  // A missing canvas or tool ends the handler silently, with no prompt shown.
  ReliefTool* tool = canvas ? relief_tool(*canvas, kind) : nullptr;
  if (!tool) return;
  try {
    tool->start();  // shows the tool's own prompt
    ctx.set_last_command(
        QString::fromUtf8(relief_row_id(kind)), [&ctx, kind] { start_relief_symbol(ctx, kind); }, true);
  } catch (const std::exception&) {
    // A start that fails leaves Repeat as it was.
  }
}

void register_symbols(AppContext& context, CommandRegistry& commands) {
  for (ReliefKind kind : kReliefKinds)
    commands.set_handler(QString::fromUtf8(relief_row_id(kind)),
                         [&context, kind] { start_relief_symbol(context, kind); });
  for (const AreaToolRow& row : area_tool_rows())
    commands.set_handler(QString::fromUtf8(row.row_id),
                         [&context, kind = row.kind] { start_area_symbol(context, kind); });
  // Installation waits for the canvas; each area kind's repeat callback is a fresh closure that
  // calls start_area_symbol.
  context.on_canvas_ready([&context](DrawingWidget& canvas) {
    install_symbols_canvas(canvas, [&context](AreaKind kind) {
      return std::function<void()>([&context, kind] { start_area_symbol(context, kind); });
    });
  });
  register_delete_symbol(context, commands);
}

}  // namespace karvel
