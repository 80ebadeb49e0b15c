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
// removed triangle covered); `removed`: the triangles it took out. The
// changed ground is that of the standing and the removed triangles, and of
// the unchanged triangles of no area within a micrometre of them (their
// pieces lie along the changed triangles' edges; they are cut and drawn
// again with them). Every
// stored line loses the stretches that lie on it, cut where it meets the
// ground's outline; what lies outside keeps every vertex (a piece left that
// runs off every triangle of `tin`, more than a micrometre past the TIN's
// outline, goes; one along the outline stays). The level
// crossings of the standing triangles come instead, at the level of every
// record and at every multiple of `step` a full generation over them
// gives, in the first record of that level (levels the same to a
// millionth; a level without one gets a record at the end, its index flag
// by `index_step`), joined to the cut lines by the local contour
// patch's rule (`rewrite_contours`). A record whose elevation is no finite
// number keeps its lines as they are, and the tin_debug log says so.
// The result is made aside and put in whole: on a failure (which is
// thrown) the contours stay as they were. Nothing happens when there are
// no contours.
void redraw_contours_where_changed(std::vector<ElevationContour>& contours, const std::vector<TriangleCoords>& tin,
                                   std::vector<char> standing, const std::vector<TriangleCoords>& removed, double step,
                                   double index_step);

// The triangles that differ between two states of the TIN. A triangle is
// the same when its three corners have the same positions and heights, to
// the bit, in any order: one that comes back as it was is unchanged. A
// triangle listed k times counts k times.
struct TinDifference {
  std::vector<TriangleCoords> removed;  // those of `before` that `after` does not hold
  std::vector<char> added;              // per triangle of `after`: one `before` did not hold
};
TinDifference tin_difference(const std::vector<TriangleCoords>& before, const std::vector<TriangleCoords>& after);

// After a change of the whole TIN (a merge's overlap repair, a build the
// editor runs by itself): the contours on the ground whose triangles
// differ between `before` and `after` become the level crossings of the new
// triangles there; every other stored vertex stays as it is, hand
// smoothing included. As `redraw_contours_where_changed`, whose rule it
// follows: made aside, in whole or not at all.
void redraw_contours_after_tin_change(std::vector<ElevationContour>& contours,
                                      const std::vector<TriangleCoords>& before,
                                      const std::vector<TriangleCoords>& after, double step, double index_step);

}  // namespace karvel
