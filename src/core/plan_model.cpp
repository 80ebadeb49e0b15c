/*
 * Reads the typed parameter texts as numbers, falling back to defaults so later arithmetic stays
 * finite and nonzero, tells whether a project is open, and empties the model, bumping every
 * revision so readers see the reset.
 */
#include "core/plan_model.h"

#include <algorithm>
#include <cmath>

#include "core/numbers.h"

namespace karvel {

bool PlanModel::project_is_open() const {
  return !project_name.isEmpty() && project_name != kNoProjectName && !project_folder.isEmpty();
}

double positive_number_or(const QString& text, double fallback) {
  auto value = parse_double(text.toStdString());
  // parse_double accepts "nan", "inf", "0" and "-0", so each of these, like unreadable text, gives
  // the fallback.
  if (!value || !std::isfinite(*value) || *value <= 0.0) return fallback;
  return *value;
}

double PlanModel::survey_scale_value() const {
  return positive_number_or(survey_scale, kDefaultSurveyScale);
}
double PlanModel::contour_height_value() const {
  return positive_number_or(contour_height, kDefaultContourHeight);
}
double PlanModel::thick_contour_step_value() const {
  return positive_number_or(thick_contour_step, kDefaultThickContourStep);
}
double PlanModel::scale_factor() const {
  // Survey scale "500" gives 0.5; "0.5" is clamped up to 1, giving 0.001.
  return std::max(1.0, survey_scale_value()) / 1000.0;
}

void PlanModel::touch_all() {
  // Both counters take the new revision, so every list counts as reshaped, not merely appended.
  for (std::size_t i = 0; i < revisions_.size(); ++i) reshaped_[i] = ++revisions_[i];
}

void PlanModel::clear_all() {
  project_name = kNoProjectName;
  project_folder.clear();
  survey_scale = QStringLiteral("1000");
  contour_height = QStringLiteral("0.5");
  thick_contour_step = QStringLiteral("5");
  points.clear();
  tin_triangles.clear();
  locked_edges.clear();
  elevation_contours.clear();
  structural_lines.clear();
  completed_contours.clear();
  surface_contours.reset();
  for (auto& list : area_lists) list.clear();
  for (auto& list : relief_lists) list.clear();
  grid_nodes.reset();
  draw_elements.clear();
  point_store.clear();
  // Runs after every list is emptied, so readers keyed on revisions see the cleared state.
  touch_all();
}

}  // namespace karvel
