#pragma once
// The drawing canvas: the view of the plan (two world-to-screen mappings,
// pan and zoom), the layer caches and the paint pipeline, the cursors, and
// the input dispatch over the tool modes.
//
// Each row of the mode table is served by a tool object (canvas_tool.h) that
// owns its state and behaviour; the canvas holds the rows' flags and runs the
// table's orders. Layers other subsystems draw come in through `hooks`. The
// window installs each subsystem's tools and hooks after building the canvas.
// A subsystem's own caches stay with the subsystem; the canvas drops them
// through `hooks.on_invalidate` and `hooks.on_refresh`.
#include <QCursor>
#include <QImage>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <any>
#include <array>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "canvas/canvas_hooks.h"
#include "canvas/canvas_tool.h"
#include "canvas/layer_cache.h"
#include "canvas/mode_table.h"
#include "canvas/point_trail.h"
#include "canvas/scene_state.h"
#include "canvas/tin_edge_set.h"

class QThread;

namespace karvel {

class AppContext;
class Command;
class ZoomWindowTool;

// Payloads of the canvas's own layer caches, in world coordinates.
struct PointEntry {
  Point* point = nullptr;
  double east = 0.0;
  double north = 0.0;
};
struct WorldEdge {
  Vec2 a;
  Vec2 b;
};
struct StructuralBase {
  std::size_t record = 0;
  Polyline line;
};
struct GeneratedEntry {
  QString name;
  double height = 0.0;
  Vec2 position;
};
struct StructuralPayload {
  std::vector<StructuralBase> bases;
  std::vector<GeneratedEntry> generated;
};
struct GridCross {
  Vec2 center;
  double half = 3.0;
};

struct LayerCaches {
  LayerCache<std::vector<PointEntry>> points;
  LayerCache<TinEdgeSet> tin_edges;
  LayerCache<StructuralPayload> structural_lines;
  // Area-symbol geometry, by kind; the symbol code owns the payload's type.
  std::array<LayerCache<std::any>, kAreaKindCount> areas;
  LayerCache<std::vector<GridCross>> grid;
  void invalidate_all();
};

// A raster of one layer drawn at one view, reused while key and view hold and
// shifted or scaled as a whole while the view moves.
struct LayerRaster {
  QImage image;
  std::vector<double> key;  // data and theme the picture shows
  SceneState view;          // the view it was drawn at
  int draws = 0;            // pictures drawn so far (kept by clear)
  int patches = 0;          // pictures brought up to date in places
  bool drawn_at(const SceneState& s) const;
  // Whether the picture shows the data of `data_key` (at rest or moving).
  bool shows(const std::vector<double>& data_key) const {
    return !image.isNull() && key.size() == data_key.size() + 1 &&
           std::equal(data_key.begin(), data_key.end(), key.begin());
  }
  // Whether the picture shows other data of the same kind: the key's
  // entries from `same_from` on (theme, source) hold, the rest moved.
  bool shows_other_data(const std::vector<double>& data_key, std::size_t same_from) const {
    return !image.isNull() && key.size() == data_key.size() + 1 && !shows(data_key) &&
           std::equal(data_key.begin() + static_cast<std::ptrdiff_t>(same_from), data_key.end(),
                      key.begin() + static_cast<std::ptrdiff_t>(same_from));
  }
  void clear() {
    image = QImage();
    key.clear();
  }
};

class DrawingWidget : public QWidget {
  Q_OBJECT

 public:
  DrawingWidget(AppContext& app, QWidget* parent = nullptr);
  ~DrawingWidget() override;

  // The window's services: the model, prompts, status bar, history.
  AppContext& app() const { return app_; }

  // ===== tools =====
  CanvasHooks hooks;
  // The row's flag.
  bool is_active(ToolMode mode) const { return active_[static_cast<int>(mode)]; }
  // Sets or clears the flag alone; tools start and stop through their own calls.
  void set_active(ToolMode mode, bool on) { active_[static_cast<int>(mode)] = on; }
  bool mode_active(ToolMode mode) const { return is_active(mode); }
  bool any_mode_active() const;
  // The row's tool, or null for an empty row.
  CanvasTool* tool(ToolMode mode) const { return tools_[static_cast<int>(mode)].get(); }
  template <class T>
  T* tool_as(ToolMode mode) const {
    return dynamic_cast<T*>(tool(mode));
  }
  // Installs the tool of its row. A row takes one tool: a second one is
  // refused (an assertion in a debug build, an error line in the log) and the
  // installed tool stays. Whether the tool was installed.
  bool set_tool(std::unique_ptr<CanvasTool> tool);
  // Removes the row's tool (a test double takes its place this way).
  std::unique_ptr<CanvasTool> take_tool(ToolMode mode);
  // The function set of a row served by functions (HandlerTool), made on
  // first use; throws std::logic_error for a row with a tool class of its own.
  ModeHandlers& mode_handlers(ToolMode mode);
  // First step of a tool's start: runs the mode reset when its row says the
  // start stops other modes (ignoring a failure where the row says so).
  void prepare_mode_start(ToolMode mode);
  // Stops one mode through its handler, or clears its flag when it has none.
  void stop_mode(ToolMode mode);

