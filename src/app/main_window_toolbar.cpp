// Toolbar blocks. (Filled in with the toolbar blocks.)
#include "app/main_window.h"

namespace karvel {

void MainWindow::init_toolbar() {}
void MainWindow::_refresh_toolbar_actions() {}
void MainWindow::_refresh_toolbar_inputs_block() {}

}  // namespace karvel
