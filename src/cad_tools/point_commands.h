#pragma once
// The undoable changes of survey points: create one, change one height,
// delete a set. They change the point list and the one height only;
// triangles, boundaries, lines and symbols keep referring to deleted points,
// which a later undo puts back as the same objects. Each tells what it did
// to the points through `ChangesPoints`, which the automatic TIN update reads.
#include <QString>
#include <utility>
#include <vector>

#include "core/command.h"
#include "core/command_history.h"
#include "core/plan_model.h"
#include "core/point_change.h"

namespace karvel {

class CreatePointCommand : public Command, public ChangesPoints {
 public:
  CreatePointCommand(PlanModel& model, Point* point);
  // Appends the point to the list.
  void execute() override;
  // Takes the point out when it is still in the list; nothing otherwise.
  void undo() override;
  PointChange point_change() const override;

  PlanModel& model;
  Point* point;
};

class EditPointHeightCommand : public Command, public ChangesPoints {
 public:
  // Takes the point's height now as the old one.
  EditPointHeightCommand(PlanModel& model, Point* point, double new_height);
  // Refuses a height that is not a finite number.
  void execute() override;
  void undo() override;
  PointChange point_change() const override;

  PlanModel& model;
  Point* point;
  double old_height;
  double new_height;
};

// Deletes the given points (by identity) from the point list in one pass; a
// listed point that is no longer there is skipped. Each execute notes where
// the points stood, and undo puts them back there, so a redo after an undo
// deletes the same points from the restored list.
class DeletePointsCommand : public Command, public ChangesPoints {
 public:
  void execute() override;
  void undo() override;
  PointChange point_change() const override;

  PlanModel& model;
  std::vector<Point*> points_to_delete;

 protected:
  DeletePointsCommand(PlanModel& model, std::vector<Point*> points, RowName row);

 private:
  std::vector<std::pair<std::size_t, Point*>> removed_;  // (former index, point), ascending
};

// The points inside the delete rectangle.
class DeletePointsInRectCommand : public DeletePointsCommand {
 public:
  DeletePointsInRectCommand(PlanModel& model, std::vector<Point*> points);
};

// The points picked one by one.
class DeleteSelectedPointsCommand : public DeletePointsCommand {
 public:
  DeleteSelectedPointsCommand(PlanModel& model, std::vector<Point*> points);
};

// The point creation the create-point tool's Undo takes back: the top undo
// entry when it is a CreatePointCommand, or the creation right beneath a run
// of entries on top that each follow it or another entry of the run (the
// automatic TIN update marks its commands so). Null when there is none.
const CreatePointCommand* point_creation_on_top(const CommandHistory& history);

// Undoes that run and the creation, one entry at a time through
// `undo_last_action`, and returns the created point; null when no creation
// is on top or an undo failed (what was undone before the failure stays undone).
Point* undo_point_creation(CommandHistory& history);

}  // namespace karvel
