#pragma once
// The text tool: a free insertion point anywhere on the plan (no snapping),
// the text typed in a dialog, then turned with the mouse and confirmed by
// either button or Enter. The result is one "text" element; the tool then
// ends like the other drawing tools.
#include <QString>
#include <optional>

#include "canvas/canvas_tool.h"
#include "core/records.h"

class QPainter;

namespace karvel {

class TextTool : public CanvasTool {
 public:
  explicit TextTool(DrawingWidget& canvas);

  void start();
  void stop() override;
  // No text yet: left places the insertion point and asks for the text,
  // right opens the menu. With a text: left and right create the element.
  void press(QMouseEvent& event) override;
  bool enter_ready() override { return holds_text(); }
  void enter_action() override { create(); }
  // With a text held the cursor turns it.
  void move_work(const QPoint& cursor) override;
  bool move_repaints_whole() override { return holds_text(); }
  // The turned text and its guide line, above the plan.
  void overlay(const PaintContext& ctx) override;
  // The insertion point's ring among the tool previews beneath the plan.
  void draw_anchor(QPainter& painter, const PointTransform& t) const;

  const std::optional<Vec2>& position() const { return position_; }  // (east, north)
  const std::optional<QString>& content() const { return content_; }
  double rotation() const { return rotation_; }  // degrees, clockwise on screen
  bool holds_text() const { return position_ && content_; }
  // Creates the element from what is held and ends the tool; nothing without a text.
  void create();

 private:
  void place(const QPoint& pos);
  void show_menu(const QPoint& pos);
  void clear();

  std::optional<Vec2> position_;
  std::optional<QString> content_;
  double rotation_ = 0.0;
};

// The "Текст" command: project and points checked, the tool started, Repeat recorded.
void start_drawing_text(AppContext& ctx);

}  // namespace karvel
