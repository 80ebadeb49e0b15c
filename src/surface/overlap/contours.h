#pragma once
// The contours after the overlap repair: after a merge, redrawn only where
// the TIN differs; after a build, generated anew.
#include <QString>
#include <optional>
#include <vector>

#include "core/plan_model.h"

namespace karvel::overlap {

// A triangle's corners with their heights; not numbers for a missing point.
TriangleCoords coords_of(const TinTriangle& t);

// After a merge: the contours redrawn where the TIN now in the model
// differs from `before` (the TIN before the repair) and on the triangles
// now in the model that `on_overlap` marks: the overlaps' ground, where the
// contours of both surveys run, whatever came back there. The triangles of
// `reheighted` (ground the merge changed in place) count as changed too. A
// failure leaves the contours as they were; it is logged and its text
// given back.
std::optional<QString> redraw_after_merge(PlanModel& model, const std::vector<TinTriangle>& before,
                                          const std::vector<char>& on_overlap,
                                          const std::vector<TinTriangle>& reheighted);

// After a merge whose overlaps changed no triangle: the contours redrawn on
// the ground of the TIN's triangles that `reheighted` holds.
std::optional<QString> redraw_reheighted_ground(PlanModel& model, const std::vector<TinTriangle>& reheighted);

// After a build's repair: every contour generated anew from the TIN, with
// its index flag; a failure is logged and leaves them as far as they got.
void regenerate_contours(PlanModel& model, const QString& reason);

}  // namespace karvel::overlap
