#pragma once
// The undoable full TIN build: installs the chosen triangles, regenerates
// the elevation contours (with two fallback contourings when the generator
// finds no line), sets the index flags and lays out the coordinate grid.
// Undo puts back the triangles, contours and grid nodes from before.
#include <functional>
#include <optional>
#include <vector>

#include "core/command.h"
#include "core/plan_model.h"

namespace karvel {

// The index step from its text: the number it reads as when that is finite
// and greater than 0; 0 (no index contours) for a finite number that is not,
// such as a stored "0"; max(5, 5 x interval) for text that is no finite
// number.
double index_step_from_text(const QString& text, double interval);

// Contours of a TIN as a build stores them: the generator's records, else the
// fallbacks' (their warnings go to the standard error output), index flags
// set with `index_step`.
std::vector<ElevationContour> build_tin_contours(const std::vector<TinTriangle>& triangles, double interval,
                                                 double index_step);

class BuildTINCommand : public Command {
 public:
  BuildTINCommand(PlanModel& model, std::vector<TinTriangle> new_triangles);

  void execute() override;
  void undo() override;

  // Told the node count when the grid would be too large to lay out; the
  // build then leaves the grid empty. Set by whoever can show a status.
  std::function<void(double node_count)> on_grid_too_large;

  PlanModel& model;
  const std::vector<TinTriangle> new_triangles;
  std::optional<std::vector<TinTriangle>> old_triangles;  // taken at the first execution
  std::optional<std::vector<ElevationContour>> old_elev;  // taken at the first execution
  std::optional<std::vector<GridNode>> old_grid_nodes;    // taken at every execution
};

}  // namespace karvel
