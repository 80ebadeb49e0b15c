#pragma once
// Appends imported survey points in one undoable step.
#include <vector>

#include "core/command.h"
#include "core/plan_model.h"

namespace karvel {

class LoadPointsCommand : public Command {
 public:
  // `points_to_add` are points of the model's store, in file order.
  LoadPointsCommand(PlanModel& model, std::vector<Point*> points_to_add);

  // Appends the points (redo appends the same objects again).
  void execute() override;
  // Removes exactly these point objects, whatever names they share with others.
  void undo() override;

  PlanModel& model;
  std::vector<Point*> points_to_add;
};

}  // namespace karvel
