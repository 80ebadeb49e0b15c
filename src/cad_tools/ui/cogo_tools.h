#pragma once
// The six COGO tools: each picks its survey points, asks for its values,
// waits for the side or the confirmation and creates one point.
#include <memory>
#include <optional>

#include "cad_tools/cogo.h"
#include "canvas/canvas_tool.h"

class QPainter;

namespace karvel {

struct NewPointServices;

// Where a COGO tool stands. An idle tool is picking.
enum class CogoStage { selecting_points, waiting };

class CogoTool : public PointPickTool {
 public:
  CogoTool(DrawingWidget& canvas, CogoKind kind, std::shared_ptr<NewPointServices> services);

  // The tool's mode for a construction.
  static ToolMode mode_of(CogoKind kind);

  CogoKind kind() const { return kind_; }
  CogoStage stage() const { return stage_; }
  // The typed values once their dialog was accepted.
  const std::optional<CogoValues>& values() const { return values_; }

  void start();
  void stop() override;
  // Picking: left picks, right opens the menu. Waiting: left and right confirm.
  void press(QMouseEvent& event) override;
  bool enter_ready() override { return stage_ == CogoStage::waiting; }
  void enter_action() override { confirm(); }
  bool move_repaints_whole() override { return stage_ == CogoStage::waiting; }
  void show_menu(const QPoint& pos) override;
  // Builds the point from the picks, values and the cursor's side, and ends
  // the tool; a construction that gives no point leaves everything as it is.
  void confirm();

  // What the tool shows beneath the plan: rings on the picks, the base
  // lines, and the dashed prediction of the point the next click creates.
  void draw_preview(QPainter& painter, const PointTransform& t) const;
  // That point at the current cursor, as `confirm` would place it (the 4th
  // point with the survey point under the cursor as its third pick); none
  // while the tool cannot create one.
  std::optional<PlanPosition> predicted() const;

 protected:
  void on_pick(Point* point) override;

 private:
  // The step after the last pick: creation, the values dialog or waiting.
  void picks_complete();
  void ask_values();
  void show_progress();
  void show_pick_prompt();
  void back_to_picking();
  CursorSide side() const;

  CogoKind kind_;
  std::shared_ptr<NewPointServices> services_;
  CogoStage stage_ = CogoStage::selecting_points;
  std::optional<CogoValues> values_;
};

}  // namespace karvel
