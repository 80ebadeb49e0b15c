// What each command row does: the window's own commands here, every
// subsystem's through its register function.
#include "app/main_window.h"
#include "cad_tools/ui/cad_tools_module.h"
#include "canvas/drawing_widget.h"
#include "contouring/ui/contouring_module.h"
#include "pdf_print/ui/pdf_print_module.h"
#include "plan_export/ui/plan_export_module.h"
#include "project_io/ui/project_io_module.h"
#include "surface/ui/surface_module.h"
#include "symbols/ui/symbols_module.h"
#include "terrain_profile/ui/terrain_profile_module.h"

namespace karvel {

void MainWindow::register_commands() {
  CommandRegistry& r = *commands_;
  const auto on = [&r](const char* id, std::function<void()> handler) {
    r.set_handler(QString::fromUtf8(id), std::move(handler));
  };
  const auto member = [this](void (MainWindow::*handler)()) { return [this, handler] { (this->*handler)(); }; };
  // The canvas operations are reached at the moment of the call: the
  // commands exist before the canvas does.
  const auto canvas = [this](void (DrawingWidget::*operation)()) {
    return [this, operation] {
      if (drawing_widget) (drawing_widget->*operation)();
    };
  };

  on("file.new", member(&MainWindow::new_project));
  on("file.open", member(&MainWindow::open_project));
  on("file.close", member(&MainWindow::close_project));
  // Save and Save As report whether they wrote the file; the menu ignores it.
  on("file.save", [this] { save_project(); });
  on("file.save_as", [this] { save_project_as(); });
  on("file.properties", member(&MainWindow::project_properties));
  on("file.settings", member(&MainWindow::open_settings));
  on("file.exit", member(&MainWindow::exit_application));
  on("map.zoom_in", canvas(&DrawingWidget::zoom_in_view));
  on("map.zoom_out", canvas(&DrawingWidget::zoom_out_view));
  on("map.zoom_window", member(&MainWindow::menu_map_zoom_window));
  on("map.fit_view", canvas(&DrawingWidget::fit_to_content));
  on("edit.undo", member(&MainWindow::undo_last_action));
  on("edit.redo", member(&MainWindow::redo_last_action));
  on("window.language", member(&MainWindow::cycle_language));
  on("window.theme", member(&MainWindow::toggle_theme));
  on("about.description", member(&MainWindow::show_about_description));
  on("about.help", member(&MainWindow::show_about_help));

  register_project_io(*context_, r);
  register_surface(*context_, r);
  register_contouring(*context_, r);
  register_plan_export(*context_, r);
  register_terrain_profile(*context_, r);
  register_cad_tools(*context_, r);
  register_symbols(*context_, r);
  register_pdf_print(*context_, r);
}

}  // namespace karvel
