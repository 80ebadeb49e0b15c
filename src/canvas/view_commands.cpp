/*
 * Applies and reverts view changes on a drawing widget. Each command holds the widget's offsets,
 * and for a zoom also its zoom factor, from before and after the change. Execute writes the after
 * values and undo writes the before values, then each asks the widget to repaint. Both do nothing
 * once the widget pointer has become null.
 */
#include "canvas/view_commands.h"

#include "canvas/drawing_widget.h"

namespace karvel {

PanCommand::PanCommand(DrawingWidget* widget, double old_x, double old_y, double new_x, double new_y)
    : Command(RowName{"map.pan"}),
      drawing_widget(widget),
      old_offset_x(old_x),
      old_offset_y(old_y),
      new_offset_x(new_x),
      new_offset_y(new_y) {}

// The after values are stored whole rather than as a delta, so running execute or undo twice
// leaves the same view.
void PanCommand::execute() {
  if (!drawing_widget) return;
  drawing_widget->offset_x = new_offset_x;
  drawing_widget->offset_y = new_offset_y;
  drawing_widget->update();
}

void PanCommand::undo() {
  if (!drawing_widget) return;
  drawing_widget->offset_x = old_offset_x;
  drawing_widget->offset_y = old_offset_y;
  drawing_widget->update();
}

ZoomCommand::ZoomCommand(DrawingWidget* widget, double old_zoom, double old_x, double old_y, double new_zoom,
                         double new_x, double new_y)
    : Command(RowName{"map.wheel_zoom"}),
      drawing_widget(widget),
      old_zoom_factor(old_zoom),
      old_offset_x(old_x),
      old_offset_y(old_y),
      new_zoom_factor(new_zoom),
      new_offset_x(new_x),
      new_offset_y(new_y) {}

void ZoomCommand::execute() {
  if (!drawing_widget) return;
  drawing_widget->zoom_factor = new_zoom_factor;
  drawing_widget->offset_x = new_offset_x;
  drawing_widget->offset_y = new_offset_y;
  drawing_widget->update();
}

// Zoom and both offsets are put back together, so the view returns to the exact state it had
// before the step.
void ZoomCommand::undo() {
  if (!drawing_widget) return;
  drawing_widget->zoom_factor = old_zoom_factor;
  drawing_widget->offset_x = old_offset_x;
  drawing_widget->offset_y = old_offset_y;
  drawing_widget->update();
}

}  // namespace karvel
