#pragma once
// Small pieces shared by the imports, the merge and the window's project
// lifecycle (src/app).
#include <QString>

#include "core/language.h"
#include "gui/app_context.h"

namespace karvel {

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

// Why Open and Merge refuse a JSON file that holds no project.
QString not_a_project_text(Language lang);

}  // namespace karvel
