// Main window themes. (Filled in with the themes.)
#include "app/main_window.h"

namespace karvel {

void MainWindow::set_dark_theme() { is_dark_theme = true; }
void MainWindow::set_light_theme() { is_dark_theme = false; }
void MainWindow::toggle_theme() {
  if (is_dark_theme) set_light_theme(); else set_dark_theme();
}

}  // namespace karvel
