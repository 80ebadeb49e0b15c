#pragma once
// The edge flip on the canvas: a left click picks the interior TIN edge
// under the cursor on a worker thread, the edge and its new diagonal are
// shown, and a small menu confirms the flip.
#include <QMetaType>
#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QThread>
#include <QTransform>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "canvas/canvas_tool.h"
#include "surface/edge_pick.h"
#include "surface/edge_pick_near.h"
#include "surface/local_tin.h"

namespace karvel {

// The interior edge picked for a flip: its ends, the places of its two
// triangles in tin_triangles and the corners opposite it (the new
// diagonal), with the two triangles as they stood at the pick.
struct EdgePreview {
  Point* p1 = nullptr;
  Point* p2 = nullptr;
  std::size_t i1 = 0;
  std::size_t i2 = 0;
  Point* opp1 = nullptr;
  Point* opp2 = nullptr;
  TinTriangle t1, t2;
};

// What a pick worker reports: the edge, or none near the click, and the
// snapshot it picked from (carried with the answer, so that nothing holds
// it once the answer is handled and a flip can change it in place).
struct EdgePickOutcome {
  std::optional<EdgePickResult> result;
  std::shared_ptr<const EdgePickSnapshot> snapshot;
};

// Measures the edges near a click on its own thread. It reads only the
// snapshot it shares and its own copies; a cancelled run reports nothing.
class EdgePickWorker : public QObject {
  Q_OBJECT
 public:
  EdgePickWorker(std::shared_ptr<const EdgePickSnapshot> snapshot, const QPointF& click, const QTransform& transform,
                 double tol_px, std::vector<std::uint32_t> candidates);
  void run();

 signals:
  void finished(karvel::EdgePickOutcome outcome);
  void failed(QString message);

 private:
  std::shared_ptr<const EdgePickSnapshot> snapshot_;
  QPointF click_;
  QTransform transform_;
  double tol_px_;
  std::vector<std::uint32_t> candidates_;  // empty: scan every triangle
};

class EdgeFlipTool : public CanvasTool {
 public:
  // `state`: the local TIN edits' index and contour boxes, shared with the
  // automatic update (may be null). `repeat`: what Repeat runs after a flip.
  EdgeFlipTool(DrawingWidget& canvas, LocalTinStatePtr state, std::function<void()> repeat);
  ~EdgeFlipTool() override;

  void start();
  void stop() override;
  void press(QMouseEvent& event) override;
  // The edge in orange and its new diagonal dashed in magenta.
  void overlay(const PaintContext& ctx) override;
  QList<QThread*> threads() const override;

  // The snapshot of the current TIN for picking, made again only when the
  // TIN's revision or length moved; after a flip (run, undone or redone)
  // the former snapshot is patched instead.
  std::shared_ptr<const EdgePickSnapshot> snapshot();
  // The pick on the GUI thread (when no worker can be started).
  std::optional<EdgePreview> pick_synchronously(const QPointF& screen_pos);
  // The confirm menu at `pos`; applies or drops the preview.
  void show_confirm_menu(const QPoint& pos);
  void apply_flip();
  // Whether the quadrilateral of a preview can be flipped.
  static bool convex(const EdgePreview& preview);

  std::optional<EdgePreview> preview;
  bool pick_busy = false;
  QPointer<QThread> pick_thread;
  QPointer<QObject> pick_worker;
  // Whether the last pick ran on a worker thread (false: synchronously).
  bool last_pick_threaded = false;
  // How often a whole snapshot was built, and how many clicks were
  // answered from the triangles near them instead (for tests).
  int snapshot_builds = 0;
  int near_answers = 0;

 private:
  void log_click(const QPoint& pos);
  void pick_at(const QPoint& pos);
  void on_result(const EdgePickOutcome& outcome, const QPoint& pos);
  // Answers the click from the triangles near it when the snapshot does
  // not describe the TIN: read from the local edits' triangle index when
  // that does, else found by one pass over the list; false when it cannot
  // (the snapshot is needed).
  bool answer_near(const EdgePickQuery& query, const QPoint& pos);
  // The answer shown: nothing near, an edge that no longer stands, a
  // quadrilateral that cannot be flipped, or the preview and its menu.
  void present(bool found, const std::optional<EdgePreview>& next, const QPoint& pos);
  // The snapshot when it describes the TIN or follows it after a flip,
  // else null (nothing is built).
  std::shared_ptr<const EdgePickSnapshot> kept_snapshot();
  void on_failed(const QString& message);
  void end_pick();
  // The preview of a worker's result, when the TIN still is what it picked
  // from and the two places still hold the edge's triangles.
  std::optional<EdgePreview> preview_of(const EdgePickResult& result, const EdgePickSnapshot& snapshot) const;
  // The preview of the edge k0-k1 between the triangles at places i1 and
  // i2 with corners opp1 and opp2 off it, when those places hold them.
  std::optional<EdgePreview> preview_at(std::size_t i1, std::size_t i2, const Vec2& k0, const Vec2& k1,
                                        const Vec2& opp1, const Vec2& opp2) const;
  void show_preview(EdgePreview next, int margin);
  void not_found_near();

  // The flip that leads from `former` to the TIN as it is, if that is all
  // that changed.
  std::optional<TinFlip> flip_since(const EdgePickSnapshot& former) const;

  LocalTinStatePtr state_;
  std::function<void()> repeat_;
  std::shared_ptr<const EdgePickSnapshot> snapshot_;
};

}  // namespace karvel

Q_DECLARE_METATYPE(karvel::EdgePickOutcome)
