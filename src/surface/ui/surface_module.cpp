/*
 * Registers the surface menu commands and connects the canvas tools to them. register_surface
 * binds each command id to its handler through a lambda that holds the context by reference. It
 * then installs the automatic local TIN update and keeps its state. Once the canvas is ready, it
 * installs the surface tools with one Repeat callback per tool and that same state.
 */
#include "surface/ui/surface_module.h"

#include "gui/app_context.h"
#include "gui/command_registry.h"
#include "surface/local_tin.h"
#include "surface/ui/surface_canvas.h"

namespace karvel {

void register_surface(AppContext& context, CommandRegistry& commands) {
  const auto on = [&](const char* id, void (*handler)(AppContext&)) {
    commands.set_handler(QString::fromUtf8(id), [&context, handler] { handler(context); });
  };
  on("surface.structural_line", create_structural_line);
  on("surface.delete_structural_line", delete_structural_line);
  on("surface.boundary_manual", create_boundary_manually);
  on("surface.boundary_auto", create_boundary_automatically);
  on("surface.build_tin", build_tin_surface);
  on("surface.edit_edge", edit_tin_edge);
  on("surface.delete_boundary", delete_boundary);
  on("surface.delete_tin", delete_tin_in_boundary);
  // This runs at registration, before any canvas exists, so the after-execute hook is set early;
  // the returned state is captured by value below and handed to the edge flip tool.
  std::shared_ptr<LocalTinState> local_tin = install_local_tin_update(context);

  // The tools record the menu command that started them for Repeat.
  context.on_canvas_ready([&context, local_tin](DrawingWidget& canvas) {
    // The braced list fills SurfaceToolRepeats in member order: manual boundary, structural line,
    // its deletion, edge flip, boundary deletion, TIN deletion. Reordering either side would
    // change which command Repeat runs after a tool.
    install_surface_tools(
        canvas,
        {[&context] { create_boundary_manually(context); }, [&context] { create_structural_line(context); },
         [&context] { delete_structural_line(context); }, [&context] { edit_tin_edge(context); },
         [&context] { delete_boundary(context); }, [&context] { delete_tin_in_boundary(context); }},
        local_tin);
  });
}

}  // namespace karvel
