// The window's history runs the automatic local TIN update after each command.
#include <memory>

#include "core/command_history.h"
#include "gui/app_context.h"
#include "surface/local_tin_update.h"
#include "surface/ui/surface_module.h"

namespace karvel {

std::shared_ptr<LocalTinState> install_local_tin_update(AppContext& ctx) {
  LocalTinServices services;
  services.execute = [&ctx](CommandPtr command) { return ctx.execute_command(std::move(command)); };
  services.canvas_exists = [&ctx] { return ctx.canvas() != nullptr; };
  services.full_build = [&ctx] { build_tin_surface_keeping_contours(ctx); };
  services.top_entry = [&ctx]() -> Command* {
    auto& stack = ctx.history().undo_stack;
    return stack.empty() ? nullptr : stack.back().get();
  };
  auto updater = std::make_shared<LocalTinUpdater>(ctx.model(), std::move(services));
  ctx.history().after_execute = [updater](Command& command) { updater->after_command(command); };
  // The points go after the history is cleared: an index build ahead,
  // which reads them, stops first.
  ctx.history().before_clear = [state = updater->state()] { state->index.cancel_ahead(); };
  // A command may write a point's height while the build reads it.
  ctx.history().before_change = [state = updater->state()] { state->index.finish_ahead(); };
  return updater->state();
}

}  // namespace karvel
