#pragma once
// Small pieces shared by the project file handlers and the imports.
#include <QString>

#include "core/language.h"
#include "gui/app_context.h"
#include "project_io/project_document.h"

namespace karvel {

class MainWindow;

// Holds the autosave off for as long as it lives.
class AutosaveBlock {
 public:
  explicit AutosaveBlock(AppContext& ctx) : ctx_(ctx) { ctx_.hold_autosave(); }
  ~AutosaveBlock() { ctx_.release_autosave(); }
  AutosaveBlock(const AutosaveBlock&) = delete;
  AutosaveBlock& operator=(const AutosaveBlock&) = delete;

 private:
  AppContext& ctx_;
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
