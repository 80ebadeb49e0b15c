#include "surface/build_tin_command.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <iostream>
#include <optional>

#include "contouring/contour_fallbacks.h"
#include "contouring/contour_generation.h"
#include "contouring/contour_levels.h"
#include "contouring/contours_where_changed.h"
#include "core/memory_tuning.h"
#include "core/numbers.h"
#include "surface/grid_nodes.h"

namespace karvel {
namespace {

// About the triangles of a TIN over 100,000 points, whose build runs with
// a lean heap too (`build_tin_triangles`).
constexpr std::size_t kGiveBackHeapFromTriangles = 200000;

constexpr double kDefaultIndexStepMin = 5.0;
constexpr double kDefaultIndexStepFactor = 5.0;

bool has_any_line(const std::vector<ElevationContour>& contours) {
  for (const auto& c : contours)
    if (!c.polylines.empty()) return true;
  return false;
}

// Marching triangles over the TIN's own vertices.
void triangulated_fallback(const std::vector<TinTriangle>& triangles, double interval,
                           std::vector<ElevationContour>& contours) {
  try {
    const IndexedSurface surface = surface_of_triangles(triangles);
    double zmin = 0, zmax = 0;
    if (!height_range(surface, zmin, zmax)) return;
    contours = contour_indexed_surface(surface, contour_levels(zmin, zmax, interval));
  } catch (const std::exception& e) {
    std::cerr << "Fallback contour generation failed: " << e.what() << std::endl;
  }
}

// Marching triangles over a grid interpolated from the TIN's vertex positions.
void gridded_fallback(const std::vector<TinTriangle>& triangles, double interval,
                      std::vector<ElevationContour>& contours) {
  try {
    double zmin = 0, zmax = 0;
    const IndexedSurface grid = gridded_surface_of_triangles(triangles, zmin, zmax);
    if (grid.xy.empty()) return;
    contours = contour_indexed_surface(grid, contour_levels(zmin, zmax, interval));
  } catch (const std::exception& e) {
    std::cerr << "Super-fallback contour generation failed: " << e.what() << std::endl;
  }
}

// The triangles as corner coordinates for the contour redraw. A triangle
// with a missing corner or a coordinate or height that is no finite number
// carries no contour either way and is left out.
std::vector<TriangleCoords> contour_coords(const std::vector<TinTriangle>& triangles) {
  std::vector<TriangleCoords> out;
  out.reserve(triangles.size());
  for (const TinTriangle& t : triangles) {
    TriangleCoords c{};
    bool usable = true;
    for (std::size_t k = 0; k < 3 && usable; ++k) {
      const Point* p = t.v[k];
      usable = p && std::isfinite(p->east) && std::isfinite(p->north) && std::isfinite(p->height);
      if (usable) c[k] = {p->east, p->north, p->height};
    }
    if (usable) out.push_back(c);
  }
  return out;
}

bool same_triangles(const std::vector<TinTriangle>& a, const std::vector<TinTriangle>& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](const TinTriangle& s, const TinTriangle& t) { return s.v == t.v; });
}

}  // namespace

double index_step_from_text(const QString& text, double interval) {
  const std::optional<double> step = parse_double(text.toStdString());
  if (!step || !std::isfinite(*step)) return std::max(kDefaultIndexStepMin, kDefaultIndexStepFactor * interval);
  return *step > 0.0 ? *step : 0.0;
}

std::vector<ElevationContour> build_tin_contours(const std::vector<TinTriangle>& triangles, double interval,
                                                 double index_step) {
  std::vector<ElevationContour> contours;
  if (!triangles.empty()) {
    // The room the TIN build freed stays with the heap, and so would a pad;
    // a large surface's contours would lay their peak on top of them.
    std::optional<LeanHeap> lean;
    if (triangles.size() >= kGiveBackHeapFromTriangles) lean.emplace();
    contours = generate_elevation_contours(triangles, interval);
    if (!has_any_line(contours)) triangulated_fallback(triangles, interval, contours);
  }
  if (!has_any_line(contours)) gridded_fallback(triangles, interval, contours);
  apply_index_flags(contours, index_step);
  return contours;
}

BuildTINCommand::BuildTINCommand(PlanModel& model_, std::vector<TinTriangle> new_triangles_, BuildContours contours)
    : Command(RowName{"surface.build_tin"}),
      model(model_),
      new_triangles(std::move(new_triangles_)),
      contour_rule(contours) {}

