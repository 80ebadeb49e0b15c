/*
 * Appends the command's point pointers to the end of the model's point list and removes them again
 * on undo, each time marking the points list changed and asking for a refresh.
 */
#include "project_io/load_points_command.h"

#include <algorithm>
#include <unordered_set>

namespace karvel {

LoadPointsCommand::LoadPointsCommand(PlanModel& model_, std::vector<Point*> points)
    : Command(RowName{"points.load"}, QString::number(points.size())),
      model(model_),
      points_to_add(std::move(points)) {}

void LoadPointsCommand::execute() {
  model.points.insert(model.points.end(), points_to_add.begin(), points_to_add.end());
  model.touch(ModelList::points);
  model.request_refresh();
}

void LoadPointsCommand::undo() {
  // One pass over the list: an import may hold a million points.
  const std::unordered_set<Point*> added(points_to_add.begin(), points_to_add.end());
  auto& pts = model.points;
  // Matching goes by pointer, so every occurrence of an added point is removed, while the
  // remaining points keep their order.
  pts.erase(std::remove_if(pts.begin(), pts.end(), [&](Point* p) { return added.count(p) != 0; }), pts.end());
  model.touch(ModelList::points);
  model.request_refresh();
}

}  // namespace karvel
