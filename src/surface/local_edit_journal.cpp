/*
 * Fills the contour part of a LocalEdit from a ContourSnapshot, after a patch or after its
 * restore, and keeps the last 64 edits so a view can find the entry that leads on from the
 * revision it holds. Both describe functions clear the flag first and set it only once every
 * rewritten record is listed.
 */
#include "surface/local_edit_journal.h"

#include <limits>
#include <utility>

#include "contouring/contour_patch.h"

namespace karvel {

std::array<Vec2, 3> corner_positions(const TinTriangle& t) {
  constexpr double kNone = std::numeric_limits<double>::quiet_NaN();
  std::array<Vec2, 3> out;
  // A missing corner becomes NaN, so every comparison against its position is false.
  for (int k = 0; k < 3; ++k) out[k] = t.v[k] ? Vec2{t.v[k]->east, t.v[k]->north} : Vec2{kNone, kNone};
  return out;
}

void describe_contour_patch(LocalEdit& edit, const ContourSnapshot& snapshot,
                            const std::vector<ElevationContour>& after) {
  edit.contours_described = false;
  edit.rewritten.clear();
  // Without a taken snapshot, or with fewer records than it counted, the change stays undescribed.
  if (!snapshot.taken || after.size() < snapshot.record_count) return;
  edit.records_before = snapshot.record_count;
  edit.records_after = after.size();
  for (const auto& [record, former] : snapshot.records) {
    if (record >= snapshot.record_count) continue;  // added by the patch: new as a whole
    LocalEdit::Rewritten r{record, former.count, after[record].polylines.size(), {}};
    for (const ContourSnapshot::Kept& k : former.kept) r.unchanged.push_back({k.former, k.current, k.count});
    edit.rewritten.push_back(std::move(r));
  }
  edit.contours_described = true;
}

void describe_contour_restore(LocalEdit& edit, const ContourSnapshot& snapshot,
                              const std::vector<ElevationContour>& before) {
  edit.contours_described = false;
  edit.rewritten.clear();
  if (!snapshot.taken || before.size() < snapshot.record_count) return;
  edit.records_before = before.size();
  edit.records_after = snapshot.record_count + snapshot.appended.size();
  for (const auto& [record, former] : snapshot.records) {
    if (record >= snapshot.record_count) continue;  // dropped with the records added since
    // Here the patched list is the starting state, so counts and each kept stretch run from
    // current to former, the reverse of the patch.
    LocalEdit::Rewritten r{record, before[record].polylines.size(), former.count, {}};
    for (const ContourSnapshot::Kept& k : former.kept) r.unchanged.push_back({k.current, k.former, k.count});
    edit.rewritten.push_back(std::move(r));
  }
  edit.contours_described = true;
}

void LocalEditJournal::add(LocalEdit edit) {
  edits_.push_back(std::move(edit));
  while (edits_.size() > kKept) edits_.pop_front();
}

const LocalEdit* LocalEditJournal::tin_from(std::uint64_t revision) const {
  for (const LocalEdit& e : edits_)
    if (e.tin_before == revision && e.tin_after != e.tin_before) return &e;
  return nullptr;
}

const LocalEdit* LocalEditJournal::contours_from(std::uint64_t revision) const {
  for (const LocalEdit& e : edits_)
    if (e.contours_before == revision && e.contours_after != e.contours_before) return &e;
  return nullptr;
}

}  // namespace karvel
