#pragma once
// The undoable creation of a surface boundary.
#include "core/command.h"
#include "core/plan_model.h"

namespace karvel {

class CreateContourCommand : public Command {
 public:
  CreateContourCommand(PlanModel& model, SurfaceBoundary contour_points);

  // Appends a copy of the ring and a fresh mirror entry (names, now).
  void execute() override;
  // Removes the first equal ring and the mirror entry of the latest
  // execution; throws ValueError when the ring is no longer there.
  void undo() override;

  PlanModel& model;
  SurfaceBoundary contour_points;
  std::optional<SurfaceContourRecord> contour_data;
};

}  // namespace karvel
