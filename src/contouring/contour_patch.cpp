/*
 * Rewrites the contour records after a local TIN edit in two steps, so that a thrown failure
 * changes nothing. Patch::prepare asks rewrite for the lines over the changed triangles, stages
 * each changed record's new list and boxes with stage, and spells the former lists the snapshot
 * still lacks. Patch::commit then appends the added records, swaps the staged lists in with put_in
 * and merges the former lists into the snapshot, without allocating. patch_contours_locally runs
 * prepare, commit, the snapshot's seal, the touch and the box hand-over in that order.
 * apply_contour_rewrite stages and puts in the same way, with no snapshot or box store.
 */
#include "contouring/contour_patch.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "contouring/contour_patch_stages.h"
#include "contouring/level_crossings.h"
#include "core/numbers.h"

namespace karvel {

namespace {

using contour_patch_detail::Box;
using contour_patch_detail::ChangedTriangles;
using contour_patch_detail::cross;
using contour_patch_detail::kCutTol;
using contour_patch_detail::rewrite;

QString ztext(double z) {
  return QString::fromStdString(format_shortest(z));
}
QString fixed(double v, int decimals) {
  return QString::fromStdString(format_fixed(v, decimals));
}

// A record's new list, made aside: the joined lines in place and empty
// places for the lines it keeps, which move in when the result goes in;
// with the boxes of the lines and, for a record whose former list the
// snapshot is to hold, that list spelled from the new one.
struct StagedRecord {
  std::size_t record = 0;
  std::vector<Polyline> lines;
  std::vector<std::pair<std::size_t, std::size_t>> kept;  // (place in `lines`, position in the record)
  std::vector<Box> boxes;
  std::optional<ContourSnapshot::FormerList> former;
};

StagedRecord stage(const std::vector<Polyline>& old, std::size_t record, LevelSplice& s,
                   const std::vector<Box>* old_boxes) {
  StagedRecord w;
  w.record = record;
  w.lines.reserve(old.size() + s.made.size());
  w.boxes.reserve(old.size() + s.made.size());
  std::size_t next = 0;
  const auto made_until = [&](std::size_t k) {
    for (; next < s.made.size() && s.made_from[next] <= k; ++next) {
      w.lines.push_back(std::move(s.made[next]));
      w.boxes.push_back(ContourBoxes::box_of(w.lines.back()));
    }
  };
  for (std::size_t k = 0; k < old.size(); ++k) {
    if (k < s.gone.size() && s.gone[k]) {
      made_until(k);
      continue;
    }
    w.kept.emplace_back(w.lines.size(), k);
    w.lines.emplace_back();
    w.boxes.push_back(old_boxes && old_boxes->size() == old.size() ? (*old_boxes)[k] : ContourBoxes::box_of(old[k]));
  }
  // Every joined line not yet placed, those of new pieces alone (made_from SIZE_MAX) among them,
  // goes last.
  made_until(std::numeric_limits<std::size_t>::max());
  return w;
}

// Moves the kept lines into their places and the new list into the record;
// nothing here allocates.
void put_in(std::vector<Polyline>& old, StagedRecord& w) {
  for (const auto& [place, k] : w.kept) w.lines[place] = std::move(old[k]);
  // After the swap the record holds the new list and w.lines the old one, its kept lines moved
  // out.
  old.swap(w.lines);
}

class Patch {
 public:
  Patch(PlanModel& model, const std::vector<TriangleCoords>& old_tris, const std::vector<TriangleCoords>& new_tris,
        const ContourPatchSupport& support, ContourSnapshot& snapshot, QString& log)
      : model_(model),
        recs_(model.elevation_contours),
        old_(old_tris),
        new_(new_tris),
        support_(support),
        snap_(snapshot),
        log_(log),
        zone_(old_tris) {}