  // ===== view =====
  double zoom_factor = 1.0;
  double offset_x = 0.0;
  double offset_y = 0.0;  // grows upward
  int _scene_padding = 50;
  int point_size = 2;
  double snap_distance = 15.0;
  double snap_distance_delete_point = 30.0;
  std::optional<PointBounds> _points_bounds_cache;
  std::optional<CacheKey> _points_bounds_handle;

  // ===== pointer and pan gesture =====
  QPoint mouse_position;
  bool dragging = false;
  bool _panning_cursor = false;
  QPoint last_mouse_pos;
  double pan_start_offset_x = 0.0;
  double pan_start_offset_y = 0.0;
  int cross_cursor_size = 24;
  QCursor _cursor_cross;
  QCursor _cursor_cross_arrow;

  // ===== caches, repaint and reduced drawing =====
  LayerCaches _layer_caches;
  QImage _scene_cache_pixmap;
  std::vector<double> _scene_cache_handle;
  bool _interacting = false;
  bool _refresh_pending = false;
  bool _cursor_updating = false;
  QTimer _interaction_end_timer;
  QTimer _refresh_debounce_timer;
  QTimer _fast_path_timer;
  QTimer _contour_lod_timer;
  bool _cached_dark_theme = false;

  // ===== worker threads =====
  QList<QPointer<QThread>> _active_threads;
  QPointer<QThread> _contour_lod_thread;
  QPointer<QObject> _contour_lod_worker;
  bool _closing = false;
  // Every worker thread the canvas has running (contour rasters, edge pick).
  QList<QThread*> worker_threads() const;

  // ===== transforms and snapping =====
  SceneState _build_scene_state();
  // The box of the survey points at a finite position; nothing without one.
  std::optional<PointBounds> _get_points_bounds();
  std::optional<PointTransform> point_transform();
  // (north, east) under the point-bounds transform; nothing without survey points.
  std::optional<NorthEast> screen_to_world_coordinates(const QPointF& screen_pos);
  // Whole pixels, truncated toward zero; nothing without survey points.
  std::optional<QPoint> world_to_screen_coordinates(const std::optional<NorthEast>& world);
  struct NearestPoint {
    Point* point = nullptr;  // null when none lies within the radius
    std::optional<double> distance;
  };
  // Nothing without survey points; otherwise the nearest point within the radius, if any.
  std::optional<NearestPoint> find_nearest_point(const QPointF& screen_pos,
                                                 std::optional<double> snap_override = std::nullopt);

  // ===== layer caches and refresh =====
  // Repaints once (now, or after 150 ms of quiet). Caches keyed by the model
  // revisions they show stay and rebuild themselves at the paint when their
  // key moved; only the small-repaint picture and the reduced drawing end.
  void refresh_view(bool immediate = false);
  // Drops every cache (project new, open and merge, symbol and display
  // setting changes, the overlap repair).
  void _invalidate_layer_caches();
  // Around every command the history runs, undoes or redoes: a point
  // command's change is noted, so that the point layer follows it.
  void command_starts(const Command& command);
  void command_done(const Command& command, bool undone);
  // Pictures drawn so far by the three layer rasters: how tests see what a
  // paint redrew.
  struct RasterDraws {
    int points = 0;
    int tin = 0;
    int contours = 0;
    int tin_patches = 0;
    int contour_patches = 0;
    int point_patches = 0;
  };
  RasterDraws raster_draws() const {
    return {points_raster_.draws, tin_raster_.draws,       contour_raster_.draws,
            tin_raster_.patches,  contour_raster_.patches, points_raster_.patches};
  }
  void _begin_interaction();
  void _end_interaction();
  void _enter_fast_path(int ms = 200);
  void _clear_fast_path_override();
  void _update_cursor_area(const QPoint& old_pos, const QPoint& new_pos);
  const QImage& _build_scene_cache(const SceneState& state, bool dark);
  const std::vector<PointEntry>& _get_points_cache();
  // The TIN's edges in draw order (for tests; the layer draws from the set).
  std::vector<WorldEdge> _get_tin_edges();
  // The edge set for the TIN as it stands (following the local edits since
  // it was built when it can), or null without a TIN.
  const TinEdgeSet* tin_edge_set();
  const StructuralPayload& _get_structural_cache();
  const std::vector<GridCross>& _get_grid_cache();
  // The displayed contour paths (the contour code's, or the stored polylines).
  const std::vector<ContourPath>& _get_contour_paths();

