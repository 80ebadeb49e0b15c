#pragma once
// A tool of the canvas: the object that serves one row of the mode table.
//
// The canvas keeps the table's orders (who takes a press, who stops first,
// who gets Enter and Escape, who owns a move) and the rows' flags; a tool
// owns everything else about its row: what it has picked so far, what a
// press, a key or a move does, what it draws over the plan. A row without a
// tool behaves as an empty row: presses and Enter do nothing, a stop clears
// the flag.
//
// Adding a tool: one class in its subsystem's ui/ folder, derived from
// CanvasTool (or PointPickTool when it picks survey points), and one
// `canvas.set_tool(...)` call in that subsystem's installer.
#include <QList>
#include <QPoint>
#include <QPolygonF>
#include <functional>
#include <optional>
#include <vector>

#include "canvas/mode_table.h"
#include "core/prompts.h"

class QMouseEvent;
class QThread;

namespace karvel {

class AppContext;
class DrawingWidget;
struct PaintContext;
struct PointTransform;
struct Point;

class CanvasTool {
 public:
  CanvasTool(DrawingWidget& canvas, ToolMode mode) : canvas_(canvas), mode_(mode) {}
  virtual ~CanvasTool() = default;
  CanvasTool(const CanvasTool&) = delete;
  CanvasTool& operator=(const CanvasTool&) = delete;

  ToolMode mode() const { return mode_; }
  // The row's flag.
  bool active() const;

  // Ends the tool (the mode reset, Escape, another tool's start). The
  // default clears the flag, updates the cursor and repaints.
  virtual void stop();
  // Left and right presses while the row owns the press (the middle button
  // pans in every mode and never reaches here).
  virtual void press(QMouseEvent& event);
  // Enter: whether it confirms now, and what it then runs.
  virtual bool enter_ready() { return false; }
  virtual void enter_action() {}
  // A move of a listed row, not during a pan: the tool's own work at the
  // cursor, then whether the whole canvas must be repainted (else only the
  // cursor area).
  virtual void move_work(const QPoint& cursor);
  virtual bool move_repaints_whole() { return true; }
  // A move of a row that handles moves alone (the zoom window): the canvas
  // has set the pointer position; `pan` moves the view by the drag's step.
  virtual void own_move(const QPoint& cursor, bool pan_drag, const std::function<void()>& pan);
  // The view changed under a wheel zoom: screen positions the tool keeps
  // follow the plan.
  virtual void view_changed() {}
  // Drawn in the tool's place among the canvas's overlays, every paint; the
  // tool decides whether it has something to show.
  virtual void overlay(const PaintContext& ctx);
  // Worker threads the tool has running; the window waits for them on close.
  virtual QList<QThread*> threads() const { return {}; }
  // The canvas dropped its caches or refreshed after a data change; the tool
  // drops what it derived from the model.
  virtual void caches_dropped() {}

 protected:
  DrawingWidget& canvas() const { return canvas_; }
  AppContext& app() const;
  // Sets the flag, updates the cursor and repaints: the common tail of a
  // start (true) and a stop (false).
  void set_active(bool on);

 private:
  DrawingWidget& canvas_;
  ToolMode mode_;
};

// A row whose behaviour is a set of functions rather than a class: the
// canvas's rules for tools whose state it still holds, and test doubles.
// An empty function means the empty row's behaviour.
struct ModeHandlers {
  std::function<void()> stop;
  std::function<void(QMouseEvent& event)> press;
  std::function<bool()> enter_ready;
  std::function<void()> enter_action;
  std::function<void(const QPoint& cursor)> move_work;
  std::function<bool()> move_repaints_whole;
};

class HandlerTool : public CanvasTool {
 public:
  using CanvasTool::CanvasTool;
  ModeHandlers handlers;

  void stop() override;
  void press(QMouseEvent& event) override;
  bool enter_ready() override { return handlers.enter_ready && handlers.enter_ready(); }
  void enter_action() override;
  void move_work(const QPoint& cursor) override;
  bool move_repaints_whole() override;
};

// A tool that picks survey points: the pick within the canvas's snap
// distance, the right-button menu, and the picks on screen for its preview.
class PointPickTool : public CanvasTool {
 public:
  using CanvasTool::CanvasTool;
  const std::vector<Point*>& picks() const { return picks_; }
  // Left press: the pick at the press, if any, goes to on_pick. Right press:
  // the tool's menu.
  void press(QMouseEvent& event) override;
  // The tool's right-button menu at a canvas position.
  virtual void show_menu(const QPoint& pos) = 0;

 protected:
  virtual void on_pick(Point* point) = 0;
  // The survey point within the snap distance of a screen position, or null
  // (a failed search counts as no point).
  Point* point_at(const QPoint& pos) const;
  // A popup menu at a canvas position; the chosen entry's index.
  std::optional<int> popup(const std::vector<MenuEntry>& entries, const QPoint& pos,
                           MenuStyle style = MenuStyle::window) const;
  // The picking menu: Undo (enabled while there is a pick to drop),
  // Continue, a separator and Exit.
  std::vector<MenuEntry> undo_continue_exit_entries() const;
  // The picks under the point-bounds transform.
  QPolygonF picks_on_screen(const PointTransform& t) const;

  std::vector<Point*> picks_;
};

}  // namespace karvel
