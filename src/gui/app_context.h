#pragma once
// What the window offers to everything below it: the canvas, the subsystems'
// command handlers and tools, and the dialogs. The window implements it;
// nothing under src/canvas, src/gui, src/utils or a subsystem folder needs
// the window's own header, and a test can give a handler a context of its own.
#include <QString>
#include <functional>
#include <map>
#include <optional>

#include "core/command.h"
#include "core/language.h"

class QWidget;

namespace karvel {

class CommandHistory;
class CommandRegistry;
class DrawingWidget;
class PlanModel;
class Prompts;

class AppContext {
 public:
  virtual ~AppContext() = default;

  // ----- the open project and its history -----
  virtual PlanModel& model() = 0;
  virtual CommandHistory& history() = 0;
  // Runs and records a command (menu state, dirty mark and the automatic TIN
  // update included); returns whether it ran. The failure's text is in
  // history().last_error.
  virtual bool execute_command(CommandPtr command) = 0;
  // Records a change the caller has already applied.
  virtual void add_command(CommandPtr command) = 0;
  virtual void undo_last_action() = 0;
  virtual void redo_last_action() = 0;
  // Records the last started menu command for Repeat: its row id and what
  // Repeat runs.
  virtual void set_last_command(const QString& id, std::function<void()> handler, bool supports_redo = false) = 0;
  // The row id and function Repeat offers; empty and null when none.
  virtual QString last_command_id() const = 0;
  virtual std::function<void()> last_command_function() const = 0;
  // Every command row with its handler.
  virtual CommandRegistry& commands() = 0;
  // Runs a command and tells the user when it did not run: `success_text` in
  // an information box only after it ran, else a warning with the failure's text.
  bool execute_and_report(CommandPtr command, const QString& success_title = {}, const QString& success_text = {});
  // True when a project is open; otherwise warns the user and returns false.
  virtual bool check_project_exists() = 0;
  // Enables the menu entries that follow the open project and its points.
  virtual void update_menu_state() = 0;
  // While held (holds count), the autosave timer's ticks do nothing, so no
  // half-changed model is written.
  virtual void hold_autosave() = 0;
  virtual void release_autosave() = 0;
  // True when the project has survey points; otherwise warns "No points"
  // (load points first) and returns false.
  bool check_points_exist();

  // ----- the user -----
  virtual Prompts& prompts() = 0;
  virtual Language language() const = 0;
  // One of three texts for the interface language.
  QString tr(const QString& ru, const QString& en, const QString& zh) const {
    return pick_text(language(), ru, en, zh);
  }
  virtual bool is_dark_theme() const = 0;
  // The window, as the parent of dialogs and boxes.
  virtual QWidget* window_widget() = 0;
  // The folder the file choosers start in.
  virtual QString initial_directory() = 0;
  virtual void show_status(const QString& text, int timeout_ms = 0) = 0;
  virtual void update_statusbar_coords(std::optional<double> north = std::nullopt,
                                       std::optional<double> east = std::nullopt) = 0;
  // Whether a View toggle (by object name, e.g. "action_points") is on.
  virtual bool layer_visible(const QString& toggle_name) const = 0;
  // {"chaikin_iterations": 1..6}, held in memory only.
  virtual std::map<QString, int>& contour_display_settings() = 0;

  // ----- the canvas (null while the window is being built) -----
  virtual DrawingWidget* canvas() = 0;
  // Runs `install` on the canvas once the window has built it (at once when
  // it exists already), in the order given. A subsystem's register function
  // installs its tools, paint steps and canvas services this way.
  virtual void on_canvas_ready(std::function<void(DrawingWidget&)> install) = 0;
};

}  // namespace karvel
