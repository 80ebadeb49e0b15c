#pragma once
// The delete-element tool: left clicks select and deselect drawing elements
// (the two texts of a coordinate cross together), the right button's menu
// deletes the selection in one undoable command. The selection holds the
// elements themselves, so an undo during the tool leaves nothing dangling.
#include <QPoint>

#include "canvas/canvas_tool.h"
#include "core/draw_element_list.h"

namespace karvel {

class ElementDeleteTool : public CanvasTool {
 public:
  explicit ElementDeleteTool(DrawingWidget& canvas);

  void start();
  void stop() override;
  void press(QMouseEvent& event) override;
  // The selected elements still in the list, drawn again in red.
  void overlay(const PaintContext& ctx) override;
  // After every change of the model: elements that left the list leave the
  // selection, so an element brought back later (redo of its creation, undo
  // of a deletion) comes back unselected and a deletion never revives one.
  void caches_dropped() override;

  // A left click at a screen position: the picked element and its cross
  // partners are selected, or deselected when any of them already is.
  void click(const QPoint& pos);
  void show_menu(const QPoint& pos);
  // Drops the last selected element.
  void undo_last_selection();
  // Deletes the selection through the history; false when the command failed.
  bool delete_selected();

  const std::vector<DrawElementPtr>& selection() const;

 private:
  // Elements of the model's list, by identity; held, so an undo that takes
  // one out of the list leaves no dangling selection.
  std::vector<DrawElementPtr> selected_;
  void show_count(bool with_hint);
};

// The "Удалить элемент" command: project and elements checked, the tool
// started, Repeat recorded.
void start_delete_element(AppContext& ctx);

}  // namespace karvel
