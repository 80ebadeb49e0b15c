// The canvas object: construction, the mode table's helpers, the two
// transforms with point snapping, the layer caches and the refresh.
#include "canvas/drawing_widget.h"

#include <QAction>
#include <QThread>
#include <algorithm>
#include <array>
#include <cassert>
#include <cmath>
#include <limits>
#include <stdexcept>

#include "canvas/paint_helpers.h"
#include "canvas/zoom_window_tool.h"
#include "core/command.h"
#include "core/diagnostic_log.h"
#include "core/numbers.h"
#include "core/point_change.h"
#include "gui/app_context.h"
#include "surface/local_edit_journal.h"
#include "surface/triangle_index.h"

namespace karvel {

namespace {
constexpr int kMinWidthPx = 800;
constexpr int kMinHeightPx = 600;
constexpr int kDefaultCrossCursorSize = 24;
// Quiet time after the last interaction step before _end_interaction runs.
constexpr int kInteractionEndMs = 200;
// Delay that gathers a burst of refresh_view(false) calls into one repaint.
constexpr int kRefreshDebounceMs = 150;
// Floor on the length of a fast-path burst in _enter_fast_path.
constexpr int kMinFastPathMs = 50;
// Added to the cross size to get the half-width of the square repainted around the pointer.
constexpr int kCursorAreaMarginPx = 6;
// The largest repaint square a cursor move may ask for; a bigger union is replaced by this square
// around the new position.
constexpr int kCursorAreaMaxPx = 240;
// Grid cross size in metres at scale 1000, scaled linearly with the survey scale in
// _get_grid_cache.
constexpr double kGridCrossSizeM = 6.0;  // at 1:1000
}  // namespace

DrawingWidget::DrawingWidget(AppContext& app, QWidget* parent) : QWidget(parent), app_(app) {
  setMinimumSize(kMinWidthPx, kMinHeightPx);
  setFocusPolicy(Qt::ClickFocus);
  setStyleSheet(QStringLiteral("background-color: white;"));
  setAttribute(Qt::WA_StaticContents, false);
  setMouseTracking(true);

  _interaction_end_timer.setSingleShot(true);
  _interaction_end_timer.setInterval(kInteractionEndMs);
  // Each _begin_interaction restarts this single-shot timer, so _end_interaction runs 200 ms after
  // the last step, not after the first.
  connect(&_interaction_end_timer, &QTimer::timeout, this, [this] { _end_interaction(); });

  cross_cursor_size = kDefaultCrossCursorSize;  // the window sets its own after construction
  // Until the first mouse move, the pointer position is the widget's centre at construction.
  mouse_position = QPoint(width() / 2, height() / 2);
  // Both hardware cursors are built once here: the plain cross and the cross with an arrow.
  _cursor_cross = _build_hardware_cursor(false);
  _cursor_cross_arrow = _build_hardware_cursor(true);

  _refresh_debounce_timer.setSingleShot(true);
  _refresh_debounce_timer.setInterval(kRefreshDebounceMs);
  connect(&_refresh_debounce_timer, &QTimer::timeout, this, [this] {
    // A refresh_view(true) in between clears the pending flag, so a late timeout does not repaint
    // a second time.
    if (!_refresh_pending) return;
    _refresh_pending = false;
    update();
  });
  _fast_path_timer.setSingleShot(true);
  // The end of a fast-path burst repaints once more.
  connect(&_fast_path_timer, &QTimer::timeout, this, [this] { _clear_fast_path_override(); });
  _contour_lod_timer.setSingleShot(true);

  install_canvas_view_modes(*this);
}

DrawingWidget::~DrawingWidget() = default;

// Lists the canvas's worker threads, then the contour level-of-detail thread, then each tool's
// threads, skipping null pointers; the LOD thread and tool threads are added only if not already
// listed, so the window waits on each of them once.
QList<QThread*> DrawingWidget::worker_threads() const {
  QList<QThread*> threads;
  for (const auto& t : _active_threads)
    if (t) threads.append(t.data());
  if (_contour_lod_thread && !threads.contains(_contour_lod_thread.data())) threads.append(_contour_lod_thread.data());
  for (const auto& tool : tools_)
    if (tool)
      for (QThread* t : tool->threads())
        if (t && !threads.contains(t)) threads.append(t);
  return threads;
}

// ---------------------------------------------------------------- modes

bool DrawingWidget::any_mode_active() const {
  for (bool on : active_)
    if (on) return true;
  return false;
}

// The row index is the mode's integer value, and each row holds at most one tool. A null tool is
// refused without a log; a second tool for a taken row is logged, trips the assert in debug builds
// and returns false, leaving the first tool in place.
bool DrawingWidget::set_tool(std::unique_ptr<CanvasTool> tool) {
  if (!tool) return false;
  const int row = static_cast<int>(tool->mode());
  if (tools_[row]) {
    // A second tool for a row would drop the first one's rules unseen.
    append_log(kEdgeFlipLog, QStringLiteral("[CANVAS][ERR] %1 has a tool already; the new one is not installed\n")
                                 .arg(QString::fromUtf8(mode_spec(tool->mode()).flag_name)));
    assert(false && "a row of the mode table takes one tool");
    return false;
  }
  tools_[row] = std::move(tool);
  return true;
}

// Moving out leaves a null in the row, so it behaves as an empty row until another set_tool.
std::unique_ptr<CanvasTool> DrawingWidget::take_tool(ToolMode mode) {
  return std::move(tools_[static_cast<int>(mode)]);
}

// Returns the handlers of the row's HandlerTool, installing a new one on first use. A row already
// served by another tool class makes set_tool refuse, and this then throws logic_error.
ModeHandlers& DrawingWidget::mode_handlers(ToolMode mode) {
  if (auto* functions = tool_as<HandlerTool>(mode)) return functions->handlers;
  auto made = std::make_unique<HandlerTool>(*this, mode);
  // The reference stays valid after the move: tools_ takes ownership of the same object.
  HandlerTool& functions = *made;
  if (!set_tool(std::move(made))) throw std::logic_error("the row is served by a tool class of its own");
  return functions.handlers;
}

// Rows that do not stop others start alongside the active ones. Rows that do stop others end every
// mode first; with reset_failure_ignored, an exception from one of those stops is swallowed so
// this start still goes ahead.
void DrawingWidget::prepare_mode_start(ToolMode mode) {
  const ModeSpec& row = mode_spec(mode);
  if (!row.stops_others) return;
  if (!row.reset_failure_ignored) {
    _deactivate_all_modes();
    return;
  }
  try {
    _deactivate_all_modes();
  } catch (...) {
    // These tools start even when stopping another mode failed; that stop's
    // own code has reported what it could.
  }
}

void DrawingWidget::stop_mode(ToolMode mode) {
  // A tool decides its own stop. Without one, the empty row's stop below matches
  // CanvasTool::set_active(false): clear the flag, update the cursor, repaint.
  if (CanvasTool* t = tool(mode)) {
    t->stop();
    return;
  }
  set_active(mode, false);
  _update_hardware_cursor_for_modes();
  update();
}

// ---------------------------------------------------------------- transforms

ViewParams DrawingWidget::view_params() const {
  return {zoom_factor, offset_x, offset_y, width(), height()};
}

// Returns the world box of all finite points, cached under the points list's revision and size. On
// a key change it first tries to follow the point trail: added points widen the box, and a removed
// point is harmless only if it lies strictly inside. With the box east 0..100, deleting a point at
// east 50 keeps it, while deleting one at east 100 falls through to a full rescan.
std::optional<PointBounds> DrawingWidget::_get_points_bounds() {
  if (app_.model().points.empty()) {
    _points_bounds_cache.reset();
    _points_bounds_handle.reset();
    return std::nullopt;
  }
  const auto& points = app_.model().points;
  const CacheKey key{app_.model().revision(ModelList::points), points.size(), {}, 0};
  if (_points_bounds_handle && *_points_bounds_handle == key && _points_bounds_cache) return _points_bounds_cache;
  // After point commands the box grows by the points that came; a point
  // that went from its border makes it measured again.
  if (_points_bounds_handle && _points_bounds_cache) {
    // chain yields the steps from the cached revision and length to the current ones, or nothing
    // when the trail cannot connect them; then the full rescan runs.
    if (const auto steps = point_trail_.chain(_points_bounds_handle->revision, _points_bounds_handle->length,
                                              key.revision, key.length)) {
      PointBounds b = *_points_bounds_cache;
      bool holds = true;
      for (const PointTrail::Step* step : *steps)
        for (const ChangedPoint& c : step->points) {
          if (c.before && !c.after &&
              (c.east <= b.min_east || c.east >= b.max_east || c.north <= b.min_north || c.north >= b.max_north))
            holds = false;
          // Added or edited points with a non-finite coordinate never widen the box, as in the
          // full scan below.
          if (c.after && std::isfinite(c.east) && std::isfinite(c.north)) {
            b.min_east = std::min(b.min_east, c.east);
            b.max_east = std::max(b.max_east, c.east);
            b.min_north = std::min(b.min_north, c.north);
            b.max_north = std::max(b.max_north, c.north);
          }
        }
      if (holds) {
        _points_bounds_cache = b;
        _points_bounds_handle = key;
        return b;
      }
    }
  }
  // A point at no finite position (a file may hold one) has no place in the
  // view: taken in, it would shrink every other point to one pixel.
  PointBounds b{std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()};
  // The box starts inverted at the infinities, so the first finite point sets all four sides.
  bool any = false;
  for (const Point* p : points) {
    if (!std::isfinite(p->north) || !std::isfinite(p->east)) continue;
    any = true;
    b.min_north = std::min(b.min_north, p->north);
    b.max_north = std::max(b.max_north, p->north);
    b.min_east = std::min(b.min_east, p->east);
    b.max_east = std::max(b.max_east, p->east);
  }
  // A non-empty list with no finite point is treated like an empty list.
  if (!any) {
    _points_bounds_cache.reset();
    _points_bounds_handle.reset();
    return std::nullopt;
  }
  _points_bounds_cache = b;
  _points_bounds_handle = key;
  return b;
}

// Used when there is no point box. It spans the contour vertices (x as east, y as north); only
// when the contours give no vertex does it span the corners of the TIN triangles. It is cached
// under the revisions and sizes of both lists, so a change to either one recomputes it.
std::optional<PointBounds> DrawingWidget::fallback_bounds() {
  const PlanModel& m = app_.model();
  const std::vector<std::uint64_t> key{m.revision(ModelList::elevation_contours), m.elevation_contours.size(),
                                       m.revision(ModelList::tin_triangles), m.tin_triangles.size()};
  if (key == fallback_bounds_key_) return fallback_bounds_;
  std::optional<PointBounds> box;
  auto grow = [&box](double east, double north) {
    if (!box) {
      box = PointBounds{north, north, east, east};
      return;
    }
    box->min_north = std::min(box->min_north, north);
    box->max_north = std::max(box->max_north, north);
    box->min_east = std::min(box->min_east, east);
    box->max_east = std::max(box->max_east, east);
  };
  for (const ElevationContour& c : m.elevation_contours)
    for (const Polyline& line : c.polylines)
      for (const Vec2& v : line) grow(v.x, v.y);
  if (!box)
    for (const TinTriangle& t : m.tin_triangles)
      for (const Point* p : t.v)
        if (p) grow(p->east, p->north);
  fallback_bounds_ = box;
  fallback_bounds_key_ = key;
  return box;
}

SceneState DrawingWidget::_build_scene_state() {
  // While the cursor is being updated, the scene is built without bounds or points, so the bounds
  // work is skipped.
  if (_cursor_updating) {
    SceneState invalid = build_scene_state(view_params(), std::nullopt, nullptr, std::nullopt);
    return invalid;
  }
  const std::optional<PointBounds> points_box = _get_points_bounds();
  // The fallback box is computed only when there is no point box.
  return build_scene_state(view_params(), points_box, &app_.model().points,
                           points_box ? std::nullopt : fallback_bounds());
}

std::optional<PointTransform> DrawingWidget::point_transform() {
  const std::optional<PointBounds> b = _get_points_bounds();
  if (!b) return std::nullopt;
  const PointTransform t = PointTransform::make(*b, view_params());
  // The negated comparison also rejects a NaN scale, which fails every comparison.
  if (!(t.scale > 0.0) || !std::isfinite(t.scale)) return std::nullopt;
  return t;
}

std::optional<NorthEast> DrawingWidget::screen_to_world_coordinates(const QPointF& screen_pos) {
  // No world coordinates are given during a cursor update.
  if (_cursor_updating) return std::nullopt;
  const std::optional<PointTransform> t = point_transform();
  if (!t) return std::nullopt;
  return t->to_world(screen_pos);
}

std::optional<QPoint> DrawingWidget::world_to_screen_coordinates(const std::optional<NorthEast>& world) {
  if (!world) return std::nullopt;
  const std::optional<PointTransform> t = point_transform();
  if (!t) return std::nullopt;
  const QPointF s = t->to_screen(world->east, world->north);
  if (!std::isfinite(s.x()) || !std::isfinite(s.y())) return std::nullopt;
  // Truncation toward zero, as int() does.
  return QPoint(static_cast<int>(std::trunc(s.x())), static_cast<int>(std::trunc(s.y())));
}

// Scans every point in screen space and keeps the closest one within the radius (the override if
// given, else snap_distance). Because the comparison is strict, the first point found wins a tie.
// If nothing lies within the radius, the result is still an engaged optional whose point is null,
// so callers test ->point. A point with a non-finite position gives a NaN distance and is never
// chosen.
std::optional<DrawingWidget::NearestPoint> DrawingWidget::find_nearest_point(const QPointF& screen_pos,
                                                                             std::optional<double> snap_override) {
  const std::optional<PointTransform> t = point_transform();
  if (!t) return std::nullopt;
  const double radius = snap_override.value_or(snap_distance);
  NearestPoint best;
  double best_distance = std::numeric_limits<double>::infinity();
  for (Point* p : app_.model().points) {
    const QPointF s = t->to_screen(p->east, p->north);
    const double d = std::hypot(s.x() - screen_pos.x(), s.y() - screen_pos.y());
    if (d < best_distance && d <= radius) {
      best_distance = d;
      best.point = p;
      best.distance = d;
    }
  }
  return best;
}

// ---------------------------------------------------------------- caches

void LayerCaches::invalidate_all() {
  points.invalidate();
  tin_edges.invalidate();
  structural_lines.invalidate();
  // Every area cache is dropped too, not only the first.
  for (auto& c : areas) c.invalidate();
  grid.invalidate();
}

// Returns one entry per point with its position. When the key changes, follow first tries to bring
// the cached entries up to date from the point trail; if that callback returns false, update
// builds the entries from the whole list. An empty model also drops the bounds cache, since both
// are keyed by the same list.
const std::vector<PointEntry>& DrawingWidget::_get_points_cache() {
  static const std::vector<PointEntry> kEmpty;
  if (app_.model().points.empty()) {
    _layer_caches.points.invalidate();
    _points_bounds_cache.reset();
    _points_bounds_handle.reset();
    return kEmpty;
  }
  const auto& points = app_.model().points;
  const CacheKey key{app_.model().revision(ModelList::points), points.size(), {}, 0};
  // Point commands take entries out and append new points; a point put
  // back in the middle of the list (the undo of a deletion) builds again.
  _layer_caches.points.follow(key, [&](std::vector<PointEntry>& entries, const CacheKey& from) {
    const auto steps = point_trail_.chain(from.revision, from.length, key.revision, key.length);
    if (!steps) return false;
    // Entries are kept as a head (the order already checked) followed by a tail of entries
    // appended by earlier steps in this chain.
    std::size_t appended = 0;  // the entries at the end that came by the steps
    for (const PointTrail::Step* step : *steps) {
      std::vector<const Point*> went;
      for (const ChangedPoint& c : step->points)
        if (c.before && !c.after) went.push_back(c.point);
      if (!went.empty()) {
        std::sort(went.begin(), went.end());
        auto gone = [&went](const PointEntry& e) { return std::binary_search(went.begin(), went.end(), e.point); };
        // Removal runs in the head and tail separately, so the tail's new count stays known.
        // Example: entries A,B,C,D with D appended; deleting B and D leaves head A,C, an empty
        // tail, and appended 0.
        const auto mid = entries.begin() + static_cast<std::ptrdiff_t>(entries.size() - appended);
        const auto head_end = std::remove_if(entries.begin(), mid, gone);
        const auto tail_end = std::remove_if(mid, entries.end(), gone);
        appended = static_cast<std::size_t>(tail_end - mid);
        // The surviving tail is moved down to just after the head's survivors, and the gap left at
        // the end is erased.
        entries.erase(std::move(mid, tail_end, head_end), entries.end());
      }
      for (const ChangedPoint& c : step->points)
        if (!c.before && c.after) {
          entries.push_back({c.point, c.east, c.north});
          ++appended;
        }
    }
    // Only the appended entries are compared with the model's last points; a point reinserted
    // mid-list shifts the list, and these checks then force a full build.
    if (entries.size() != points.size()) return false;
    for (std::size_t i = entries.size() - appended; i < entries.size(); ++i)
      if (entries[i].point != points[i]) return false;
    return true;
  });
  return _layer_caches.points.update(key, [&points] {
    std::vector<PointEntry> out;
    out.reserve(points.size());
    for (Point* p : points) out.push_back({p, p->east, p->north});
    return out;
  });
}

namespace {
// The world box of the triangles an edit took out and put in.
std::vector<QRectF> changed_box(const LocalEdit& edit) {
  // Bounding box of the corners of every removed and added triangle. With no corners, the inverted
  // infinities fail the check below and the result is empty; a NaN corner does the same.
  double x0 = std::numeric_limits<double>::infinity(), y0 = x0, x1 = -x0, y1 = -x0;
  for (const auto* list : {&edit.removed, &edit.added})
    for (const auto& corners : *list)
      for (const Vec2& v : corners) {
        x0 = std::min(x0, v.x);
        x1 = std::max(x1, v.x);
        y0 = std::min(y0, v.y);
        y1 = std::max(y1, v.y);
      }
  if (!(x0 <= x1 && y0 <= y1)) return {};
  return {QRectF(QPointF(x0, y0), QPointF(x1, y1))};
}
}  // namespace

// Returns the TIN edge set, or null when there are no triangles, in which case the dirty-box trail
// is also cleared.
const TinEdgeSet* DrawingWidget::tin_edge_set() {
  const PlanModel& m = app_.model();
  if (m.tin_triangles.empty()) {
    _layer_caches.tin_edges.invalidate();
    tin_trail_.clear();
    return nullptr;
  }
  const CacheKey key{m.revision(ModelList::tin_triangles), m.tin_triangles.size(), {}, 0};
  const TriangleIndex* index = hooks.triangle_index ? hooks.triangle_index() : nullptr;
  const LocalEditJournal* journal = hooks.local_edits ? hooks.local_edits() : nullptr;
  auto& cache = _layer_caches.tin_edges;
  // A local edit (or its undo or redo) changes the marks of the triangles
  // around it; anything else, or an edit the journal no longer holds,
  // builds the set again.
  if (index && journal && index->current(m)) {
    cache.follow(key, [&](TinEdgeSet& set, const CacheKey& from) {
      std::uint64_t at = from.revision;
      while (at != key.revision) {
        const LocalEdit* edit = journal->tin_from(at);
        if (!edit || !set.follow(*edit, *index)) return false;
        tin_trail_.add(edit->tin_before, edit->tin_after, changed_box(*edit));
        at = edit->tin_after;
      }
      return set.usable(m, index);
    });
  }
  // A set already at the current key is still dropped if it is no longer usable with this model
  // and index.
  if (cache.handle() && *cache.handle() == key && !cache.payload().usable(m, index)) cache.invalidate();
  return &cache.update(key, [this, &m, index] {
    // The trail describes steps from the previous set, so a full build starts it empty.
    tin_trail_.clear();
    return TinEdgeSet::build(m, index);
  });
}

// Flattens the edge set into world segments on each call; nothing is cached here.
std::vector<WorldEdge> DrawingWidget::_get_tin_edges() {
  std::vector<WorldEdge> edges;
  const TinEdgeSet* set = tin_edge_set();
  if (!set) return edges;
  const TriangleIndex* index = hooks.triangle_index ? hooks.triangle_index() : nullptr;
  set->for_each(app_.model().tin_triangles, index, [&edges](const Vec2& a, const Vec2& b) { edges.push_back({a, b}); });
  return edges;
}

const StructuralPayload& DrawingWidget::_get_structural_cache() {
  static const StructuralPayload kEmpty;
  if (app_.model().structural_lines.empty()) {
    _layer_caches.structural_lines.invalidate();
    return kEmpty;
  }
  const auto& records = app_.model().structural_lines;
  const CacheKey key{app_.model().revision(ModelList::structural_lines), records.size(), {}, 0};
  return _layer_caches.structural_lines.update(key, [&records] {
    StructuralPayload out;
    for (std::size_t i = 0; i < records.size(); ++i) {
      const StructuralLine& r = records[i];
      // Only records with at least two base points get a base; the base keeps the record's index
      // i, and null points are skipped.
      if (r.base.size() >= 2) {
        StructuralBase base{i, {}};
        for (const Point* p : r.base)
          if (p) base.line.push_back({p->east, p->north});
        out.bases.push_back(std::move(base));
      }
      // Generated points are listed with name, height and position, whether or not the record has
      // a base.
      for (const Point* p : r.generated)
        if (p) out.generated.push_back({p->name, p->height, {p->east, p->north}});
    }
    return out;
  });
}

const std::vector<GridCross>& DrawingWidget::_get_grid_cache() {
  static const std::vector<GridCross> kEmpty;
  if (!app_.model().grid_nodes || app_.model().grid_nodes->empty()) {
    _layer_caches.grid.invalidate();
    return kEmpty;
  }
  const PlanModel& m = app_.model();
  const auto& nodes = *m.grid_nodes;
  // The survey scale is part of the key, so changing it rebuilds the crosses. The half-size is 6 ×
  // scale / 1000 / 2: 3 m at scale 1000, 1.5 m at scale 500.
  const CacheKey key{m.revision(ModelList::grid_nodes), nodes.size(), m.survey_scale, 0};
  const double scale = survey_scale_number();
  return _layer_caches.grid.update(key, [&nodes, scale] {
    const double half = kGridCrossSizeM * scale / 1000.0 / 2.0;
    std::vector<GridCross> out;
    out.reserve(nodes.size());
    for (const GridNode& n : nodes) out.push_back({n, half});
    return out;
  });
}

const std::vector<ContourPath>& DrawingWidget::_get_contour_paths() {
  static const std::vector<ContourPath> kEmpty;
  // A contour hook, when set, supplies the paths, and the plain build below is not used.
  if (hooks.contour_paths) return hooks.contour_paths();
  // Until the contour code supplies its smoothed paths: the stored polylines.
  if (_cursor_updating || !_is_layer_visible(QStringLiteral("action_contours")) ||
      app_.model().elevation_contours.empty()) {
    plain_contour_paths_.clear();
    plain_contour_key_.clear();
    return kEmpty;
  }
  const PlanModel& m = app_.model();
  const std::vector<std::uint64_t> key{m.revision(ModelList::elevation_contours), m.elevation_contours.size()};
  if (key != plain_contour_key_) {
    plain_contour_paths_.clear();
    plain_contour_key_.clear();
    for (const ElevationContour& c : m.elevation_contours)
      for (const Polyline& line : c.polylines) {
        // Polylines with fewer than two vertices give no path; each other polyline becomes one
        // path that keeps its contour's thick flag.
        if (line.size() < 2) continue;
        ContourPath cp{c.thick, {}};
        cp.path.moveTo(line[0].x, line[0].y);
        for (std::size_t i = 1; i < line.size(); ++i) cp.path.lineTo(line[i].x, line[i].y);
        plain_contour_paths_.push_back(std::move(cp));
      }
    plain_contour_key_ = key;
  }
  return plain_contour_paths_;
}

// Drops every layer cache, raster, trail and bounds record, so the next paint builds each layer
// whole. Then each tool and each invalidate hook is told.
void DrawingWidget::_invalidate_layer_caches() {
  plain_contour_paths_.clear();
  plain_contour_key_.clear();
  _layer_caches.invalidate_all();
  _scene_cache_pixmap = QImage();
  _scene_cache_handle.clear();
  contour_raster_.clear();
  tin_raster_.clear();
  tin_trail_.clear();
  points_raster_.clear();
  point_trail_.clear();
  _points_bounds_cache.reset();
  _points_bounds_handle.reset();
  _interacting = false;
  for (const auto& tool : tools_)
    if (tool) tool->caches_dropped();
  for (const auto& drop : hooks.on_invalidate)
    if (drop) drop();
}

void DrawingWidget::refresh_view(bool immediate) {
  // The small-repaint picture also shows tool highlights its handle does not
  // see, the level-of-detail rasters are keyed by view alone, and the tools'
  // own indexes by nothing: these go. The layer caches and rasters stay.
  _scene_cache_pixmap = QImage();
  _scene_cache_handle.clear();
  for (const auto& drop : hooks.on_refresh)
    if (drop) drop();
  _interacting = false;
  // The edge-flip tool's pick index follows the TIN: it rebuilds on next use.
  for (const auto& tool : tools_)
    if (tool) tool->caches_dropped();
  // An immediate refresh repaints now and cancels a pending debounced one. Otherwise each call
  // restarts the 150 ms timer, so three calls 50 ms apart give a single repaint 150 ms after the
  // last.
  if (immediate) {
    _refresh_pending = false;
    _refresh_debounce_timer.stop();
    update();
    return;
  }
  _refresh_pending = true;
  _refresh_debounce_timer.start();
}

// Records the points revision and count before a point-changing command. Any other command leaves
// nothing recorded, so command_done adds no step for it.
void DrawingWidget::command_starts(const Command& command) {
  points_before_command_.reset();
  if (dynamic_cast<const ChangesPoints*>(&command))
    points_before_command_ = {app_.model().revision(ModelList::points), app_.model().points.size()};
}

namespace {
// Every label a point may show with the height `height`.
QString widest_label(const Point& p, double height) {
  QString label = p.name + QLatin1String(" | ") + QString::fromStdString(format_fixed(height, 2));
  if (!p.annotation.isEmpty()) label += QLatin1String(" | ") + p.annotation;
  return label;
}
}  // namespace

void DrawingWidget::command_done(const Command& command, bool undone) {
  // The record is cleared on use, so a second done for the same start adds nothing.
  const auto before = std::exchange(points_before_command_, std::nullopt);
  const auto* changes = dynamic_cast<const ChangesPoints*>(&command);
  if (!changes || !before) return;
  try {
    const PlanModel& m = app_.model();
    PointTrail::Step step{before->first, m.revision(ModelList::points), {}};
    // An unchanged revision means the points did not change, so no step is added.
    if (step.before == step.after) return;
    const PointChange change = changes->point_change();
    // A change the record does not describe exactly (a deletion of points
    // that were not all in the list, say) leaves no step: the layer is then
    // drawn whole.
    const std::size_t moved = std::max(before->second, m.points.size()) - std::min(before->second, m.points.size());
    std::size_t told = 0;
    if (change.kind == PointChange::Kind::created) told = 1;
    if (change.kind == PointChange::Kind::deleted && change.deleted) told = change.deleted->size();
    if (moved != told) return;
    // Each noted point carries whether it was present before and after the step, plus its labels.
    auto note = [&step](Point* p, bool was, bool is, std::vector<QString> labels) {
      if (p) step.points.push_back({p, p->east, p->north, was, is, std::move(labels)});
    };
    switch (change.kind) {
      case PointChange::Kind::created:
        // For a creation, the undo turns the point from present to gone; the redo does the
        // opposite. Deletion below is the mirror image.
        if (change.point) note(change.point, undone, !undone, {widest_label(*change.point, change.point->height)});
        break;
      case PointChange::Kind::deleted:
        if (!change.deleted) return;
        for (Point* p : *change.deleted)
          if (p) note(p, !undone, undone, {widest_label(*p, p->height)});
        break;
      case PointChange::Kind::height_edited:
        // A height edit keeps the point present on both sides, and records labels for both the new
        // and the old height.
        if (change.point)
          note(change.point, true, true,
               {widest_label(*change.point, change.point->height), widest_label(*change.point, change.old_height)});
        break;
    }
    point_trail_.add(std::move(step));
  } catch (...) {
    point_trail_.clear();  // without the step the point layer is drawn whole
  }
}

void DrawingWidget::_begin_interaction() {
  _interacting = true;
  // Each interaction step restarts the end timer.
  _interaction_end_timer.start();
}

void DrawingWidget::_end_interaction() {
  _interacting = false;
  _interaction_end_timer.stop();
  // The repaint is posted with zero delay, so it runs from the event loop after the current
  // handler returns.
  QTimer::singleShot(0, this, [this] { update(); });
}

void DrawingWidget::_enter_fast_path(int ms) {
  try {
    update();
    // A burst lasts at least 50 ms; a request for 20 ms runs for 50.
    _fast_path_timer.start(std::max(kMinFastPathMs, ms));
  } catch (...) {
    // Without the burst the next regular repaint still comes.
  }
}

void DrawingWidget::_clear_fast_path_override() {
  update();
}

// Repaints the union of squares around the old and new pointer positions, with half-width equal to
// the cross size plus 6. With a 24 px cross, each square is 60 px: a 100 px move gives a 160 px
// union and is kept, while a 200 px move gives 260 px and is replaced by a 240 px square around
// the new position.
void DrawingWidget::_update_cursor_area(const QPoint& old_pos, const QPoint& new_pos) {
  const int m = cross_cursor_size + kCursorAreaMarginPx;
  const QRect a(old_pos.x() - m, old_pos.y() - m, 2 * m, 2 * m);
  const QRect b(new_pos.x() - m, new_pos.y() - m, 2 * m, 2 * m);
  QRect r = a.united(b);
  if (r.width() > kCursorAreaMaxPx || r.height() > kCursorAreaMaxPx)
    r = QRect(new_pos.x() - kCursorAreaMaxPx / 2, new_pos.y() - kCursorAreaMaxPx / 2, kCursorAreaMaxPx,
              kCursorAreaMaxPx);
  update(r);
}

void DrawingWidget::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
}

// ---------------------------------------------------------------- window state

bool DrawingWidget::_is_layer_visible(const QString& action_name) const {
  try {
    return app_.layer_visible(action_name);
  } catch (...) {
    return false;  // a toggle that can't be read counts as off
  }
}

QColor DrawingWidget::_get_fill_color() const {
  return _cached_dark_theme ? QColor(30, 30, 30) : QColor(254, 254, 254);
}

double DrawingWidget::survey_scale_number() const {
  return app_.model().survey_scale_value();
}

}  // namespace karvel
