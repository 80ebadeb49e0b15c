/*
 * Lets the user flip an interior TIN edge. A left click picks the edge shared by two triangles,
 * the edge and its would-be replacement are drawn, and a confirm menu runs an EdgeFlipCommand.
 * When no snapshot is kept, a click is first answered from the few triangles near it. Otherwise an
 * EdgePickSnapshot is reused, patched after one flip, or rebuilt, and pick_edge runs in an
 * EdgePickWorker on its own QThread, whose result returns to the GUI thread through queued
 * signals. pick_busy, pick_thread and pick_worker hold that one pick in flight, and end_pick
 * releases them. If starting the thread throws, the pick runs synchronously instead.
 */
#include "surface/ui/edge_flip_tool.h"

#include <QCursor>
#include <QMouseEvent>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <exception>

#include "canvas/drawing_widget.h"
#include "contouring/ui/contour_canvas_state.h"
#include "core/command_history.h"
#include "core/diagnostic_log.h"
#include "core/numbers.h"
#include "gui/app_context.h"
#include "gui/command_registry.h"
#include "gui/worker_cancel.h"
#include "surface/edge_flip.h"

namespace karvel {

namespace {

// How long, in milliseconds, pick messages stay on the status bar.
constexpr int kMessageMs = 3000;
// Fast-path duration in milliseconds after a click is answered.
constexpr int kClickFastPathMs = 800;
// Fast-path duration in milliseconds while a flip is applied.
constexpr int kApplyFastPathMs = 500;
// Delay in milliseconds before the contour raster job restarts after a flip.
constexpr int kRasterDelayMs = 200;

const QString kNotFoundNear = QStringLiteral("Ребро не найдено. Кликните ближе к внутренней грани двух треугольников.");
const QString kNotFound = QStringLiteral("Ребро не найдено.");
const QString kNotConvex = QStringLiteral("Четырёхугольник невыпуклый — изменить ребро нельзя.");

QString fixed(double v, int decimals) {
  return QString::fromStdString(format_fixed(v, decimals));
}

void log_line(const QString& text) {
  append_log(kEdgeFlipLog, text + QLatin1Char('\n'));
}

// Returns a point's plan position as a key, with x as east and y as north; pick_synchronously
// reads snapshot keys in the same order.
Vec2 at(const Point* p) {
  return {p->east, p->north};
}

// The vertex of `t` standing at `key`, or null.
Point* vertex_at(const TinTriangle& t, const Vec2& key) {
  // Coordinates are compared exactly as stored, so a vertex is found only at exactly the key's
  // position, and the first matching corner wins.
  for (Point* p : t.v)
    if (p && p->east == key.x && p->north == key.y) return p;
  return nullptr;
}

void register_outcome_type() {
  // The function-level static registers EdgePickOutcome once, which lets the type travel through
  // the queued finished signal between threads.
  static const int id = qRegisterMetaType<karvel::EdgePickOutcome>("karvel::EdgePickOutcome");
  (void)id;
}

}  // namespace

// ---------------------------------------------------------------- the worker

EdgePickWorker::EdgePickWorker(std::shared_ptr<const EdgePickSnapshot> snapshot, const QPointF& click,
                               const QTransform& transform, double tol_px, std::vector<std::uint32_t> candidates)
    : snapshot_(std::move(snapshot)),
      click_(click),
      transform_(transform),
      tol_px_(tol_px),
      candidates_(std::move(candidates)) {}

void EdgePickWorker::run() {
  try {
    EdgePickOutcome outcome;
    // The outcome carries the snapshot the pick was made on, so the GUI thread can check that
    // snapshot against the model.
    outcome.snapshot = snapshot_;
    // An empty candidate list is passed as null.
    outcome.result = pick_edge(*snapshot_, click_, transform_, tol_px_, candidates_.empty() ? nullptr : &candidates_,
                               [] { return worker_cancelled(); });
    emit finished(outcome);
  } catch (const PickCancelled&) {
    // The window is closing: nobody waits for the result.
    ++WorkerTesting::cancelled_runs;
    // No signal is sent. Quitting the thread's event loop lets the thread finish without a result.
    QThread::currentThread()->quit();
  } catch (const std::exception& e) {
    // Other errors go back as a failed message, which on_failed shows before ending the pick.
    emit failed(QString::fromUtf8(e.what()));
  } catch (...) {
    emit failed(QStringLiteral("unknown error"));
  }
}

// ---------------------------------------------------------------- the tool

EdgeFlipTool::EdgeFlipTool(DrawingWidget& canvas, LocalTinStatePtr state, std::function<void()> repeat)
    : CanvasTool(canvas, ToolMode::edit_edge_mode), state_(std::move(state)), repeat_(std::move(repeat)) {
  // The registration happens before any pick can start a thread.
  register_outcome_type();
}

EdgeFlipTool::~EdgeFlipTool() {
  // The canvas goes: a pick still running is stopped before its thread,
  // a child of the canvas, is destroyed.
  if (pick_thread && pick_thread->isRunning()) {
    pick_thread->requestInterruption();
    pick_thread->quit();
    // The destructor returns only after the thread has ended.
    pick_thread->wait();
  }
}

void EdgeFlipTool::start() {
  // Its row starts the flip whatever another tool's stop did.
  canvas().prepare_mode_start(mode());
  // Any preview from an earlier session is dropped.
  preview.reset();
  set_active(true);
  canvas().setFocus();
  canvas().activateWindow();
  app().show_status(QStringLiteral("Выберите ребро TIN (ЛКМ). ПКМ — выход"));
  log_line(QStringLiteral("[UI] start_edit_edge_mode enabled"));
}

void EdgeFlipTool::stop() {
  preview.reset();
  set_active(false);
  app().show_status(QString());
  log_line(QStringLiteral("[UI] stop_edit_edge_mode disabled"));
}

// Returns the pick thread while one is held, and an empty list otherwise.
QList<QThread*> EdgeFlipTool::threads() const {
  if (pick_thread) return {pick_thread.data()};
  return {};
}

// Returns the snapshot only if it still describes the model, patching it first when the one change
// was a flip. It never builds a snapshot and returns null when none fits.
std::shared_ptr<const EdgePickSnapshot> EdgeFlipTool::kept_snapshot() {
  const PlanModel& model = app().model();
  if (snapshot_ && !snapshot_->describes(model)) {
    std::shared_ptr<const EdgePickSnapshot> former = std::move(snapshot_);
    if (const std::optional<TinFlip> flip = flip_since(*former))
      snapshot_ = patch_edge_pick_snapshot(std::move(former), *flip);
    // A patch that still doesn't match, or no patch at all, leaves no snapshot.
    if (snapshot_ && !snapshot_->describes(model)) snapshot_.reset();
  }
  return snapshot_;
}

std::shared_ptr<const EdgePickSnapshot> EdgeFlipTool::snapshot() {
  if (std::shared_ptr<const EdgePickSnapshot> kept = kept_snapshot()) return kept;
  snapshot_.reset();  // the old one goes before a new one is made
  snapshot_ = make_edge_pick_snapshot(app().model());
  // snapshot_builds counts full builds.
  ++snapshot_builds;
  return snapshot_;
}

std::optional<TinFlip> EdgeFlipTool::flip_since(const EdgePickSnapshot& former) const {
  // Only a flip run, undone or redone right after the snapshot was made
  // leaves the TIN one revision on with two triangles changed: the last
  // command done or undone, when it is a flip whose change leads from the
  // snapshot's revision to the TIN's.
  const std::uint64_t now = app().model().revision(ModelList::tin_triangles);
  const CommandHistory& history = app().history();
  for (const Command* command : {history.top_undo(), history.top_redo()}) {
    const auto* flip = dynamic_cast<const EdgeFlipCommand*>(command);
    if (!flip || !flip->last_change()) continue;
    const TinFlip& change = *flip->last_change();
    // Example: for a snapshot made at TIN revision 7, a flip on top of the history whose change
    // goes from 7 to 8, with the TIN now at 8, is returned.
    if (change.revision_before == former.tin_revision && change.revision_after == now) return change;
  }
  return std::nullopt;
}

bool EdgeFlipTool::convex(const EdgePreview& e) {
  return e.p1 && e.p2 && e.opp1 && e.opp2 && flip_is_convex(at(e.p1), at(e.p2), at(e.opp1), at(e.opp2));
}

void EdgeFlipTool::press(QMouseEvent& event) {
  switch (event.button()) {
    case Qt::RightButton:
      stop();
      break;
    case Qt::LeftButton:
      // The click is logged even while a pick is busy.
      log_click(event.pos());
      if (!pick_busy) pick_at(event.pos());  // one pick at a time; later clicks are dropped
      break;
    default:
      break;
  }
}

void EdgeFlipTool::log_click(const QPoint& pos) {
  const QString at = QStringLiteral("[CLICK] screen=(%1,%2) world=").arg(pos.x()).arg(pos.y());
  const std::optional<NorthEast> world = canvas().screen_to_world_coordinates(QPointF(pos));
  log_line(world ? at + QStringLiteral("(N=%1,E=%2)").arg(fixed(world->north, 6), fixed(world->east, 6))
                 : at + QStringLiteral("None"));
}

void EdgeFlipTool::pick_at(const QPoint& pos) {
  try {
    // The tolerance is at least 16 px: a snap distance of 10 gives 16, and 24 gives 24.
    const double tol = std::max(16.0, canvas().snap_distance);
    const SceneState state = canvas()._build_scene_state();
    // Without a valid scene state, the query uses the identity transform.
    const EdgePickQuery query = make_edge_pick_query(QPointF(pos), state.valid ? state.transform() : QTransform(), tol);
    std::shared_ptr<const EdgePickSnapshot> snap = kept_snapshot();
    // The nearby-triangle answer is tried only when no usable snapshot is kept. When it declines,
    // a snapshot is built on the next line.
    if (!snap && answer_near(query, pos)) return;
    if (!snap) snap = snapshot();
    const QTransform& transform = query.to_screen;
    std::vector<std::uint32_t> candidates;
    // Candidates near the click's world position are looked up only when the query's transform is
    // invertible; otherwise the list stays empty.
    if (query.invertible) candidates = snap->candidates_near(query.world.x(), query.world.y(), query.world_tol);
    canvas()._enter_fast_path(kClickFastPathMs);

    // The thread is a child of the canvas, which is why the destructor stops it.
    auto* thread = new QThread(&canvas());
    auto* worker = new EdgePickWorker(snap, QPointF(pos), transform, tol, std::move(candidates));
    worker->moveToThread(thread);
    // These fields mark the one pick in flight, and press() ignores clicks while pick_busy is set.
    pick_thread = thread;
    pick_worker = worker;
    pick_busy = true;
    last_pick_threaded = true;
    QObject::connect(thread, &QThread::started, worker, &EdgePickWorker::run);
    // Queued connections to the canvas run on_result and on_failed on the GUI thread. The lambdas
    // capture this, and the click position travels with them.
    QObject::connect(
        worker, &EdgePickWorker::finished, &canvas(),
        [this, pos](const EdgePickOutcome& outcome) { on_result(outcome, pos); }, Qt::QueuedConnection);
    QObject::connect(
        worker, &EdgePickWorker::failed, &canvas(), [this](const QString& message) { on_failed(message); },
        Qt::QueuedConnection);
    // Worker and thread both delete themselves once the thread's loop ends, whether through
    // end_pick or the cancelled worker's quit.
    QObject::connect(thread, &QThread::finished, worker, &QObject::deleteLater);
    QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    thread->start();
  } catch (const std::exception&) {
    // No worker: the pick runs here.
    if (pick_thread && !pick_thread->isRunning()) delete pick_thread.data();
    // The fields are reset so that press() takes the next click.
    pick_busy = false;
    pick_thread = nullptr;
    pick_worker = nullptr;
    last_pick_threaded = false;
    std::optional<EdgePreview> found = pick_synchronously(QPointF(pos));
    if (!found) return;
    // A margin of -1 repaints the whole canvas.
    show_preview(*found, -1);
    show_confirm_menu(pos);
  }
}

std::optional<EdgePreview> EdgeFlipTool::preview_of(const EdgePickResult& r, const EdgePickSnapshot& snap) const {
  // An undo or any other change of the TIN while the worker ran: the
  // places it names may hold other triangles now.
  if (!snap.describes(app().model())) return std::nullopt;
  const EdgeCandidate& e = r.edge;
  // The snapshot's keys turn the edge's key indices into positions, which preview_at resolves
  // against the current triangles.
  return preview_at(e.i1, e.i2, snap.keys[e.k0], snap.keys[e.k1], snap.keys[e.opp1], snap.keys[e.opp2]);
}

std::optional<EdgePreview> EdgeFlipTool::preview_at(std::size_t i1, std::size_t i2, const Vec2& k0, const Vec2& k1,
                                                    const Vec2& opp1, const Vec2& opp2) const {
  const auto& list = app().model().tin_triangles;
  // Places outside the current list give no preview.
  if (i1 >= list.size() || i2 >= list.size()) return std::nullopt;
  EdgePreview p;
  p.i1 = i1;
  p.i2 = i2;
  p.t1 = list[i1];
  p.t2 = list[i2];
  // p1, p2 and opp1 are looked up in the first triangle, and opp2 in the second.
  p.p1 = vertex_at(p.t1, k0);
  p.p2 = vertex_at(p.t1, k1);
  p.opp1 = vertex_at(p.t1, opp1);
  p.opp2 = vertex_at(p.t2, opp2);
  // The second triangle must hold the same edge.
  if (!p.p1 || !p.p2 || !p.opp1 || !p.opp2 || !vertex_at(p.t2, k0) || !vertex_at(p.t2, k1)) return std::nullopt;
  return p;
}

bool EdgeFlipTool::answer_near(const EdgePickQuery& query, const QPoint& pos) {
  // The index is used only when the hooks supply one.
  const TriangleIndex* index = canvas().hooks.triangle_index ? canvas().hooks.triangle_index() : nullptr;
  // The few triangles near the click are copied and measured here: from
  // the index that costs microseconds, less than starting a thread; without
  // one (after a TIN build or an Open), one pass over the list finds them
  // in tens of milliseconds, where the snapshot would take most of a second.
  NearTriangles near;
  const bool indexed = index && index->current(app().model());
  // A failed gather returns false, and the caller goes on with a snapshot.
  if (!(indexed ? gather_near_triangles(*index, query, near)
                : gather_near_triangles(app().model().tin_triangles, query, near)))
    return false;
  const NearEdgePick r = pick_edge_near(near, query);
  // A declined pick also falls back to the snapshot. Any other outcome answers the click here,
  // found or not, and returns true.
  if (r.outcome == NearEdgePick::Outcome::declined) return false;
  // near_answers counts the clicks answered this way.
  ++near_answers;
  last_pick_threaded = false;
  canvas()._enter_fast_path(kClickFastPathMs);
  const bool found = r.outcome == NearEdgePick::Outcome::found;
  present(found, found ? preview_at(r.i1, r.i2, r.k0, r.k1, r.opp1, r.opp2) : std::nullopt, pos);
  return true;
}

void EdgeFlipTool::present(bool found, const std::optional<EdgePreview>& next, const QPoint& pos) {
  // There are four outcomes. No edge near the click. An edge that no longer resolves in the model.
  // A non-convex quadrilateral, whose flip is refused. Or a preview with a 20 px repaint margin,
  // followed by the confirm menu.
  if (!found) {
    not_found_near();
  } else if (!next) {
    app().show_status(kNotFound, kMessageMs);
  } else if (!convex(*next)) {
    app().show_status(kNotConvex, kMessageMs);
  } else {
    show_preview(*next, 20);
    show_confirm_menu(pos);
  }
}

void EdgeFlipTool::on_result(const EdgePickOutcome& outcome, const QPoint& pos) {
  try {
    // When the mode ended while the worker ran, the result has no place to go.
    if (active())
      present(outcome.result.has_value(),
              outcome.result ? preview_of(*outcome.result, *outcome.snapshot) : std::nullopt, pos);
  } catch (const std::exception& e) {
    app().show_status(QStringLiteral("Ошибка выбора ребра: %1").arg(QString::fromUtf8(e.what())), kMessageMs);
  }
  // end_pick runs after a result and after a caught std::exception, so pick_busy is cleared for
  // the next click.
  end_pick();
}

void EdgeFlipTool::on_failed(const QString& message) {
  app().show_status(QStringLiteral("Ошибка выбора ребра: %1").arg(message), kMessageMs);
  end_pick();
}

void EdgeFlipTool::end_pick() {
  // The worker has delivered its answer, so its thread only has to leave its
  // event loop. Wait for that here: once the pointer is dropped nobody else
  // would, and a canvas closed in between would destroy a running thread.
  if (pick_thread) {
    pick_thread->quit();
    pick_thread->wait();
  }
  pick_busy = false;
  pick_thread = nullptr;
  pick_worker = nullptr;
}

void EdgeFlipTool::not_found_near() {
  app().show_status(kNotFoundNear, kMessageMs);
}

void EdgeFlipTool::show_preview(EdgePreview next, int margin) {
  // The repaint area covers the old preview's corners as well as the new ones, so the old
  // highlight is erased.
  std::vector<const Point*> corners{next.p1, next.p2, next.opp1, next.opp2};
  if (preview) corners.insert(corners.end(), {preview->p1, preview->p2, preview->opp1, preview->opp2});
  preview = std::move(next);
  if (margin < 0) {
    canvas().update();
    return;
  }
  QRect area;
  for (const Point* p : corners) {
    // A null corner, or one without a screen position, falls back to a full repaint.
    const std::optional<QPoint> s =
        p ? canvas().world_to_screen_coordinates(NorthEast{p->north, p->east}) : std::nullopt;
    if (!s) {
      canvas().update();
      return;
    }
    area |= QRect(*s, QSize(1, 1));
  }
  // Example: corners spanning (100,100) to (140,120) with margin 20 repaint the area from (80,80)
  // to (160,140).
  canvas().update(area.adjusted(-margin, -margin, margin, margin));
}

std::optional<EdgePreview> EdgeFlipTool::pick_synchronously(const QPointF& screen_pos) {
  const PlanModel& model = app().model();
  const auto& list = model.tin_triangles;
  std::optional<EdgePickResult> r;
  std::shared_ptr<const EdgePickSnapshot> snap;
  const double tol = std::max(16.0, canvas().snap_distance);
  // With no triangles, no pick runs and the not-found message is shown.
  if (!list.empty()) {
    log_line(QStringLiteral("[PICK] cursor_screen=(%1,%2) tol_px=%3")
                 .arg(fixed(screen_pos.x(), 1), fixed(screen_pos.y(), 1), fixed(tol, 1)));
    snap = snapshot();
    r = pick_edge_scanning(
        *snap, screen_pos,
        [this](const Vec2& k) -> std::optional<QPointF> {
          // Keys hold east in x and north in y, so the two are swapped into NorthEast.
          const std::optional<QPoint> s = canvas().world_to_screen_coordinates(NorthEast{k.y, k.x});
          return s ? std::optional<QPointF>(QPointF(*s)) : std::nullopt;
        },
        tol);
    if (r)
      log_line(QStringLiteral("[PICK] chosen_dist_px=%1").arg(fixed(r->distance, 2)));
    else
      log_line(QStringLiteral("[PICK] no edge within tol=%1px").arg(fixed(tol, 1)));
  }
  // preview_of checks the snapshot against the current model before resolving the edge.
  std::optional<EdgePreview> found = r ? preview_of(*r, *snap) : std::nullopt;
  if (!found) {
    app().show_status(kNotFoundNear, kMessageMs);
    log_line(QStringLiteral("[PICK] none"));
    return std::nullopt;
  }
  if (!convex(*found)) {
    app().show_status(kNotConvex, kMessageMs);
    log_line(QStringLiteral("[PICK] non-convex"));
    return std::nullopt;
  }
  const std::optional<PointTransform> t = canvas().point_transform();
  // Without a point transform, the screen ends are logged as (0,0).
  const QPointF s1 = t ? t->to_screen(found->p1->east, found->p1->north) : QPointF();
  const QPointF s2 = t ? t->to_screen(found->p2->east, found->p2->north) : QPointF();
  log_line(QStringLiteral("[PICK] edge_world=((E=%1,N=%2),(E=%3,N=%4)) tri_idx=(%5,%6)")
               .arg(fixed(found->p1->east, 6), fixed(found->p1->north, 6), fixed(found->p2->east, 6),
                    fixed(found->p2->north, 6))
               .arg(found->i1)
               .arg(found->i2));
  log_line(QStringLiteral("[PICK] edge_screen=((%1,%2),(%3,%4))")
               .arg(fixed(s1.x(), 1), fixed(s1.y(), 1), fixed(s2.x(), 1), fixed(s2.y(), 1)));
  return found;
}

void EdgeFlipTool::show_confirm_menu(const QPoint& pos) {
  if (!preview) return;
  AppContext& a = app();
  const std::vector<MenuEntry> entries{
      {a.commands().canvas_name_of(QStringLiteral("surface.edit_edge"), a.language())},
      {a.tr(QStringLiteral("Отмена"), QStringLiteral("Cancel"), QStringLiteral("取消"))}};
  // The menu opens at the cursor. A null cursor position falls back to the click position mapped
  // to global coordinates.
  QPoint global = QCursor::pos();
  if (global.isNull()) global = canvas().mapToGlobal(pos);
  const std::optional<int> chosen = a.prompts().popup_menu(a.window_widget(), entries, global);
  if (chosen == 0) {
    apply_flip();
    return;
  }
  // Cancel, Escape or a click outside: the mode stays for the next click.
  preview.reset();
  canvas().update();
}

void EdgeFlipTool::apply_flip() {
  if (!preview) return;
  AppContext& a = app();
  PlanModel& model = a.model();
  // The preview is copied, because preview.reset() below would drop the stored one while e is
  // still needed for the repaint.
  const EdgePreview e = *preview;
  // A preview whose places have left the list is dropped without a message.
  if (model.tin_triangles.empty() || e.i1 >= model.tin_triangles.size() || e.i2 >= model.tin_triangles.size()) {
    preview.reset();
    return;
  }
  // The quadrilateral p1, opp1, p2, opp2 is re-split along opp1-opp2, and each new triangle keeps
  // one end of the old edge.
  const TinTriangle new_t1(e.opp1, e.p1, e.opp2);
  const TinTriangle new_t2(e.opp1, e.opp2, e.p2);
  canvas()._enter_fast_path(kApplyFastPathMs);
  const bool ran = a.execute_command(std::make_unique<EdgeFlipCommand>(
      model, state_, e.i1, e.i2, e.t1, e.t2, new_t1, new_t2, EdgeEnds{e.p1, e.p2}, EdgeEnds{e.opp1, e.opp2}));
  if (!ran) {
    // The two places hold other triangles now: nothing was flipped.
    a.show_status(kNotFound, kMessageMs);
    preview.reset();
    canvas().update();
    return;
  }
  a.set_last_command(QStringLiteral("surface.edit_edge"), repeat_, true);
  // A burst of flips restarts the timer: one raster job after the last.
  if (ContourCanvasState* contours = canvas().hooks.contour_state.get()) contours->rasters.clear();
  canvas()._contour_lod_timer.start(kRasterDelayMs);
  // This repaints the flipped quadrilateral with a 30 px margin, and the tool then ends, so each
  // start allows one flip.
  show_preview(e, 30);
  preview.reset();
  stop();
}

// The picked edge is drawn solid orange, and the edge the flip would make is drawn dashed magenta.
void EdgeFlipTool::overlay(const PaintContext& ctx) {
  if (!active() || !preview) return;
  const std::optional<PointTransform> pt = canvas().point_transform();
  if (!pt) return;
  QPainter& painter = ctx.painter;
  const EdgePreview& e = *preview;
  if (e.p1 && e.p2) {
    painter.setPen(QPen(QColor(255, 140, 0), 3));
    painter.drawLine(pt->to_screen(e.p1->east, e.p1->north), pt->to_screen(e.p2->east, e.p2->north));
  }
  if (e.opp1 && e.opp2) {
    QPen pen(QColor(255, 0, 255), 2);
    pen.setStyle(Qt::DashLine);
    painter.setPen(pen);
    painter.drawLine(pt->to_screen(e.opp1->east, e.opp1->north), pt->to_screen(e.opp2->east, e.opp2->north));
  }
}

}  // namespace karvel