  // ===== paint =====
  bool _is_layer_visible(const QString& action_name) const;
  QColor _get_fill_color() const;
  double survey_scale_number() const;

  // ===== base layers =====
  void _render_tin_surface(QPainter& painter, const SceneState& state, bool dark);
  void _render_structural_lines(QPainter& painter, const SceneState& state, bool dark);
  void _render_points(QPainter& painter, const SceneState& state, bool dark, double survey_scale = 1000.0);
  void _render_grid(QPainter& painter, const SceneState& state, bool dark);

  // ===== pan and zoom =====
  void _pan_by(double dx, double dy);
  void zoom_at_point(int direction, const QPoint& pos);
  // The zoom window tool (zoom_window_tool.h) and its start, cancel and finish.
  ZoomWindowTool& zoom_window() const;
  void start_zoom_window();
  void cancel_zoom_window();
  void complete_zoom_window();
  void zoom_to_screen_rect(const QRect& rect);
  ViewParams view_params() const;

  // ===== cursors and read-out =====
  static QCursor _build_hardware_cursor(bool with_arrow);
  void _update_hardware_cursor_for_modes();
  void _draw_cursor_fast(QPainter& painter);
  void update_cursor_coordinates(const QPoint& mouse_pos);

  // ===== overlays =====
  void _draw_interaction_overlays(QPainter& painter, const SceneState& state, bool dark);
  // The overlay of one row's tool, in its place among the overlays.
  void draw_tool_overlay(ToolMode mode, const PaintContext& ctx);

  // ===== input =====
  void _deactivate_all_modes();
  // Stops every active mode, those outside the reset list too. Run before the
  // project's points are released, so no tool keeps picks of freed points.
  void stop_every_mode();
  // A right press that no tool takes: the window's canvas menu.
  void show_context_menu(const QPoint& position);
  std::function<void(const QPoint& position)> context_menu;

 public slots:
  void zoom_in_view();
  void zoom_out_view();
  void fit_to_content();

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void enterEvent(QEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  std::optional<PointBounds> fallback_bounds();
  void paint_small(QPainter& painter, const QRect& rect);
  void paint_full(QPainter& painter);
  void paint_steps(const PaintContext& ctx);
  void run_layer(PaintStep step, const PaintContext& ctx);
  void draw_area_symbols(const PaintContext& ctx, std::initializer_list<AreaKind> kinds);
  void draw_contour_layer(const PaintContext& ctx);
  void draw_tin_layer(const PaintContext& ctx);
  void draw_contour_paths(QPainter& painter, const SceneState& state);
  bool draw_contour_paths_in(QImage& image, const SceneState& state, const QRect& device);
  bool draw_tin_edges_in(QImage& image, const SceneState& state, bool dark, const QRect& device);
  // The points and labels; into `image` straight when given, limited to
  // `device` when given (the points that reach it alone), noting the widest
  // label drawn in `widest` (logical pixels).
  void draw_points(QPainter& painter, QImage* image, const SceneState& state, bool dark, double survey_scale,
                   const QRect* device, double* widest);
  std::optional<std::vector<QRectF>> point_change_boxes(const SceneState& state, double survey_scale,
                                                        std::uint64_t from, std::size_t from_length);
  void report_paint_failure(const QString& what);
  void start_pan(const QPoint& pos);
  void dispatch_move(QMouseEvent& event);

  AppContext& app_;
  std::array<bool, kToolModeCount> active_{};
  std::array<std::unique_ptr<CanvasTool>, kToolModeCount> tools_;
  std::optional<PointBounds> fallback_bounds_;
  std::vector<std::uint64_t> fallback_bounds_key_;
  const QSet<QString>& survey_point_names();
  QSet<QString> point_names_;
  std::vector<std::uint64_t> point_names_key_;
  std::vector<ContourPath> plain_contour_paths_;
  std::vector<std::uint64_t> plain_contour_key_;
  LayerRaster contour_raster_;
  LayerRaster tin_raster_;
  ChangeTrail tin_trail_;  // where the followed local edits changed the TIN
  LayerRaster points_raster_;
  double points_label_width_ = 0.0;  // the widest label on points_raster_, logical pixels
  PointTrail point_trail_;           // what the point commands did, step by step
  std::optional<std::pair<std::uint64_t, std::size_t>> points_before_command_;  // revision and length
  std::vector<double> tin_raster_key(bool dark) const;
  std::vector<double> contour_raster_key() const;
  void draw_points_layer(const PaintContext& ctx);
  QString last_paint_failure_;
};

// The canvas's own tool, the zoom window. Run by the canvas's constructor.
void install_canvas_view_modes(DrawingWidget& canvas);

}  // namespace karvel
