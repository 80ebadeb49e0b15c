#pragma once
// Menu entries whose tool has not been built yet call a stand-in handler that
// says so, rather than doing nothing silently or pretending it worked.
#include "app/main_window.h"

namespace karvel {

// Shows "This function is not available yet." in the current language.
void report_not_available(MainWindow& window);

}  // namespace karvel

// Defines a MainWindow handler that only reports that it is not available.
#define KARVEL_HANDLER_NOT_AVAILABLE(handler) \
  void MainWindow::handler() {                \
    report_not_available(*this);              \
  }
