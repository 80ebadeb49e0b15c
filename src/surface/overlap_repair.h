#pragma once
// Reworking the TIN where surface boundaries overlap, after a build that
// triangulated more than one region the constrained way.
#include <vector>

#include "core/plan_model.h"
#include "surface/tin_build.h"

namespace karvel {

// Returns whether it changed the TIN. Changes made here are not part of the
// build's undo step.
bool repair_boundary_overlaps(PlanModel& model, const std::vector<RegionPolygon>& contour_polygons);

}  // namespace karvel
