#pragma once
// The structural line tools: building a line from picked survey points, and
// deleting a line picked on the plan.
#include <functional>
#include <optional>

#include "canvas/canvas_tool.h"

namespace karvel {

// Picks survey points (a repeated pick is kept) and builds the line from them
// through the right-button menu's Finish.
class StructuralLineTool : public PointPickTool {
 public:
  // `repeat` is what Repeat runs after a line was built (the menu command).
  StructuralLineTool(DrawingWidget& canvas, std::function<void()> repeat);

  void start();
  void stop() override;
  // Builds the line from the picks as a command; always ends the tool.
  void finish();
  void show_menu(const QPoint& pos) override;
  // The line being picked, over the plan.
  void overlay(const PaintContext& ctx) override;

 protected:
  void on_pick(Point* point) override;

 private:
  std::function<void()> repeat_;
};

// Left press selects the line under the cursor; right press deletes the
// selected line, or ends the tool when none is selected.
class StructuralLineDeleteTool : public CanvasTool {
 public:
  StructuralLineDeleteTool(DrawingWidget& canvas, std::function<void()> repeat);

  void start();
  void stop() override;
  void press(QMouseEvent& event) override;
  // The line whose base passes within 10 px of a screen position.
  std::optional<int> pick_at(const QPointF& screen_pos) const;

  // Index into the model's structural_lines.
  std::optional<std::size_t> selected;

 private:
  void delete_selected();
  std::function<void()> repeat_;
};

}  // namespace karvel
