/*
 * Adds a surface boundary as an undoable step. The ring is stored in completed_contours, and a
 * record of its names and creation time goes into the surface_contours mirror. Both execute and
 * undo mark the two lists and the project as changed and request a refresh.
 */
#include "surface/create_contour_command.h"

#include <algorithm>

#include "core/errors.h"
#include "surface/tin_build.h"

namespace karvel {

CreateContourCommand::CreateContourCommand(PlanModel& model_, SurfaceBoundary contour_points_)
    : Command(RowName{"surface.boundary"}), model(model_), contour_points(std::move(contour_points_)) {}

void CreateContourCommand::execute() {
  model.completed_contours.push_back(contour_points);
  SurfaceContourRecord record;
  // A null point gets an empty name, so the record keeps one name per ring position.
  for (const Point* p : contour_points) record.point_names.push_back(p ? p->name : QString());
  record.created = local_time_with_microseconds(true);
  // Kept so that undo can find this execution's mirror entry by its names and creation time.
  contour_data = record;
  if (!model.surface_contours) model.surface_contours.emplace();
  model.surface_contours->push_back(record);
  model.touch(ModelList::completed_contours);
  model.touch(ModelList::surface_contours);
  model.project_dirty = true;
  model.request_refresh();
}

void CreateContourCommand::undo() {
  // With no boundary left (a project closed and opened since) there is no
  // ring to take back; among other boundaries, a missing one is a failure.
  auto& rings = model.completed_contours;
  if (!rings.empty()) {
    const auto ring = std::find(rings.begin(), rings.end(), contour_points);
    if (ring == rings.end()) throw ValueError(QStringLiteral("surface boundary not found"));
    rings.erase(ring);
  }
  if (model.surface_contours && contour_data) {
    auto& mirror = *model.surface_contours;
    const auto entry = std::find_if(mirror.begin(), mirror.end(), [&](const SurfaceContourRecord& r) {
      return r.point_names == contour_data->point_names && r.created == contour_data->created;
    });
    // A missing mirror entry is skipped silently, unlike a missing ring.
    if (entry != mirror.end()) mirror.erase(entry);
  }
  model.touch(ModelList::completed_contours);
  model.touch(ModelList::surface_contours);
  model.project_dirty = true;
  model.request_refresh();
}

}  // namespace karvel
