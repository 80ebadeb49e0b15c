#pragma once
// The annotation tools of the canvas: coordinate cross, coordinate leader,
// stationing, floor-height and slope-height marks, water edge. Each owns
// what it has picked; the right button opens the one-entry exit menu unless
// the tool gives it another meaning; Escape does nothing. Cross, leader and
// stationing run their command themselves and push it as one undo step
// (no log line, no automatic TIN update); the marks go through
// `execute_command`. The previews are drawn from these objects by
// `draw_annotation_previews` and by the height tools' overlays.
#include <QString>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "cad_tools/annotations.h"
#include "canvas/canvas_tool.h"
#include "core/draw_element.h"
#include "core/language.h"

namespace karvel {

class AnnotationTool : public CanvasTool {
 public:
  AnnotationTool(DrawingWidget& canvas, ToolMode mode, TextTriple prompt);

  void start();
  void stop() override;
  void press(QMouseEvent& event) override;
  // "Выйти из режима", which stops the tool; dismissing it changes nothing.
  void show_menu(const QPoint& pos);

 protected:
  virtual void left(const QPoint& pos) = 0;
  // The right button; the exit menu unless a tool says otherwise.
  virtual void right(const QPoint& pos) { show_menu(pos); }
  virtual void reset() = 0;
  // k = survey scale / 1000 at this moment.
  double k() const;
  // The plan position (east, north) under a screen position; none without survey points.
  std::optional<Vec2> world_at(const QPoint& pos) const;
  // Executes the command itself and pushes it as one undo step.
  void run_and_push(std::unique_ptr<class Command> command);
  // Through the history: the status text when the command ran, else the
  // history's failure in a warning.
  bool run_recorded(std::unique_ptr<class Command> command, const TextTriple& created);
  void say(const TextTriple& text);
  // Takes the plan position under `pos` into an empty slot and repaints;
  // false when the slot is taken or there is no position.
  bool hold_position(const QPoint& pos, std::optional<Vec2>& slot);
  void ask_for_position();  // "Выберите точку вставки."

 private:
  TextTriple prompt_;
};

class CoordCrossTool : public AnnotationTool {
 public:
  explicit CoordCrossTool(DrawingWidget& canvas);
  // The grid node (east, north) within 30 px of a screen position, the
  // nearest, the first listed on equal distances; none without survey points.
  std::optional<Vec2> node_at(const QPointF& pos) const;

 protected:
  void left(const QPoint& pos) override;
  void reset() override {}

 private:
  // The node index, rebuilt when the grid changed.
  mutable NearestIndex index_;
  mutable std::vector<std::uint64_t> index_key_;
};

class CoordLeaderTool : public AnnotationTool {
 public:
  explicit CoordLeaderTool(DrawingWidget& canvas);
  void move_work(const QPoint& cursor) override;
  // The picked point's (east, north), copied at the pick, and the label position.
  const std::optional<Vec2>& point() const { return point_; }
  const std::optional<Vec2>& text_position() const { return text_position_; }

 protected:
  void left(const QPoint& pos) override;
  void reset() override;

 private:
  std::optional<Vec2> point_;
  std::optional<Vec2> text_position_;
};

class StationingTool : public AnnotationTool {
 public:
  enum class Stage { select_line, select_start };
  explicit StationingTool(DrawingWidget& canvas);
  bool move_repaints_whole() override { return active() && stage_ == Stage::select_start; }

  Stage stage() const { return stage_; }
  const std::optional<DrawElement>& line() const { return line_; }
  const std::vector<Vec2>& vertices() const { return vertices_; }
  const std::optional<Vec2>& start_point() const { return start_; }
  // The end the stationing would start at for a plan position: the first
  // vertex unless the last is strictly nearer.
  static Vec2 nearer_end(const std::vector<Vec2>& vertices, Vec2 at);

 protected:
  void left(const QPoint& pos) override;
  void reset() override;

 private:
  void create();
  Stage stage_ = Stage::select_line;
  std::optional<DrawElement> line_;
  std::vector<Vec2> vertices_;
  std::optional<Vec2> start_;
};

// The floor-height mark (a triangle) and the slope-height mark (a dot): a
// click for the insertion point, the text dialog, the direction by the
// cursor, a confirming click.
class HeightMarkTool : public AnnotationTool {
 public:
  HeightMarkTool(DrawingWidget& canvas, bool floor);
  bool floor() const { return floor_; }
  bool enter_ready() override { return floor_ && active() && position_ && content_; }
  void enter_action() override { create(); }
  void move_work(const QPoint& cursor) override;
  bool move_repaints_whole() override { return position_ && content_; }
  void overlay(const PaintContext& ctx) override;
  void create();

  const std::optional<Vec2>& position() const { return position_; }
  const std::optional<QString>& content() const { return content_; }
  double rotation() const { return rotation_; }

 protected:
  void left(const QPoint& pos) override;
  void right(const QPoint& pos) override;
  void reset() override;

 private:
  bool floor_;
  std::optional<Vec2> position_;
  std::optional<QString> content_;
  double rotation_ = 0.0;
};

class WaterEdgeTool : public AnnotationTool {
 public:
  explicit WaterEdgeTool(DrawingWidget& canvas);
  // The face's ratios, measured on first use and kept for the canvas's life.
  FontRatios font_ratios() const;
  void set_font_ratios(FontRatios ratios) { ratios_ = ratios; }
  const std::optional<Vec2>& position() const { return position_; }

 protected:
  void left(const QPoint& pos) override;
  void reset() override;

 private:
  std::optional<Vec2> position_;
  mutable std::optional<FontRatios> ratios_;
};

// The water-edge face's ratios of the canvas's tool; none before it is installed.
std::optional<FontRatios> water_edge_ratios(DrawingWidget& canvas);
// A stored water-edge mark's geometry at the canvas's survey scale, with the
// tool's measured font ratios (or the defaults); none for data it cannot use.
std::optional<WaterEdgeGeometry> water_edge_on_canvas(DrawingWidget& canvas, const Json& data);

// The tools, the water-edge layout service and the annotation previews.
void install_annotation_tools(DrawingWidget& canvas);
// The previews drawn beneath the plan layers: the node ring, the chosen line
// and its start end, the leader with its labels.
void draw_annotation_previews(DrawingWidget& canvas, const PaintContext& ctx);

// The menu handlers: project and data checked, the tool started, Repeat recorded.
void start_coord_cross(AppContext& ctx);
void start_coord_leader(AppContext& ctx);
void start_stationing(AppContext& ctx);
void start_floor_height(AppContext& ctx);
void start_slope_height(AppContext& ctx);
void start_water_edge(AppContext& ctx);

}  // namespace karvel