// The contours of a run that has no kept result: all drawn anew, or those
// in the model redrawn where its triangles differ from the new ones.
std::vector<ElevationContour> BuildTINCommand::first_contours(double interval, double index_step) const {
  if (contour_rule == BuildContours::regenerate || model.elevation_contours.empty())
    return build_tin_contours(new_triangles, interval, index_step);
  std::vector<ElevationContour> contours = model.elevation_contours;
  redraw_contours_after_tin_change(contours, contour_coords(model.tin_triangles), contour_coords(new_triangles),
                                   interval, index_step);
  return contours;
}

void BuildTINCommand::execute() {
  // Everything that can fail comes first, and the model changes only once
  // it all has: a failed build leaves the project as it was. The model's
  // copy of the triangles is made after the contours, when the generator's
  // memory is free again.
  const double interval = model.contour_height_value();
  const double index_step = index_step_from_text(model.thick_contour_step, interval);
  std::vector<ElevationContour> contours = kept_contours ? *kept_contours : first_contours(interval, index_step);
  // Contours kept by the first run are what every Redo gives; contours made
  // afresh are the model's own, with no second copy.
  std::optional<std::vector<ElevationContour>> keep;
  if (contour_rule == BuildContours::where_changed && !kept_contours) keep = contours;

  const double step = grid_step_for_scale(model.survey_scale_value());
  double node_count = 0;
  auto nodes = layout_grid_nodes(model.points, step, kMaxGridNodes, &node_count);
  if (!nodes) {
    nodes.emplace();
    if (on_grid_too_large) on_grid_too_large(node_count);
  }

  std::vector<TinTriangle> triangles = kept_triangles ? *kept_triangles : new_triangles;
  std::optional<std::vector<GridNode>> grid_before = model.grid_nodes;
  if (!old_triangles) {
    std::vector<ElevationContour> elev_before = model.elevation_contours;
    old_triangles = model.tin_triangles;
    old_elev = std::move(elev_before);
  }

  // The new lines become the model's own: a second copy of every contour
  // vertex would only double the memory of a large build.
  model.tin_triangles = std::move(triangles);
  model.elevation_contours = std::move(contours);
  if (keep) kept_contours = std::move(keep);
  old_grid_nodes = std::move(grid_before);
  model.grid_nodes = std::move(nodes);
  model.touch(ModelList::tin_triangles);
  model.touch(ModelList::elevation_contours);
  model.touch(ModelList::grid_nodes);
  model.project_dirty = true;
  model.request_refresh();
}

void BuildTINCommand::keep_result() {
  if (!old_triangles || same_triangles(model.tin_triangles, kept_triangles ? *kept_triangles : new_triangles)) return;
  // The redraw starts from the contours before the build, over the triangles
  // before it and those the model now holds; it is made aside, so a failure
  // leaves the model's contours (those the repair left) in place.
  std::optional<std::vector<ElevationContour>> redrawn;
  std::exception_ptr failure;
  if (contour_rule == BuildContours::where_changed && old_elev && !old_elev->empty()) {
    try {
      const double interval = model.contour_height_value();
      std::vector<ElevationContour> contours = *old_elev;
      redraw_contours_after_tin_change(contours, contour_coords(*old_triangles), contour_coords(model.tin_triangles),
                                       interval, index_step_from_text(model.thick_contour_step, interval));
      redrawn = std::move(contours);
    } catch (...) {
      failure = std::current_exception();
    }
  }
  // Both copies are made before either is kept: a Redo never pairs these
  // triangles with contours of others.
  std::vector<TinTriangle> triangles = model.tin_triangles;
  std::vector<ElevationContour> contours = redrawn ? *redrawn : model.elevation_contours;
  kept_triangles = std::move(triangles);
  kept_contours = std::move(contours);
  if (redrawn) {
    model.elevation_contours = std::move(*redrawn);
    model.touch(ModelList::elevation_contours);
    model.request_refresh();
  }
  if (failure) std::rethrow_exception(failure);
}

void BuildTINCommand::undo() {
  model.tin_triangles = old_triangles.value_or(std::vector<TinTriangle>{});
  model.elevation_contours = old_elev.value_or(std::vector<ElevationContour>{});
  model.grid_nodes = old_grid_nodes;
  model.touch(ModelList::tin_triangles);
  model.touch(ModelList::elevation_contours);
  model.touch(ModelList::grid_nodes);
  model.project_dirty = true;
  model.request_refresh();
}

}  // namespace karvel
