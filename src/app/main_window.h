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

#include "core/command_history.h"
#include "core/language.h"
#include "core/plan_model.h"
#include "core/prompts.h"
#include "gui/app_context.h"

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
  // Re-titles the window and sets the language badge, each step guarded.
  void _apply_language_to_window();
  QString _localize_command_name(const QString& name) const;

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

  // ===== menu bar and View toggles (main_window_menus.cpp) =====
  void build_menus();
  void _refresh_menu_translations();
  void on_view_changed();
  void _schedule_reopen_view_menu(bool checked);
  void _on_view_menu_about_to_hide();
  void _reopen_view_menu();
  void menu_map_zoom_window();
  bool _reopen_view_menu_flag = false;
  // Every menu title and entry with its texts, in the order of creation, so
  // that re-titling reaches the entries that have no member too.
  struct MenuText {
    QPointer<QMenu> menu;
    QPointer<QAction> action;
    TextTriple text;
    TextTriple status_tip;
  };
  std::vector<MenuText> _menu_texts;

  QMenu* file_menu = nullptr;
  QMenu* points_menu = nullptr;
  QMenu* surface_menu = nullptr;
  QMenu* cad_tools_menu = nullptr;
  QMenu* cogo_points_menu = nullptr;
  QMenu* drawing_menu = nullptr;
  QMenu* annotation_menu = nullptr;
  QMenu* symbols_menu = nullptr;
  QMenu* vegetation_menu = nullptr;
  QMenu* relief_menu = nullptr;
  QMenu* soil_menu = nullptr;
  QMenu* profile_menu = nullptr;
  QMenu* map_menu = nullptr;
  QMenu* view_menu = nullptr;
  QMenu* about_menu = nullptr;

  // File (save_action, save_as_action, save_dxf_action, export_kml_action,
  // close_action and exit_action are declared with the widgets below).
  QAction* new_action = nullptr;
  QAction* open_action = nullptr;
  QAction* merge_action = nullptr;
  QAction* print_pdf_action = nullptr;
  QAction* properties_action = nullptr;
  QAction* settings_action = nullptr;
  // Points (the loaders are declared with the widgets below).
  QAction* create_point_action = nullptr;
  QAction* delete_point_action = nullptr;
  QAction* edit_height_action = nullptr;
  // Surface
  QAction* create_structural_action = nullptr;
  QAction* delete_structural_action = nullptr;
  QAction* create_contour_manual_action = nullptr;
  QAction* create_contour_auto_action = nullptr;
  QAction* delete_contour_action = nullptr;
  QAction* build_tin_action = nullptr;
  QAction* delete_tin_action = nullptr;
  QAction* edit_edge_action = nullptr;
  QAction* smooth_contour_segment_action = nullptr;
  QAction* surface_settings_action = nullptr;
  // CAD Tools
  QAction* cogo_4th_from_3_action = nullptr;
  QAction* cogo_perpendicular_action = nullptr;
  QAction* cogo_linear_intersection_action = nullptr;
  QAction* cogo_polar_action = nullptr;
  QAction* cogo_line_action = nullptr;
  QAction* cogo_line_intersection_action = nullptr;
  QAction* drawing_line_action = nullptr;
  QAction* drawing_polyline_action = nullptr;
  QAction* drawing_circle_center_radius_action = nullptr;
  QAction* drawing_circle_3points_action = nullptr;
  QAction* drawing_arc_3points_action = nullptr;
  QAction* drawing_rectangle_action = nullptr;
  QAction* drawing_stairs_action = nullptr;
  QAction* drawing_polygon_action = nullptr;
  QAction* drawing_text_action = nullptr;
  QAction* annotation_coord_cross_action = nullptr;
  QAction* annotation_coord_leader_action = nullptr;
  QAction* annotation_stationing_action = nullptr;
  QAction* annotation_floor_height_action = nullptr;
  QAction* annotation_slope_wall_height_action = nullptr;
  QAction* annotation_water_edge_action = nullptr;
  QAction* delete_draw_element_action = nullptr;
  // Symbols
  QAction* forest_action = nullptr;
  QAction* sparse_forest_action = nullptr;
  QAction* forest_regrowth_action = nullptr;
  QAction* windfall_action = nullptr;
  QAction* clearcut_action = nullptr;
  QAction* grass_action = nullptr;
  QAction* tall_grass_action = nullptr;
  QAction* reed_action = nullptr;
  QAction* bushes_action = nullptr;
  QAction* lawn_action = nullptr;
  QAction* garden_action = nullptr;
  QAction* cliff_action = nullptr;
  QAction* rock_action = nullptr;
  QAction* slope_unfort_action = nullptr;
  QAction* slope_fort_action = nullptr;
  QAction* landslide_action = nullptr;
  QAction* stones_action = nullptr;
  QAction* gravel_action = nullptr;
  QAction* boulder_action = nullptr;
  QAction* talus_action = nullptr;
  QAction* bog_action = nullptr;
  QAction* delete_symbol_action = nullptr;
  // Profile
  QAction* profile_select_model_action = nullptr;
  QAction* profile_load_dxf_line_action = nullptr;
  QAction* profile_load_txt_line_action = nullptr;
  // Map (zoom_in_action, zoom_out_action, zoom_window_action and
  // fit_view_action_menu are declared with the widgets below).
  // View: checkable toggles, each the visibility of one canvas layer. The
  // canvas finds them by object name, which is the member's name.
  QAction* action_points = nullptr;
  QAction* action_point_name = nullptr;
  QAction* action_point_height = nullptr;
  QAction* action_point_desc = nullptr;
  QAction* action_structure_lines = nullptr;
  QAction* action_surface_contours = nullptr;
  QAction* action_tin_surface = nullptr;
  QAction* action_contours = nullptr;
  QAction* action_symbols = nullptr;
  QAction* action_grid = nullptr;
  QAction* action_draw = nullptr;
  // About
  QAction* about_desc_action = nullptr;
  QAction* about_help_action = nullptr;

  // ===== toolbar blocks (main_window_toolbar.cpp) =====
  struct ToolbarActionSpec {
    QString icon;     // icon key: file name without ".svg"
    QString text;     // key into _TOOLBAR_TEXT_MAP
    QString tooltip;  // key into _TOOLBAR_TOOLTIP_MAP
  };
  static const std::map<QString, TextTriple> _TOOLBAR_TEXT_MAP;
  static const std::map<QString, TextTriple> _TOOLBAR_TOOLTIP_MAP;

  void init_toolbar();
  void _build_toolbar_blocks();
  QToolBar* _create_block_toolbar(const QString& name, const QString& title = {},
                                  std::optional<Qt::ToolBarAreas> allowed_areas = std::nullopt, bool movable = true);
  void _clear_secondary_toolbars();
  QAction* add_action(const QString& icon_name, const QString& text, const QString& tooltip,
                      QToolBar* target_toolbar = nullptr);
  QString _translate_toolbar_text(const QString& key) const;
  QString _translate_toolbar_tooltip(const QString& key) const;
  void _apply_toolbar_icon(QAction* action, const QString& icon_key);
  void _refresh_toolbar_actions();
  void _refresh_toolbar_inputs_block();
  std::vector<QToolBar*> _all_toolbars() const;
  std::optional<QByteArray> _capture_toolbar_state();
  bool _restore_toolbar_state(const std::optional<QByteArray>& state);
  static std::optional<QString> _toolbar_state_to_string(const std::optional<QByteArray>& state);
  static std::optional<QByteArray> _toolbar_state_from_string(const QString& text);
  bool _restore_persisted_toolbar_state();

  std::map<QAction*, ToolbarActionSpec> _toolbar_action_specs;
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
  QAction* edit_tin_edge_btn = nullptr;
  QAction* smooth_contour_segment_btn = nullptr;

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

  // ===== project files and point import (project_io/ui) =====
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
  // and the imports hold it, so no half-changed model is written.
  int autosave_blocked = 0;
  void new_project();
  void open_project();
  void merge_projects();  // stand-in in project_io/ui/project_menu_stubs.cpp until the merge lands
  void close_project();
  // Close that reports whether it happened: false when the user kept the
  // project after a save that did not write it.
  bool close_project_if_confirmed();
  void _clear_symbol_layers();
  void project_properties();
  void load_points_from_txt();
  void menu_points_load_dxf();
  void menu_points_load_geojson();

  // ===== settings dialog, parameter inputs, About boxes (main_window_dialogs.cpp) =====
  void open_settings();
  void on_scale_changed(const QString& text);
  void on_height_changed(const QString& text);
  void on_step_changed(const QString& text);
  void show_about_description();
  void show_about_help();

  // ===== TIN surface handlers (surface/ui; stand-ins in surface_menu_stubs.cpp) =====
  void menu_surface_create_structural_line();
  void menu_surface_delete_structural_line();
  void menu_surface_create_contour_manual();
  void menu_surface_create_contour_auto();
  void menu_surface_delete_contour();
  void menu_surface_build_tin();
  void menu_surface_delete_tin();
  void on_edit_edge_action_triggered();

  // ===== contour line handlers (contouring/ui; stand-ins in contour_menu_stubs.cpp) =====
  void menu_surface_smooth_contour_segment();
  void menu_surface_settings();

  // ===== points, COGO and drawing tool handlers (cad_tools/ui; stand-ins in cad_menu_stubs.cpp) =====
  void menu_points_create_new();
  void menu_points_delete();
  void menu_points_edit_height();
  void menu_points_delete_in_contour();
  void menu_cad_cogo_4th_from_3();
  void menu_cad_cogo_perpendicular();
  void menu_cad_cogo_linear_intersection();
  void menu_cad_cogo_polar();
  void menu_cad_cogo_line();
  void menu_cad_cogo_line_intersection();
  void menu_cad_drawing_line();
  void menu_cad_drawing_polyline();
  void menu_cad_drawing_circle_center_radius();
  void menu_cad_drawing_circle_3points();
  void menu_cad_drawing_arc_3points();
  void menu_cad_drawing_rectangle();
  void menu_cad_drawing_stairs();
  void menu_cad_drawing_polygon();
  void menu_cad_drawing_text();
  void menu_cad_annotation_coord_cross();
  void menu_cad_annotation_coord_leader();
  void menu_cad_annotation_stationing();
  void menu_cad_annotation_floor_height();
  void menu_cad_annotation_slope_wall_height();
  void menu_cad_annotation_water_edge();
  void menu_cad_delete_draw_element();

  // ===== topographic symbol handlers (symbols/ui; stand-ins in symbol_menu_stubs.cpp) =====
  void menu_symbols_forest();
  void menu_symbols_sparse_forest();
  void menu_symbols_forest_regrowth();
  void menu_symbols_windfall();
  void menu_symbols_clearcut();
  void menu_symbols_grass();
  void menu_symbols_tall_grass();
  void menu_symbols_reed();
  void menu_symbols_bushes();
  void menu_symbols_lawn();
  void menu_symbols_garden();
  void menu_symbols_cliff();
  void menu_symbols_rock();
  void menu_symbols_slope_unfortified();
  void menu_symbols_slope_fortified();
  void menu_symbols_landslide();
  void menu_symbols_stones();
  void menu_symbols_gravel();
  void menu_symbols_boulder();
  void menu_symbols_talus();
  void menu_symbols_bog();
  void menu_symbols_delete_symbol();

  // ===== DXF export handlers (plan_export/ui; stand-ins in export_menu_stubs.cpp) =====
  void menu_file_save_dxf();
  void menu_file_export_kml();

  // ===== PDF printing handlers (pdf_print/ui; stand-in in pdf_menu_stubs.cpp) =====
  void menu_file_print_pdf();

  // ===== terrain profile handlers (terrain_profile/ui; stand-ins in profile_menu_stubs.cpp) =====
  void menu_profile_select_line_in_model();
  void menu_profile_load_line_from_dxf();
  void menu_profile_load_line_from_txt();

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
  std::unique_ptr<AppContext> context_;
  Prompts* prompts_ = nullptr;
};

// ===== themes (main_window_theme.cpp) =====
// Gives a settings, input or preview window the light look before it is
// shown: style "dialog" (the default) or "preview". Failures are ignored.
void _apply_light_theme_to_window(QWidget* widget, const QString& style = QStringLiteral("dialog"));

}  // namespace karvel
