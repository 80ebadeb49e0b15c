#pragma once
// The window's side of AppContext: every call forwards to the MainWindow.
#include <QAction>
#include <QPointer>
#include <map>

#include "gui/app_context.h"

namespace karvel {

class MainWindow;

class WindowContext final : public AppContext {
 public:
  explicit WindowContext(MainWindow& window) : w_(window) {}

  PlanModel& model() override;
  CommandHistory& history() override;
  bool execute_command(CommandPtr command) override;
  void add_command(CommandPtr command) override;
  void undo_last_action() override;
  void redo_last_action() override;
  void set_last_command(const QString& name, std::function<void()> handler, bool supports_redo) override;
  QString last_command_name() const override;
  std::function<void()> last_command_function() const override;
  CommandRegistry& commands() override;
  bool check_project_exists() override;
  QString initial_directory() override;
  Prompts& prompts() override;
  Language language() const override;
  bool is_dark_theme() const override;
  QWidget* window_widget() override;
  void show_status(const QString& text, int timeout_ms) override;
  void update_statusbar_coords(std::optional<double> north, std::optional<double> east) override;
  bool layer_visible(const QString& toggle_name) const override;
  std::map<QString, int>& contour_display_settings() override;
  DrawingWidget* canvas() override;

 private:
  MainWindow& w_;
  mutable std::map<QString, QPointer<QAction>> toggles_;
};

}  // namespace karvel
