/*
 * Binds four command ids to their handlers in the registry. Each closure holds the context by
 * reference, so the context must outlive the handlers registered here.
 */
#include "project_io/ui/project_io_module.h"

#include "gui/app_context.h"
#include "gui/command_registry.h"
#include "project_io/ui/merge_projects_handler.h"

namespace karvel {

void register_project_io(AppContext& context, CommandRegistry& commands) {
  // Wraps each plain handler in a closure that calls it with the captured context.
  const auto on = [&](const char* id, void (*handler)(AppContext&)) {
    commands.set_handler(QString::fromUtf8(id), [&context, handler] { handler(context); });
  };
  on("points.load_txt", load_points_from_txt);
  on("points.load_dxf", load_points_from_dxf);
  on("points.load_geojson", load_points_from_geojson);
  on("file.merge", merge_projects);
}

}  // namespace karvel
