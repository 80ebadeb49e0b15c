/*
 * Generates contours for a TIN that has none, reads a project file into a separate model, and
 * moves that model's contents into the live one. Reading goes into a fresh model seeded with the
 * current boundaries, TIN and contours, so a failed read leaves `current` unchanged.
 * install_opened_project is meant to follow a completed read_project_for_open.
 */
#include "project_io/project_open_save.h"

#include "contouring/contour_generation.h"
#include "contouring/contour_levels.h"
#include "surface/build_tin_command.h"

namespace karvel {

bool generate_missing_contours(PlanModel& model) {
  // Does nothing and returns false when contours already exist or there are no triangles to
  // contour from.
  if (!model.elevation_contours.empty() || model.tin_triangles.empty()) return false;
  const double interval = model.contour_height_value();
  const double index_step = index_step_from_text(model.thick_contour_step, interval);
  model.elevation_contours = generate_elevation_contours(model.tin_triangles, interval);
  apply_index_flags(model.elevation_contours, index_step);
  model.touch(ModelList::elevation_contours);
  return true;
}

OpenedProject read_project_for_open(const QString& path, const PlanModel& current, const ReadObserver& observer) {
  OpenedProject opened;
  opened.model = std::make_unique<PlanModel>();
  PlanModel& m = *opened.model;
  // The kept lists refer to points of `current`'s store, which outlives them:
  // installing adds the new store to it.
  m.completed_contours = current.completed_contours;
  m.tin_triangles = current.tin_triangles;
  m.elevation_contours = current.elevation_contours;
  opened.view = read_project_file(path, m, observer);
  return opened;
}

void install_opened_project(PlanModel& target, PlanModel& opened) {
  // The store is adopted before the lists are moved, so every Point* in the moved lists belongs to
  // target's store.
  target.point_store.adopt(std::move(opened.point_store));
  target.project_name = opened.project_name;
  target.project_folder = opened.project_folder;
  target.survey_scale = opened.survey_scale;
  target.contour_height = opened.contour_height;
  target.thick_contour_step = opened.thick_contour_step;
  target.points = std::move(opened.points);
  target.completed_contours = std::move(opened.completed_contours);
  target.tin_triangles = std::move(opened.tin_triangles);
  target.elevation_contours = std::move(opened.elevation_contours);
  target.structural_lines = std::move(opened.structural_lines);
  target.area_lists = std::move(opened.area_lists);
  target.relief_lists = std::move(opened.relief_lists);
  target.grid_nodes = std::move(opened.grid_nodes);
  target.draw_elements = std::move(opened.draw_elements);
  target.touch_all();
}

}  // namespace karvel
