#pragma once
// The local contour patch: after a local TIN edit the contours follow the
// new surface inside the changed zone and stay exactly as they were
// elsewhere. The patch cuts every polyline out of a clip zone around the
// changed triangles, contours the TIN around the zone again, snaps ends onto
// the crossings of the zone's outline, joins the pieces and removes the
// degenerate ones. Polylines whose bounding box misses a phase's zone are
// never handed to GEOS, so the work follows the edit, not the plan.
#include <QString>
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <vector>

#include "contouring/line_cut.h"
#include "core/plan_model.h"
#include "geometry/geos_scope.h"

namespace karvel {

// The patch's fixed tolerances (metres).
struct ContourPatchProfile {
  double merge_tol = 1.0;
  double bridge_tol = 0.05;
  double snap_max_dist = 1.2;
  double snap_edge_dist_max = 0.35;
  double canon_match_tol = 0.2;
  bool enable_splice = false;
  double tiny_fragment_len = 1.0;
  double tiny_loop_len = 6.0;
  double tiny_loop_diag = 2.0;
  double tiny_loop_close_dist = 0.05;
  double max_local_gap_ratio = 0.02;  // read by the local TIN removal
  bool reconcile_on_anomaly = true;
  double reconcile_extra_buffer = 0.35;
};
const ContourPatchProfile& contour_patch_profile();

// Bounding boxes of every contour polyline, kept from patch to patch (and
// built again when the contours changed in any other way).
class ContourBoxes {
 public:
  struct Box {
    double x0, y0, x1, y1;
    // Whether the line may touch itself, once the cut has looked (-1: not
    // yet, 0: it may, 1: it does not); it travels with the box of a line
    // that stays unchanged.
    std::int8_t simple = -1;
  };
  bool current(const PlanModel& model) const;
  void sync(const PlanModel& model);
  // After a change to the listed records that their owner announced with
  // `touch`: their boxes again, the rest kept. Only for boxes that were
  // current before the change (otherwise the next sync builds them all).
  void refresh(const PlanModel& model, const std::set<std::size_t>& records);
  // For an owner that measured the boxes of a record it changed: they are
  // `boxes` (`take` hands the record's boxes out). After such changes the
  // owner touches the contour list and notes the boxes current again.
  void set(std::size_t record, std::vector<Box> boxes);
  std::vector<Box> take(std::size_t record);
  void note_current(const PlanModel& model);
  const std::vector<Box>& of(std::size_t record) const { return boxes_[record]; }
  static Box box_of(const Polyline& line);
  int builds() const { return builds_; }

 private:
  std::uint64_t revision_ = ~0ull;
  std::vector<std::vector<Box>> boxes_;
  int builds_ = 0;
};

// What a patch changed, so that an undo can put it back: the number of
// records before (records added since are dropped) and, per rewritten
// record, how its former list comes back from the list after the patch.
// Former polylines still there unchanged are found by position (stretches
// of them that kept their order are one entry). A changed one is spelled
// as runs of vertices of the polylines now in the list (a long line cut
// around a small zone is mostly its own remnants), with the vertices found
// nowhere kept as they were. So the undo data grows with what the patch
// changed, not with the length of the lines it touched.
struct ContourSnapshot {
  bool taken = false;
  std::size_t record_count = 0;
  // `count` former polylines from `former` on, now at `current` on.
  struct Kept {
    std::size_t former = 0, current = 0, count = 0;
  };
  // `count` vertices of the polyline now at `source` from `start` on
  // (backwards when reversed), or, with source -1, of the list's `literals`.
  struct Piece {
    std::int64_t source = -1;
    std::size_t start = 0, count = 0;
    bool reversed = false;
  };
  struct Changed {
    std::size_t former = 0;  // its position in the former list
    std::vector<Piece> pieces;
  };
  struct FormerList {
    std::size_t count = 0;  // former polylines
    std::vector<Kept> kept;
    std::vector<Changed> changed;
    std::vector<Vec2> literals;
  };
  std::map<std::size_t, FormerList> records;
  // What the patch left, to tell at the undo whether anything outside the
  // history (a merge's overlap repair) has rewritten the contours since: the
  // number of records and a fingerprint of the records the undo replaces or
  // drops. Unsealed (undo data spelled by hand), the restore trusts the list.
  bool sealed = false;
  std::size_t count_after = 0;
  std::uint64_t fingerprint = 0;
  // Notes the contours as the patch left them.
  void seal(const std::vector<ElevationContour>& contours);
  // Whether the records the restore would replace or drop are as sealed.
  bool holds_what_was_written(const std::vector<ElevationContour>& contours) const;
  // Puts the contours back and returns the positions it rewrote; nothing
  // when the list is not as the patch left it (the restore would mix the
  // former lines with what changed since), and then the list stays as it
  // is. With `boxes` (current before), the boxes of the rewritten records
  // follow; the caller touches the contour list and then notes the boxes
  // current.
  std::optional<std::set<std::size_t>> restore(std::vector<ElevationContour>& contours,
                                               ContourBoxes* boxes = nullptr) const;
  // Spells the former list of a record, given the list now, which former
  // polyline each one now is (-1: new or changed) and copies of the former
  // polylines not found unchanged (by former position).
  static FormerList encode(const std::vector<Polyline>& now, const std::vector<std::int64_t>& former_of,
                           std::size_t former_count, const std::map<std::size_t, Polyline>& copies);
};

// A generation triangle read from the current TIN.
using TinCorners = std::array<const Point*, 3>;

// The union of triangles the caller has made already (the hole of a
// removal): the patch takes it for its old zone instead of uniting the same
// triangles again when its old triangles have the same positions in the
// same order.
struct KnownTriangleUnion {
  GeosScope scope;
  std::vector<TriangleCoords> triangles;
  GeosScope::Geom area{nullptr, {scope.h()}};
};

struct ContourPatchSupport {
  // The triangles of the current TIN whose centroid lies in the box (min
  // east, min north, max east, max north), borders included, in list order.
  std::function<std::vector<TinCorners>(double, double, double, double)> tin_window;
  ContourBoxes* boxes = nullptr;                  // null: boxes made for this call only
  LineCutCache* cut_cache = nullptr;              // kept from patch to patch, or null
  const KnownTriangleUnion* old_union = nullptr;  // or null
  // With an interval > 0, a level of the interval's grid that the new
  // triangles reach and that no record holds gets a record (its index flag
  // from `index_step`) before the regeneration.
  double interval = 0.0;
  double index_step = 0.0;
};

// Patches `model.elevation_contours` in place for the edit old -> new (either
// may be empty; without new triangles the patch only cuts). The records it
// rewrites are saved in `snapshot` first (those already saved are kept).
// Log lines are appended to `log`. Touches the contour list when it changed.
void patch_contours_locally(PlanModel& model, const std::vector<TriangleCoords>& old_tris,
                            const std::vector<TriangleCoords>& new_tris, const ContourPatchSupport& support,
                            ContourSnapshot& snapshot, QString& log);

// The number of polylines of all records.
std::size_t count_polylines(const std::vector<ElevationContour>& contours);

}  // namespace karvel
