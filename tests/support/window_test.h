#pragma once
// A main window on scripted prompts, for tests that drive the program
// through its menus, with a folder of its own for files; and a project as
// File > Save writes it.
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <memory>
#include <string>

#include "app/main_window.h"
#include "core/prompts.h"
#include "project_io/project_document.h"

namespace karvel::testing {

// `Prompts`: the scripted prompts, or a kind of them that does more.
template <typename Prompts>
class WindowTestWith : public ::testing::Test {
 protected:
  void SetUp() override {
    window = std::make_unique<MainWindow>(&prompts);
    window->autosave_path = dir.filePath(QStringLiteral("autosave"));
  }
  void TearDown() override {
    const QString settings = window->_settings_file_path;
    window->history.clear();  // its steps hold on to the window's model
    window.reset();
    QFile::remove(settings);
  }

  QTemporaryDir dir;
  Prompts prompts;
  std::unique_ptr<MainWindow> window;
};

using WindowTest = WindowTestWith<ScriptedPrompts>;

inline std::string saved_text(const PlanModel& m) {
  return build_project_document(m, DocumentForm::save, default_view_settings(), {}, Clock::time_point{});
}

}  // namespace karvel::testing
