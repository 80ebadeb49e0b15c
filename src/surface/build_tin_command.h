#pragma once
// The undoable full TIN build: installs the chosen triangles, regenerates
// the elevation contours (with two fallback contourings when the generator
// finds no line), sets the index flags and lays out the coordinate grid.
// Undo puts back the triangles, contours and grid nodes from before. A build
// the editor runs by itself keeps the contours where the triangles stay.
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

// How a build brings the contours along with its triangles.
enum class BuildContours {
  // Every contour drawn anew from the new TIN: the build the user asks for.
  regenerate,
  // Contours on ground whose triangles stay keep every vertex (hand
  // smoothing too); where the triangles differ they are redrawn
  // (`redraw_contours_after_tin_change`). With no contour to keep, they are
  // drawn anew. The build the editor runs after a point removal.
  where_changed,
};

class BuildTINCommand : public Command {
 public:
  BuildTINCommand(PlanModel& model, std::vector<TinTriangle> new_triangles,
                  BuildContours contours = BuildContours::regenerate);

  // The first run makes the contours; a Redo installs the kept result when
  // there is one, else it installs `new_triangles` and (regenerate) makes
  // their contours afresh from the parameters of that moment.
  void execute() override;
  void undo() override;

  // Called once after the first run, when the work the build does outside
  // the history (the overlap repair, which makes no entry of its own) is
  // done. When the model's triangles are no longer the ones the command
  // installed, they and the contours become the state every Redo installs,
  // so a Redo gives what that work left and never replays it; a build that
  // keeps contours first redraws them from those before the build over the
  // triangles as they now stand. When the redraw fails, the state as it
  // stands is kept and the failure thrown.
  void keep_result();

  // Told the node count when the grid would be too large to lay out; the
  // build then leaves the grid empty. Set by whoever can show a status.
  std::function<void(double node_count)> on_grid_too_large;

  PlanModel& model;
  const std::vector<TinTriangle> new_triangles;
  std::optional<std::vector<TinTriangle>> old_triangles;  // taken at the first execution
  std::optional<std::vector<ElevationContour>> old_elev;  // taken at the first execution
  std::optional<std::vector<GridNode>> old_grid_nodes;    // taken at every execution
  const BuildContours contour_rule;
  // What a Redo installs instead of making it again: the triangles when
  // work outside the command changed them, the contours after such work or
  // when the first run kept contours.
  std::optional<std::vector<TinTriangle>> kept_triangles;
  std::optional<std::vector<ElevationContour>> kept_contours;

 private:
  std::vector<ElevationContour> first_contours(double interval, double index_step) const;
};

}  // namespace karvel
