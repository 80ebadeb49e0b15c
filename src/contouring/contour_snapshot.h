#pragma once
// What a contour patch leaves for its undo: the former lists of the records
// it rewrote, spelled by what changed, and the restore that puts them back.
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <vector>

#include "core/records.h"

namespace karvel {

class ContourBoxes;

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
  // Whole records the restore appends once the list is cut to
  // `record_count`: those an earlier restore took away (a patch's own
  // record leaves this empty).
  std::vector<ElevationContour> appended;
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
  // current. With `inverse`, a restore that went through leaves there the
  // record that takes it back (sealed on the list it made), spelled like a
  // patch's: by what changed, not by the length of the lines.
  std::optional<std::set<std::size_t>> restore(std::vector<ElevationContour>& contours, ContourBoxes* boxes = nullptr,
                                               ContourSnapshot* inverse = nullptr) const;
  // Spells the former list of a record, given the list now, which former
  // polyline each one now is (-1: new or changed) and copies of the former
  // polylines not found unchanged (by former position).
  static FormerList encode(const std::vector<Polyline>& now, const std::vector<std::int64_t>& former_of,
                           std::size_t former_count, const std::map<std::size_t, Polyline>& copies);
};

}  // namespace karvel
