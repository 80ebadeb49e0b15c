#pragma once
// The local contour patch: after a local TIN edit the contours are again the
// level crossings of the TIN inside the changed zone and stay exactly as they
// were elsewhere. The pieces of the old lines inside the triangles the edit
// replaced go, the level segments of the new triangles come in, and pieces
// join where they end at the same crossing of an edge. Polylines whose
// bounding box misses the changed triangles are never walked, so the work
// follows the edit, not the plan.
#include <QString>
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include "contouring/contour_boxes.h"
#include "contouring/contour_snapshot.h"
#include "core/plan_model.h"

namespace karvel {

// The tolerance the local TIN removal reads.
struct ContourPatchProfile {
  double max_local_gap_ratio = 0.02;  // the highest share of the hole a refill may leave uncovered
};
const ContourPatchProfile& contour_patch_profile();

struct ContourPatchSupport {
  ContourBoxes* boxes = nullptr;  // null: boxes made for this call only
  // With an interval > 0, a level of the interval's grid that the new
  // triangles reach and that no record holds gets a record (its index flag
  // from `index_step`) before the new pieces come in; the interval also
  // sets how near a height must be to a level to lie on it.
  double interval = 0.0;
  double index_step = 0.0;
};

// Whether the patch takes a triangle for one of no area: each corner
// within the cut's tolerance (1e-7 m) of the line through the other two, as
// where a point was put on another one or on the border of the TIN. Such a
// triangle has no inside to cut; its level segment runs along that line,
// and the cut takes out that segment. One of them left unchanged beside an
// edit loses its piece with the changed triangle's edge it lies on, so the
// caller hands it to the patch on both sides.
bool flat_for_patch(const TriangleCoords& t);

// One level's lines joined again around changed ground: each line loses
// the stretches that lie over the changed triangles (cut where it meets
// their outline, its vertices outside kept), the new pieces come in
// chained where they share an end to the bit, and a piece joins another
// only where a new piece and an old one end at the same crossing of an
// edge, or where an old line's cut end (a line shaped by hand meets the
// edge beside the crossing) steps along that edge to the crossing a new
// piece ends at.
struct LevelSplice {
  std::vector<char> gone;              // per line: cut, or taken whole into a joined line
  std::vector<Polyline> made;          // the joined lines, in the order of `made_from`
  std::vector<std::size_t> made_from;  // the first line each holds; SIZE_MAX: new pieces alone
  std::size_t lines_cut = 0, pieces_kept = 0, joined = 0, stepped = 0, courses_kept = 0;
  bool changed = false;  // false: nothing was cut and nothing comes in
};

// What the contours over changed ground become, worked out aside: the one
// rule of the local patch and of the redraw after a change of the whole
// TIN. Every record whose level is a finite number loses what lies over
// the changed triangles; the first record of each level (levels the same
// to a millionth, as they are stored) takes the new triangles' level
// segments there, the others of that level are only cut; a level of the
// interval's grid that a full generation over the new triangles gives and
// no record holds gets a record (its index flag by `index_step`), up to
// the cap on levels. A record whose level is no finite number takes no
// part and keeps its lines.
struct ContourRewrite {
  struct Record {
    std::size_t record = 0;    // its position; from the number of records on, an added one
    std::size_t segments = 0;  // the new segments at its level
    LevelSplice splice;
  };
  std::vector<Record> records;          // the records whose lines change, by position
  std::vector<ElevationContour> added;  // the added records, ascending, without lines
  std::size_t unusable = 0;             // records whose level is no finite number
  std::size_t lines_cut = 0, pieces_kept = 0, joined = 0, stepped = 0, courses_kept = 0;
};

// The changed triangles lines are cut at (those with finite corners and an
// inside), in a grid of their boxes. One rewrite at a time reads a zone.
class ContourCutZone {
 public:
  explicit ContourCutZone(const std::vector<TriangleCoords>& triangles);
  // Those of `triangles`, then those of `more`.
  ContourCutZone(const std::vector<TriangleCoords>& triangles, const std::vector<TriangleCoords>& more);
  ~ContourCutZone();
  ContourCutZone(const ContourCutZone&) = delete;
  ContourCutZone& operator=(const ContourCutZone&) = delete;
  bool empty() const;
  // Whether the box of `t`, grown by `reach`, meets the box of a changed
  // triangle.
  bool reaches(const TriangleCoords& t, double reach);
  struct Grid;

 private:
  friend ContourRewrite rewrite_contours(const std::vector<ElevationContour>&, ContourCutZone&,
                                         const std::vector<TriangleCoords>&, double, double, ContourCutZone*, bool);
  std::unique_ptr<Grid> grid_;
};

// `zone`: the changed triangles; `fresh`: the triangles that stand there
// now (their level crossings come in; none: the lines are only cut);
// `interval` also sets how near a height must be to a level to lie on it.
// With `ground` (the triangles on and round the changed ones), a piece left
// by the cut whose line leaves a cut end over none of them, and more than a
// micrometre off their outline, goes: a line of a merged file, whose points
// were matched up to a millimetre away, can run that far past the outline
// of the TIN; one along the outline is off it only by rounding. Where new triangles stand, a line
// shaped by hand whose cut ends lie on changed edges its level does not
// cross, and join nothing, keeps its own course between them: the new
// surface gives no crossing there to join. The new pieces come as a full
// generation gives them (an edge on the level twice from each triangle at
// it), and a kept line that meets a changed edge beside the level's
// crossing of it (shaped by hand, or chained by the generator past a
// crossing within its key) steps along the edge from where it meets it to
// the crossing. With `whole_tin`, the redraw after a change of the whole
// TIN, whose records stand for the lines of two merged files: each new
// piece comes once, and such a kept line ends at the crossing itself, with
// no step. There the ground a kept line runs over may have changed too (a
// triangle of the other survey under it went), and a point where the line
// met the edge beside the crossing would be a vertex off the TIN's level
// set on it; the kept line's own vertices stay.
ContourRewrite rewrite_contours(const std::vector<ElevationContour>& contours, ContourCutZone& zone,
                                const std::vector<TriangleCoords>& fresh, double interval, double index_step,
                                ContourCutZone* ground = nullptr, bool whole_tin = false);

// Puts a rewrite into the contours it was worked out from, in whole: the
// new lists are made first, and a failure there leaves the contours as
// they were.
void apply_contour_rewrite(std::vector<ElevationContour>& contours, ContourRewrite& rewrite);

// Patches `model.elevation_contours` in place for the edit old -> new (either
// may be empty; without new triangles the patch only cuts). The old
// triangles must be those whose level segments the contours hold (the ones
// the edit took out, with their heights before), the new ones those of the
// TIN now. It follows `rewrite_contours`. The records it rewrites are
// saved in `snapshot` (those already saved are kept). Log lines are
// appended to `log`. The new lists, their boxes and the undo data are made
// aside and put in whole: a failure (thrown) leaves the contours, their
// revision and `snapshot` as they were. Touches the contour list when it
// changed.
void patch_contours_locally(PlanModel& model, const std::vector<TriangleCoords>& old_tris,
                            const std::vector<TriangleCoords>& new_tris, const ContourPatchSupport& support,
                            ContourSnapshot& snapshot, QString& log);

// The number of polylines of all records.
std::size_t count_polylines(const std::vector<ElevationContour>& contours);

}  // namespace karvel
