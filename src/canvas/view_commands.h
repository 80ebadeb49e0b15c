/*
 * Declares two commands that carry a drawing widget's view state before and after a change, so the
 * command history can replay or revert it.
 */
#pragma once
// Undoable view changes: a pan drag and a zoom step.
#include <QPointer>

#include "core/command.h"

namespace karvel {

class DrawingWidget;

class PanCommand : public Command {
 public:
  PanCommand(DrawingWidget* drawing_widget, double old_offset_x, double old_offset_y, double new_offset_x,
             double new_offset_y);
  void execute() override;
  void undo() override;

  // QPointer turns null when the widget is destroyed; the null checks in execute and undo rely on
  // this.
  QPointer<DrawingWidget> drawing_widget;
  double old_offset_x, old_offset_y, new_offset_x, new_offset_y;
};

class ZoomCommand : public Command {
 public:
  ZoomCommand(DrawingWidget* drawing_widget, double old_zoom_factor, double old_offset_x, double old_offset_y,
              double new_zoom_factor, double new_offset_x, double new_offset_y);
  void execute() override;
  void undo() override;

  QPointer<DrawingWidget> drawing_widget;
  double old_zoom_factor, old_offset_x, old_offset_y, new_zoom_factor, new_offset_x, new_offset_y;
};

}  // namespace karvel
