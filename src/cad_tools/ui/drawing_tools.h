#pragma once
// The drawing tools: line, polyline, polygon, the two circles, the arc, the
// rectangle and the stairs. Each picks survey points, builds its element from copies of their positions and
// hands it to the history as one command; the tool then ends. Previews are
// drawn by `draw_drawing_previews` (drawing_previews.h) from these objects.
#include <QString>
#include <functional>
#include <optional>

#include "canvas/canvas_tool.h"
#include "core/command_rows.h"
#include "core/draw_element.h"
#include "core/language.h"

namespace karvel {

// What differs between the tools that share the pattern.
struct DrawingToolText {
  TextTriple start;    // the start prompt
  TextTriple created;  // shown after the creation
  RowName row;         // the command row that names the created element's command
};

class DrawingTool : public PointPickTool {
 public:
  DrawingTool(DrawingWidget& canvas, ToolMode mode, DrawingToolText text, int needed);

  void start();
  void stop() override;
  bool move_repaints_whole() override { return !picks_.empty(); }

 protected:
  // Creates the element through the history and ends the tool: the creation
  // message when the command ran, else the command's failure in a warning.
  bool create(DrawElement element);
  bool record(std::unique_ptr<class Command> command);
  void show_picked();                 // "Выбрано точек: n/N. Осталось: r"
  void show_removed(const Point& p);  // "Точка {name} удалена. Осталось: r"
  void warn(const TextTriple& text);
  // Undo / Continue / separator / Exit for the tools of a fixed number of picks.
  void show_pick_menu(const QPoint& pos);
  bool already_picked(const Point* p) const;
  // Clears what a subclass holds besides the picks.
  virtual void reset() {}

  DrawingToolText text_;
  int needed_;
};

class LineTool : public DrawingTool {
 public:
  explicit LineTool(DrawingWidget& canvas);
  void show_menu(const QPoint& pos) override { show_pick_menu(pos); }

 protected:
  void on_pick(Point* p) override;
};

class PolylineTool : public DrawingTool {
 public:
  explicit PolylineTool(DrawingWidget& canvas);
  void show_menu(const QPoint& pos) override;
  bool closed() const { return closed_; }
  void finish();
  void undo_pick();

 protected:
  void on_pick(Point* p) override;
  void reset() override { closed_ = false; }

 private:
  TextTriple closed_mark() const;  // the status suffix while closed
  bool closed_ = false;
};

class PolygonTool : public DrawingTool {
 public:
  explicit PolygonTool(DrawingWidget& canvas);
  void show_menu(const QPoint& pos) override;
  bool enter_ready() override { return active() && picks_.size() >= 3; }
  void enter_action() override { finish(); }
  void finish();

 protected:
  void on_pick(Point* p) override;
};

// Circle and arc through three picks. After the collinear warning the three
// picks stay on screen: while three are held a right press (and, for the
// circle, Enter) tries again, and a left pick replaces the last one, so the
// user corrects the wrong point without starting over.
class ThreePointTool : public DrawingTool {
 public:
  ThreePointTool(DrawingWidget& canvas, ToolMode mode, DrawingToolText text, bool arc);
  void press(QMouseEvent& event) override;
  void show_menu(const QPoint& pos) override { show_pick_menu(pos); }
  bool enter_ready() override { return !arc_ && active() && picks_.size() == 3; }
  void enter_action() override { create_now(); }
  bool is_arc() const { return arc_; }
  void create_now();

 protected:
  void on_pick(Point* p) override;

 private:
  bool arc_;
};

class CircleCenterTool : public DrawingTool {
 public:
  explicit CircleCenterTool(DrawingWidget& canvas);
  void show_menu(const QPoint& pos) override;

 protected:
  void on_pick(Point* p) override;
};

// Rectangle and stairs: two picks, the size dialog, then the side by the
// cursor; the two new corners become survey points "P{k}".
class SideShapeTool : public DrawingTool {
 public:
  enum class Stage { selecting_points, entering_values, selecting_side };
  SideShapeTool(DrawingWidget& canvas, bool stairs);
  void press(QMouseEvent& event) override;
  void show_menu(const QPoint& pos) override { show_pick_menu(pos); }
  bool enter_ready() override { return active() && stage_ == Stage::selecting_side; }
  void enter_action() override { confirm(); }
  bool move_repaints_whole() override { return stage_ == Stage::selecting_side; }

  bool stairs() const { return stairs_; }
  Stage stage() const { return stage_; }
  std::optional<double> width() const { return width_; }
  std::optional<double> step() const { return step_; }
  // Whether the cursor chooses the right-hand side of the first pick -> second.
  bool right_side(const QPoint& cursor) const;
  void confirm();

 protected:
  void on_pick(Point* p) override;
  void reset() override;

 private:
  void ask_values();
  bool stairs_;
  Stage stage_ = Stage::selecting_points;
  std::optional<double> width_;
  std::optional<double> step_;
};

// Runs a drawing command through the history; on failure the history's
// reason in a warning. Whether it ran.
bool run_drawing_command(AppContext& a, std::unique_ptr<class Command> command);

void install_drawing_tools(DrawingWidget& canvas);

// The menu handlers: project and points checked, the tool started, Repeat recorded.
void start_drawing_line(AppContext& ctx);
void start_drawing_polyline(AppContext& ctx);
void start_drawing_polygon(AppContext& ctx);
void start_drawing_circle_center(AppContext& ctx);
void start_drawing_circle_3points(AppContext& ctx);
void start_drawing_arc_3points(AppContext& ctx);
void start_drawing_rectangle(AppContext& ctx);
void start_drawing_stairs(AppContext& ctx);

}  // namespace karvel
