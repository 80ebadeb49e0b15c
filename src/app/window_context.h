/*
 * Besides a reference to one MainWindow, the context keeps two pieces of its own state: a mutable
 * cache that lets the const layer_visible remember the actions it found, and the installers queued
 * by on_canvas_ready until the window calls canvas_built.
 */
#pragma once
// The window's side of AppContext: every call forwards to the MainWindow.
#include <QAction>
#include <QPointer>
#include <functional>
#include <map>
#include <vector>

#include "gui/app_context.h"

namespace karvel {

class MainWindow;

class WindowContext final : public AppContext {
 public:
  // Only a reference is kept, so the window has to outlive this context.
  explicit WindowContext(MainWindow& window) : w_(window) {}

  PlanModel& model() override;
  CommandHistory& history() override;
  bool execute_command(CommandPtr command) override;
  void add_command(CommandPtr command) override;
  void undo_last_action() override;
  void redo_last_action() override;
  void set_last_command(const QString& id, std::function<void()> handler, bool supports_redo) override;
  QString last_command_id() const override;
  std::function<void()> last_command_function() const override;
  CommandRegistry& commands() override;
  bool check_project_exists() override;
  void update_menu_state() override;
  void hold_autosave() override;
  void release_autosave() override;
  Prompts& prompts() override;
  Language language() const override;
  bool is_dark_theme() const override;
  QWidget* window_widget() override;
  QString initial_directory() override;
  void show_status(const QString& text, int timeout_ms) override;
  void update_statusbar_coords(std::optional<double> north, std::optional<double> east) override;
  bool layer_visible(const QString& toggle_name) const override;
  std::map<QString, int>& contour_display_settings() override;
  DrawingWidget* canvas() override;
  void on_canvas_ready(std::function<void(DrawingWidget&)> install) override;
  // The window has built the canvas: runs what the subsystems asked for.
  void canvas_built(DrawingWidget& canvas);

 private:
  MainWindow& w_;
  // QPointer values turn null when their action is destroyed, so a cached entry cannot point at a
  // deleted action.
  mutable std::map<QString, QPointer<QAction>> toggles_;
  // Filled by on_canvas_ready before the canvas exists; emptied by canvas_built.
  std::vector<std::function<void(DrawingWidget&)>> canvas_installs_;
};

}  // namespace karvel