  // Works the new lists, their boxes and the undo data out aside: the
  // model and the snapshot stay as they are, whatever fails.
  void prepare();
  // Puts what `prepare` made in; nothing here fails.
  void commit() noexcept;
  // Any staged record or added record means the contour list changed; read after commit.
  bool changed() const { return !staged_.empty() || added_count_ > 0; }
  // Hands the boxes of the rewritten records to the kept ones, once the
  // contour list is touched; nothing here allocates.
  void hand_over_boxes() noexcept {
    if (!support_.boxes) return;
    // Added records, at positions from base_records_ on, get empty box lists; the staged ones then
    // get theirs.
    for (std::size_t i = 0; i < added_count_; ++i) support_.boxes->set(base_records_ + i, {});
    for (StagedRecord& w : staged_) support_.boxes->set(w.record, std::move(w.boxes));
    support_.boxes->note_current(model_);
  }

 private:
  void line(const QString& text) {
    log_ += text;
    log_ += QLatin1Char('\n');
  }
  void coverage();

  PlanModel& model_;
  std::vector<ElevationContour>& recs_;
  const std::vector<TriangleCoords>& old_;
  const std::vector<TriangleCoords>& new_;
  const ContourPatchSupport& support_;
  ContourSnapshot& snap_;
  QString& log_;
  ChangedTriangles zone_;
  // The record count before any added record; in a rewrite, positions from it on are added
  // records.
  std::size_t base_records_ = 0;
  // Set once prepare passes the check for no records; without it commit does nothing.
  bool ran_ = false;
  std::vector<StagedRecord> staged_;
  std::vector<ElevationContour> added_;
  // Set by commit before added_ is moved from; changed() and the box hand-over count the added
  // records by it.
  std::size_t added_count_ = 0;
  // Former lists of records the snapshot does not hold yet, merged into it by commit.
  std::map<std::size_t, ContourSnapshot::FormerList> formers_;
};

// Whether the new triangles cover the old ones' area (a refill may leave a
// gap, where the contours then end).
void Patch::coverage() {
  auto area = [](const std::vector<TriangleCoords>& tris) {
    double s = 0.0;
    for (const TriangleCoords& t : tris) {
      // Half the cross product of two edges is the triangle's area; a non-finite one adds nothing.
      const double a =
          std::abs(cross(t[1][0] - t[0][0], t[1][1] - t[0][1], t[2][0] - t[0][0], t[2][1] - t[0][1])) / 2.0;
      if (std::isfinite(a)) s += a;
    }
    return s;
  };
  const double old_area = area(old_), new_area = area(new_);
  const double gap = old_area - new_area;
  // Relative tolerance: an old area of 500 and a new one of 499 give a gap of 1, above 5e-7, so a
  // warning with 0.2%.
  if (gap > 1e-9 * std::max(1.0, old_area)) {
    line(QStringLiteral("  WARNING: TIN gap detected! old_zone_area=%1m², gap_area=%2m² (%3%)")
             .arg(fixed(old_area, 2), fixed(gap, 2), fixed(old_area > 0 ? 100.0 * gap / old_area : 0.0, 1)));
    line(QStringLiteral("  Gap means contours cannot be generated in this area (no triangles)."));
  } else {
    line(QStringLiteral("  TIN coverage OK: new triangles fully cover old zone"));
  }
}

void Patch::prepare() {
  // With no records at all nothing is patched, and no level gets a record either.
  if (recs_.empty()) return;
  ran_ = true;
  if (support_.boxes) support_.boxes->sync(model_);
  base_records_ = recs_.size();
  line(QStringLiteral("=== _patch_contours_locally CALLED ==="));
  line(QStringLiteral("  old_tri_count=%1, new_tri_count=%2, total=%3")
           .arg(old_.size())
           .arg(new_.size())
           .arg(old_.size() + new_.size()));
  const std::size_t before = count_polylines(recs_);
  line(QStringLiteral("  total polylines BEFORE patch: %1").arg(before));
  if (old_.empty() && new_.empty()) {
    line(QStringLiteral("  all_tris empty — nothing to do"));
    return;
  }
  if (new_.empty()) line(QStringLiteral("new_tri_list is EMPTY — remove-only mode"));
  ContourRewrite rw =
      rewrite(recs_, zone_, new_, support_.boxes, support_.interval, support_.index_step, nullptr, false);
  for (const ElevationContour& r : rw.added)
    line(QStringLiteral("  level z=%1 added (reached by the new triangles, no record)").arg(ztext(r.elevation)));

  // The undo data covers the records there when the snapshot was taken
  // and not saved by an earlier patch into it.
  const std::size_t snapshot_records = snap_.taken ? snap_.record_count : base_records_;
  std::size_t after = before;
  staged_.reserve(rw.records.size());
  for (ContourRewrite::Record& r : rw.records) {
    // Positions from base_records_ on are added records, whose old list is the one rw.added holds
    // for them.
    const bool added = r.record >= base_records_;
    const std::vector<Polyline>& old = added ? rw.added[r.record - base_records_].polylines : recs_[r.record].polylines;
    // Kept boxes come from the store only for records already in the model.
    StagedRecord w = stage(old, r.record, r.splice, support_.boxes && !added ? &support_.boxes->of(r.record) : nullptr);
    // A record is saved by the first patch that changes it, so the snapshot holds its list from
    // before that patch; records added since the snapshot was taken are never saved.
    if (r.record < snapshot_records && !snap_.records.count(r.record)) {
      // For each slot of the new list, the old position its line came from, or -1 for a joined
      // line.
      std::vector<std::int64_t> former_of(w.lines.size(), -1);
      for (const auto& [place, k] : w.kept) former_of[place] = static_cast<std::int64_t>(k);
      std::map<std::size_t, Polyline> copies;
      for (std::size_t k = 0; k < old.size(); ++k)
        if (k < r.splice.gone.size() && r.splice.gone[k]) copies.emplace(k, old[k]);
      formers_.emplace(r.record, ContourSnapshot::encode(w.lines, former_of, old.size(), copies));
    }
    // Running count: 10 lines before and a record going from 3 lines to 4 give 11.
    after = after - old.size() + w.lines.size();
    const double z = added ? rw.added[r.record - base_records_].elevation : recs_[r.record].elevation;
    line(QStringLiteral("  z=%1: new segments=%2, pieces kept=%3, joined at crossings=%4, stepped along edges=%5, "
                        "own course kept=%6, lines=%7")
             .arg(ztext(z))
             .arg(r.segments)
             .arg(r.splice.pieces_kept)
             .arg(r.splice.joined)
             .arg(r.splice.stepped)
             .arg(r.splice.courses_kept)
             .arg(w.lines.size()));
    staged_.push_back(std::move(w));
  }
  line(QStringLiteral("Cut: %1 lines left the changed triangles, %2 pieces kept outside")
           .arg(rw.lines_cut)
           .arg(rw.pieces_kept));
  line(QStringLiteral("Joined: %1 at shared crossings, %2 along a zone edge, %3 along their own course")
           .arg(rw.joined)
           .arg(rw.stepped)
           .arg(rw.courses_kept));
  // Coverage is measured only when the edit both removed and added triangles.
  if (!new_.empty() && !old_.empty()) coverage();
  // Signed, since the patch may leave fewer lines than there were.
  const long long delta = static_cast<long long>(after) - static_cast<long long>(before);
  line(QStringLiteral("  total polylines AFTER patch: %1 (delta=%2%3)")
           .arg(after)
           .arg(delta >= 0 ? QStringLiteral("+") : QString())
           .arg(delta));
  line(new_.empty() ? QStringLiteral("=== _patch_contours_locally DONE (remove-only) ===")
                    : QStringLiteral("=== _patch_contours_locally DONE ==="));
  added_ = std::move(rw.added);
  // Room for the added records, here where a failure still changes nothing.
  recs_.reserve(recs_.size() + added_.size());
  if (support_.boxes) support_.boxes->reserve(recs_.size() + added_.size());
}

void Patch::commit() noexcept {
  if (!ran_) return;
  // The first patch fixes how many records the undo data covers.
  if (!snap_.taken) {
    snap_.taken = true;
    snap_.record_count = base_records_;
  }
  // Counted before added_ is moved from.
  added_count_ = added_.size();
  // prepare reserved the room, so the vector does not grow here.
  for (ElevationContour& r : added_) recs_.push_back(std::move(r));
  for (StagedRecord& w : staged_) {
    put_in(recs_[w.record].polylines, w);
  }
  // map::merge moves nodes without allocating and leaves a key already saved as it is.
  snap_.records.merge(formers_);
}

}  // namespace

// Defined here, so the header names Grid only by declaration; it is the changed-triangle grid
// itself.
struct ContourCutZone::Grid : ChangedTriangles {
  using ChangedTriangles::ChangedTriangles;
};

ContourCutZone::ContourCutZone(const std::vector<TriangleCoords>& triangles)
    : grid_(std::make_unique<Grid>(triangles)) {}
ContourCutZone::ContourCutZone(const std::vector<TriangleCoords>& triangles, const std::vector<TriangleCoords>& more)
    : grid_(std::make_unique<Grid>(triangles, more)) {}
ContourCutZone::~ContourCutZone() = default;
bool ContourCutZone::empty() const {
  return grid_->empty();
}
// near visits every triangle whose box meets; any one call sets found.
bool ContourCutZone::reaches(const TriangleCoords& t, double reach) {
  const Box b{std::min({t[0][0], t[1][0], t[2][0]}) - reach, std::min({t[0][1], t[1][1], t[2][1]}) - reach,
              std::max({t[0][0], t[1][0], t[2][0]}) + reach, std::max({t[0][1], t[1][1], t[2][1]}) + reach};
  bool found = false;
  grid_->near(b, [&](std::size_t) { found = true; });
  return found;
}

ContourRewrite rewrite_contours(const std::vector<ElevationContour>& contours, ContourCutZone& zone,
                                const std::vector<TriangleCoords>& fresh, double interval, double index_step,
                                ContourCutZone* ground, bool whole_tin) {
  // No box store: the boxes are made for this call alone.
  return rewrite(contours, *zone.grid_, fresh, nullptr, interval, index_step, ground ? ground->grid_.get() : nullptr,
                 whole_tin);
}

void apply_contour_rewrite(std::vector<ElevationContour>& contours, ContourRewrite& rw) {
  const std::size_t base = contours.size();
  std::vector<StagedRecord> staged;
  staged.reserve(rw.records.size());
  for (ContourRewrite::Record& r : rw.records) {
    const bool added = r.record >= base;
    // An added position with no added record behind it is skipped.
    if (added && r.record - base >= rw.added.size()) continue;
    const std::vector<Polyline>& old = added ? rw.added[r.record - base].polylines : contours[r.record].polylines;
    staged.push_back(stage(old, r.record, r.splice, nullptr));
  }
  // Staging came first, so a failure there or in this reserve leaves the contours as they were.
  contours.reserve(base + rw.added.size());
  // In whole; nothing below allocates once the room is there.
  for (ElevationContour& c : rw.added) contours.push_back(std::move(c));
  for (StagedRecord& w : staged) put_in(contours[w.record].polylines, w);
}

bool flat_for_patch(const TriangleCoords& t) {
  // Only x and y count; the heights play no part in flatness.
  return no_area({t[0][0], t[0][1]}, {t[1][0], t[1][1]}, {t[2][0], t[2][1]}, kCutTol);
}

const ContourPatchProfile& contour_patch_profile() {
  // One default profile, built on first use.
  static const ContourPatchProfile profile;
  return profile;
}

std::size_t count_polylines(const std::vector<ElevationContour>& contours) {
  std::size_t n = 0;
  for (const ElevationContour& c : contours) n += c.polylines.size();
  return n;
}

void patch_contours_locally(PlanModel& model, const std::vector<TriangleCoords>& old_tris,
                            const std::vector<TriangleCoords>& new_tris, const ContourPatchSupport& support,
                            ContourSnapshot& snapshot, QString& log) {
  Patch patch(model, old_tris, new_tris, support, snapshot, log);
  patch.prepare();
  patch.commit();
  // The snapshot is sealed even when nothing changed.
  snapshot.seal(model.elevation_contours);
  if (!patch.changed()) return;
  // Boxes go in only after the touch, and only when the list changed.
  model.touch(ModelList::elevation_contours);
  patch.hand_over_boxes();
}

}  // namespace karvel
