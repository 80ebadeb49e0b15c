#pragma once
// What each local TIN edit, its undo and its redo changed, for the views
// that keep pictures of the TIN and the contours (the canvas): which
// triangles went and came, which contour records were rewritten and which
// of their polylines stayed as they were. A view that holds the state an
// entry starts from follows it with work that grows with the change; a
// view that finds no entry leading on from its state builds afresh (after
// a whole-TIN change, or once the entries it needs are dropped).
#include <array>
#include <cstdint>
#include <deque>
#include <vector>

#include "core/records.h"

namespace karvel {

struct ContourSnapshot;

struct LocalEdit {
  // ---- the TIN list (revisions equal: untouched) ----
  std::uint64_t tin_before = 0;
  std::uint64_t tin_after = 0;
  // The triangle index build the ids belong to (0: none, the edit cannot be
  // followed) and the list revision that build was made from.
  std::uint64_t index_generation = 0;
  std::uint64_t index_built_at = 0;
  // Triangles taken out (or replaced in their place) and put in, by id, with
  // their corner positions (NaN for a missing corner).
  std::vector<std::uint32_t> removed_ids;
  std::vector<std::uint32_t> added_ids;
  std::vector<std::array<Vec2, 3>> removed;
  std::vector<std::array<Vec2, 3>> added;

  // ---- the contour records (revisions equal: untouched) ----
  std::uint64_t contours_before = 0;
  std::uint64_t contours_after = 0;
  bool contours_described = false;  // false: the change below is not known
  std::size_t records_before = 0;   // records from records_before on are new
  std::size_t records_after = 0;
  // `count` polylines from `before` on that stand unchanged from `after` on.
  struct Stretch {
    std::size_t before = 0, after = 0, count = 0;
  };
  struct Rewritten {
    std::size_t record = 0;
    std::size_t count_before = 0, count_after = 0;  // polylines
    std::vector<Stretch> unchanged;
  };
  std::vector<Rewritten> rewritten;  // by record, ascending; every other old record stays as it was
};

// The corner positions of a triangle (NaN for a missing corner).
std::array<Vec2, 3> corner_positions(const TinTriangle& t);

// The contour part of `edit` after a patch that filled `snapshot` left
// `after`; or after `snapshot` was put back, from `before` (the contours as
// the patch left them) to the restored list.
void describe_contour_patch(LocalEdit& edit, const ContourSnapshot& snapshot,
                            const std::vector<ElevationContour>& after);
void describe_contour_restore(LocalEdit& edit, const ContourSnapshot& snapshot,
                              const std::vector<ElevationContour>& before);

// The last few edits, oldest first.
class LocalEditJournal {
 public:
  void add(LocalEdit edit);
  // The entry that changed the TIN starting from `revision`, or null.
  const LocalEdit* tin_from(std::uint64_t revision) const;
  // The entry that changed the contours starting from `revision`, or null.
  const LocalEdit* contours_from(std::uint64_t revision) const;
  void clear() { edits_.clear(); }

 private:
  static constexpr std::size_t kKept = 64;
  std::deque<LocalEdit> edits_;
};

}  // namespace karvel
