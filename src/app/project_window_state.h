#pragma once
// The open project as the window shows it: the View toggles that are stored
// with the project, the three parameters in the toolbar inputs and the
// project label. Used by the window's project lifecycle and Save.
#include "project_io/project_document.h"

namespace karvel {

class MainWindow;

// The stored View toggles as the window's View menu has them, and back.
ViewSettings current_view_settings(const MainWindow& w);
void apply_view_settings(MainWindow& w, const ViewSettings& view);

// The three parameters in the toolbar inputs.
void show_parameters_in_toolbar(MainWindow& w);

// "Название проекта" in the status bar's project label.
void show_no_project_label(MainWindow& w);

}  // namespace karvel
