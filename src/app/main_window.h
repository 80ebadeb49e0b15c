#pragma once
// The program's one top-level window and the owner of the open project.
// Its operations are grouped by subsystem; each group is defined in its own
// source file (named in the group's heading) so that subsystems grow apart.
#include <QAction>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QPointer>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "app/window_context.h"
#include "core/command_history.h"
#include "core/language.h"
#include "core/plan_model.h"
#include "core/prompts.h"
#include "gui/app_context.h"
#include "gui/command_registry.h"

class QLineEdit;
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
  int autosave_interval = 5;   // minutes
  int cross_cursor_size = 20;  // half-length of the cursor cross's arms, pixels
  std::map<QString, int> contour_display_settings{{QStringLiteral("chaikin_iterations"), 2}};

  Prompts& prompts() { return *prompts_; }
  // The window as the canvas, handlers and dialogs see it.
  AppContext& context() { return *context_; }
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
  void set_last_command(const QString& id, std::function<void()> handler, bool supports_redo = false);
  QString last_command_id;  // the row id Repeat offers
  std::function<void()> last_command_function;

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
  // Re-titles the window and sets the language badge, each step guarded.
  void _apply_language_to_window();

  // ===== settings file and start folders (main_window_settings.cpp) =====
  void load_settings();
  void save_settings();
  QString get_initial_directory();
  QString _get_settings_file_path();
  // The path actually used: the per-user folder when the file could not be
  // created at `settings_file`.
  QString _ensure_settings_file_exists(const QString& settings_file);
  QString _settings_file_path;     // chosen by the first load, reused afterwards
  QString _pending_toolbar_state;  // saved block arrangement not yet applied (Base64)

  // ===== command rows, menu bar and View toggles (main_window_menus.cpp) =====
  CommandRegistry& commands() { return *commands_; }
  // The menu entry of a command id, or a View toggle by its object name
  // ("action_points"); null when there is none.
  QAction* action(const QString& id) const;
  // A menu by key: "file", "points", "surface", "cad_tools", "cogo_points",
  // "drawing", "annotation", "symbols", "vegetation", "relief", "soil",
  // "profile", "map", "view", "about".
  QMenu* menu(const QString& key) const;
  void build_menus();
  void _refresh_menu_translations();
  void on_view_changed();
  void _schedule_reopen_view_menu(bool checked);
  void _on_view_menu_about_to_hide();
  void _reopen_view_menu();
  void menu_map_zoom_window();
  bool _reopen_view_menu_flag = false;
  // Every menu title and entry with its texts, in the order of creation, so
  // that re-titling reaches every entry.
  struct MenuText {
    QPointer<QMenu> menu;
    QPointer<QAction> action;
    TextTriple text;
    TextTriple status_tip;
  };
  std::vector<MenuText> _menu_texts;

  // ===== toolbar blocks (main_window_toolbar.cpp) =====
  void init_toolbar();
  void _build_toolbar_blocks();
  QToolBar* _create_block_toolbar(const QString& name, const QString& title = {},
                                  std::optional<Qt::ToolBarAreas> allowed_areas = std::nullopt, bool movable = true);
  void _clear_secondary_toolbars();
  QAction* add_button(const QString& id, QToolBar* target);
  void _apply_toolbar_icon(QAction* action, const QString& icon_key);
  void _refresh_toolbar_actions();
  void _refresh_toolbar_inputs_block();
  std::vector<QToolBar*> _all_toolbars() const;
  std::optional<QByteArray> _capture_toolbar_state();
  bool _restore_toolbar_state(const std::optional<QByteArray>& state);
  static std::optional<QString> _toolbar_state_to_string(const std::optional<QByteArray>& state);
  static std::optional<QByteArray> _toolbar_state_from_string(const QString& text);
  bool _restore_persisted_toolbar_state();

  // Each toolbar button with the id of the command it starts.
  std::map<QAction*, QString> toolbar_buttons;
  bool _toolbar_layout_initialized = false;
  QString _current_toolbar_stylesheet;  // set by the theme; given to blocks made later
  QLabel* scale_label = nullptr;
  QLineEdit* scale_input = nullptr;
  QLabel* height_label = nullptr;
  QLineEdit* height_input = nullptr;
  QLabel* step_label = nullptr;
  QLineEdit* step_input = nullptr;
  QLabel* lang_code_label = nullptr;
  QAction* theme_action = nullptr;

  // ===== themes (main_window_theme.cpp) =====
  // Apply a theme to what exists now; is_dark_theme is left as it is.
  void set_dark_theme();
  void set_light_theme();
  // The Theme button: switch, apply, keep in the settings file, repaint.
  void toggle_theme();
  void update_theme_icon();
  bool _is_toolbar_child(QWidget* widget) const;
  // The widget or one of its ancestors is a dialog (message, input and progress boxes included).
  bool _is_dialog_child(QWidget* widget) const;
  void _apply_theme(bool dark);
  void _style_input_labels(bool dark);
  // The application-wide filter that keeps dialogs light (utils/dialog_theme.h).
  QObject* _dialog_theme_filter = nullptr;

  // ===== project files (project_io/ui) =====
  // Writes the open project; returns whether the file was written. When it
  // was not, `last_save_failure` says why (the error, or the overwrite the
  // user declined).
  bool save_project();
  bool save_project_as();
  QString last_save_failure;
  // Asked when a save before closing did not write the file: "close without
  // saving?", No the default. True only on Yes.
  bool confirm_close_without_saving(const QString& reason);
  void setup_autosave_timer(int interval_minutes);
  void perform_autosave();
  // While positive, the autosave timer's ticks do nothing: Open, Save, Save As
  // and the imports hold it (AppContext::hold_autosave), so no half-changed
  // model is written.
  int autosave_blocked = 0;
  void new_project();
  void open_project();
  void close_project();
  // Close that reports whether it happened: false when the user kept the
  // project after a save that did not write it.
  bool close_project_if_confirmed();
  void _clear_symbol_layers();
  void project_properties();

  // ===== settings dialog, parameter inputs, About boxes (main_window_dialogs.cpp) =====
  void open_settings();
  void on_scale_changed(const QString& text);
  void on_height_changed(const QString& text);
  void on_step_changed(const QString& text);
  void show_about_description();
  void show_about_help();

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

  // Shows a transient message in the status bar.
  void show_status(const QString& text, int timeout_ms = 0);

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void build_status_bar();
  void connect_history();
  // Attaches the handlers of every subsystem to the command rows.
  void register_commands();
  std::map<QString, QAction*> actions_;  // menu entries by command id, View toggles by object name
  std::map<QString, QMenu*> menus_;

  std::unique_ptr<Prompts> own_prompts_;
  std::unique_ptr<WindowContext> context_;
  std::unique_ptr<CommandRegistry> commands_;
  Prompts* prompts_ = nullptr;
};

// ===== themes (main_window_theme.cpp) =====
// Gives a settings, input or preview window the light look before it is
// shown: style "dialog" (the default) or "preview". Failures are ignored.
void _apply_light_theme_to_window(QWidget* widget, const QString& style = QStringLiteral("dialog"));

}  // namespace karvel
