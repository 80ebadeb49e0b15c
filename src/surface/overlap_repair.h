#pragma once
// Reworking the TIN where surface boundaries overlap: after a build that
// triangulated more than one region the constrained way, and after a project
// merge brought boundaries over existing ones. Inside each overlap the
// triangles of both sides are removed and the ground they covered
// triangulated anew on the survey points in it; then the contours follow (regenerated after a build, clipped and
// patched inside the overlaps after a merge). Nothing here enters the undo
// history. Every step is reported to tin_debug.log and tin_overlap_debug.log.
#include <QString>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "core/plan_model.h"
#include "geometry/region_polygon.h"
#include "surface/overlap/shared.h"
#include "surface/tin_build.h"

namespace karvel {

enum class OverlapReason { user, merge, build_tin };
QString overlap_reason_text(OverlapReason reason);

// The overlap parts between every boundary of `subset_a` and every boundary
// of `subset_b` (positions in completed_contours), each unordered pair once,
// in the order found.
std::vector<OverlapRegion> collect_overlap_regions(const PlanModel& model, const std::vector<std::size_t>& subset_a,
                                                   const std::vector<std::size_t>& subset_b);

// Takes out every triangle whose inside meets a region's inside, and near
// the regions triangles lying over each other however little (as
// overlap/removal.h says which), refills exactly the ground they covered
// that no kept triangle covers, and brings
// the contours up to date; returns whether the TIN changed. The changed
// lists are touched and the project marked changed; the caller repaints. A
// failure leaves the model unchanged and reaches the caller.
bool apply_overlap_region_entries(PlanModel& model, const std::vector<OverlapRegion>& regions,
                                  OverlapReason reason = OverlapReason::user);

// What the repair after a merge did.
struct MergeRepair {
  bool rebuilt = false;  // the TIN changed
  // Set when the contours on the changed ground could not be redrawn (they
  // are left as they were): the reason.
  std::optional<QString> contour_failure;
  // Ground (m²) left bare only because a bound on the covering's work was
  // reached: told to the user, not only logged.
  double bare_left_by_bounds = 0.0;
};

// After a merge: the overlaps between the boundaries that were there before
// (`previous_count` of them) and the ones the merge added, and every two
// triangles lying over each other where such boundaries meet, also with no
// region. `reheighted`:
// triangles of the TIN whose ground the merge changed without touching
// them (a corner took another height than the file's, see StagedMerge);
// their contours are redrawn with those of the overlaps, or alone where
// the overlaps change nothing. `merged`: the merged file's lines, cut away
// on the ground the removal took out (the project's own lines run there
// already); without its triangle mark, which lines are the file's is
// unknown and none are cut. Where the TIN then differs from the one
// before, the contours are drawn anew; a triangle that came back as it was
// keeps its lines.
MergeRepair resolve_overlap_regions_after_merge(PlanModel& model, std::size_t previous_count,
                                                const std::vector<TinTriangle>& reheighted = {},
                                                const MergedContourLines& merged = {});

// After a TIN build: every pair of the triangulated boundaries, paired by
// their positions in completed_contours (triangles lying over each other
// where two boundaries meet go also with no region).
bool repair_boundary_overlaps(PlanModel& model, const std::vector<RegionPolygon>& contour_polygons);

}  // namespace karvel
