#pragma once
// The outline tool of one area kind: the user picks survey points one after
// another and closes the outline by picking the first point again; the area
// is then stored as one command. The seventeen kinds are seventeen objects of
// this class, each made from its kind's row (area_tool_rows.h).
#include <QRandomGenerator>
#include <functional>

#include "canvas/canvas_tool.h"
#include "symbols/ui/area_tool_rows.h"

namespace karvel {

class AreaOutlineTool : public PointPickTool {
 public:
  // `repeat` is what Repeat runs after an area was stored (the kind's menu
  // command); `random` places the talus circles.
  AreaOutlineTool(DrawingWidget& canvas, const AreaToolRow& row, std::function<void()> repeat,
                  QRandomGenerator* random);

  const AreaToolRow& row() const { return row_; }

  // Stops the other tools, then starts afresh with no picks.
  void start();
  // Drops the picks and stores nothing.
  void stop() override;
  // Undo, Continue and Exit or Finish; Exit and Finish only stop the tool.
  void show_menu(const QPoint& pos) override;
  // Stores the picks as a new area (three at least) and stops the tool.
  void finalize();
  // The picks so far: the open chain, a ring on each pick and, for windfall
  // and clearcut, a band from the last pick to the cursor.
  void draw_preview(const PaintContext& ctx) const;

 protected:
  void on_pick(Point* point) override;

 private:
  void set_pointer(PointerRule rule);

  const AreaToolRow& row_;
  std::function<void()> repeat_;
  QRandomGenerator* random_;
};

}  // namespace karvel
