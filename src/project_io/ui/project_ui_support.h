#pragma once
// Small pieces shared by the project file handlers of the main window.
#include <QString>

#include "app/main_window.h"
#include "project_io/project_document.h"

namespace karvel {

// Holds the autosave off for as long as it lives.
class AutosaveBlock {
 public:
  explicit AutosaveBlock(MainWindow& w) : w_(w) { ++w_.autosave_blocked; }
  ~AutosaveBlock() { --w_.autosave_blocked; }
  AutosaveBlock(const AutosaveBlock&) = delete;
  AutosaveBlock& operator=(const AutosaveBlock&) = delete;

 private:
  MainWindow& w_;
};

// "Новый проект", "New project" or "新項目": the names of a project that has none.
bool is_default_project_name(const QString& name);
QString default_project_name(Language lang);

// The stored View toggles as the window's View menu has them, and back.
ViewSettings current_view_settings(const MainWindow& w);
void apply_view_settings(MainWindow& w, const ViewSettings& view);

// The three parameters in the toolbar inputs.
void show_parameters_in_toolbar(MainWindow& w);

// "Название проекта" in the status bar's project label.
void show_no_project_label(MainWindow& w);

}  // namespace karvel
