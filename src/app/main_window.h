#pragma once
// The program's one top-level window and the owner of the open project.
// Its operations are grouped by subsystem; each group is defined in its own
// source file (named in the group's heading) so that subsystems grow apart.
#include <QLabel>
#include <QMainWindow>
#include <QPointer>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "core/command_history.h"
#include "core/language.h"
#include "core/plan_model.h"
#include "core/prompts.h"

class QAction;
class QMenu;
class QMenuBar;
class QThread;

namespace karvel {

class DrawingWidget;

inline const QString kWindowTitleBase = QStringLiteral("Karvel - Pelomir v.2.02");

class MainWindow : public QMainWindow {
  Q_OBJECT

 public:
  // `prompts` answers every dialog; null means the real Qt dialogs.
  explicit MainWindow(Prompts* prompts = nullptr, QWidget* parent = nullptr);
  ~MainWindow() override;

  // ===== model and project state (main_window.cpp) =====
  PlanModel model;
  QString language = kLanguageRu;  // display name of the interface language
  bool is_dark_theme = false;
  QString autosave_path;
  int autosave_interval = 5;  // minutes
  int cross_cursor_size = 20;  // half-length of the cursor cross's arms, pixels
  std::map<QString, int> contour_display_settings{{QStringLiteral("chaikin_iterations"), 2}};

  Prompts& prompts() { return *prompts_; }
  void set_prompts(Prompts* prompts);

  QString _tr(const QString& ru, const QString& en, const QString& zh) const {
    return pick_text(language_from_name(language), ru, en, zh);
  }
  Language current_language() const { return language_from_name(language); }

  // ===== commands, undo, redo, repeat (main_window.cpp) =====
  CommandHistory history;
  // Runs and records a command; returns whether it ran. The failure's text
  // is in history.last_error.
  bool execute_command(CommandPtr command);
  void add_command(CommandPtr command);
  void undo_last_action();
  void redo_last_action();
  bool can_undo() const { return history.can_undo(); }
  bool can_redo() const { return history.can_redo(); }
  void set_last_command(const QString& name, std::function<void()> handler, bool supports_redo = false);
  QString last_command_name;
  std::function<void()> last_command_function;
  // Runs a command and tells the user when it did not run: `success` as an
  // information box only after it ran, else a warning with the failure's text.
  bool execute_and_report(CommandPtr command, const QString& success_title = {}, const QString& success_text = {});

  // ===== construction, menu state, project guard (main_window.cpp) =====
  void update_menu_state();
  bool check_project_exists();
  bool project_is_open() const { return model.project_is_open(); }

  // ===== shut-down (main_window_shutdown.cpp) =====
  void exit_application();
  // The save question of window close and File > Exit. Returns false when the
  // shut-down must stop (Cancel, or a failed save the user won't give up).
  bool confirm_close_with_save();
  // Worker threads still running at close: ask each to quit, wait, and only
  // then terminate one that would not stop.
  void stop_worker_threads();

  // ===== languages and localised texts (main_window_language.cpp) =====
  QString _lang_code() const;
  std::pair<QString, QString> _coord_prefixes() const;
  void update_statusbar_coords(std::optional<double> north = std::nullopt, std::optional<double> east = std::nullopt);
  void update_window_title();
  void update_ui_language();
  void cycle_language();
  QString _localize_command_name(const QString& name) const;

  // ===== settings file and start folders (main_window_settings.cpp) =====
  void load_settings();
  void save_settings();
  QString get_initial_directory();

  // ===== menus and toolbars (main_window_menus.cpp, main_window_toolbar.cpp) =====
  void build_menus();
  void _refresh_menu_translations();
  void init_toolbar();
  void _refresh_toolbar_actions();
  void _refresh_toolbar_inputs_block();

  // ===== themes (main_window_theme.cpp) =====
  void set_dark_theme();
  void set_light_theme();
  void toggle_theme();

  // ===== project files and point import (project_io/ui) =====
  // Writes the open project; returns whether the file was written.
  bool save_project();
  bool save_project_as();
  void setup_autosave_timer(int interval_minutes);
  void perform_autosave();

  // ===== widgets =====
  QMenuBar* menu_bar = nullptr;
  QToolBar* toolbar = nullptr;
  std::vector<QToolBar*> extra_toolbars;
  QStatusBar* statusBar_ = nullptr;
  QLabel* nord_label = nullptr;
  QLabel* east_label = nullptr;
  QLabel* project_label = nullptr;
  QLabel* face_label = nullptr;
  QTimer* autosave_timer = nullptr;
  DrawingWidget* drawing_widget = nullptr;

  // File and Points entries whose state follows the project.
  QAction* save_action = nullptr;
  QAction* save_as_action = nullptr;
  QAction* save_dxf_action = nullptr;
  QAction* export_kml_action = nullptr;
  QAction* close_action = nullptr;
  QAction* load_txt_action = nullptr;
  QAction* load_dxf_action = nullptr;
  QAction* load_geojson_action = nullptr;
  QAction* exit_action = nullptr;
  // Map menu entries connected to the canvas.
  QAction* zoom_in_action = nullptr;
  QAction* zoom_out_action = nullptr;
  QAction* fit_view_action_menu = nullptr;
  QAction* zoom_window_action = nullptr;

  // Shows a transient message in the status bar.
  void show_status(const QString& text, int timeout_ms = 0);

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void build_status_bar();
  void connect_history();

  std::unique_ptr<Prompts> own_prompts_;
  Prompts* prompts_ = nullptr;
};

}  // namespace karvel
