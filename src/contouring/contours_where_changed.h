#pragma once
// After a merge's overlap repair: where the TIN changed, the contours become
// its level crossings, each piece once and one record per level; elsewhere
// they keep their vertices, their hand smoothing and their index flags.
#include <vector>

#include "core/records.h"

namespace karvel {

// `tin`: the triangles of the TIN after the change on and near the changed
// ground (those farther off are not needed); `standing`: which of them stand
// where it changed (those the repair added and those it kept over ground a
// removed triangle covered); `removed`: the triangles it took out. Every
// stored contour segment that runs on the ground of those (not only ends
// on its outline) goes, and so, in turn, does one that runs on a kept
// triangle such a segment ran through too (a chain may step over a
// crossing close to another): that triangle is drawn anew as well. The
// level crossings of the triangles drawn anew come instead, at every
// multiple of `step` they reach, in the record of that level (a level
// without one gets a record at the end, its index flag by `index_step`),
// joined to each other and to the cut contours only where their ends are
// the same point. Nothing happens when there are no contours.
void redraw_contours_where_changed(std::vector<ElevationContour>& contours, const std::vector<TriangleCoords>& tin,
                                   std::vector<char> standing, const std::vector<TriangleCoords>& removed, double step,
                                   double index_step);

}  // namespace karvel
