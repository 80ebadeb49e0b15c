#include "project_io/merge_project.h"

#include <exception>
#include <optional>
#include <utility>
#include <vector>

#include "core/errors.h"
#include "core/large_buffer.h"
#include "core/memory_tuning.h"
#include "project_io/project_reader.h"

namespace karvel {

namespace {

// A project of this many points, or a file of this size (about as many),
// makes a merge large.
constexpr std::size_t kLeanMergeFromPoints = 100000;
constexpr std::size_t kLeanMergeFromBytes = std::size_t{8} << 20;

void log_quietly(const QString& tag, const QString& message) noexcept {
  try {
    log_tin_debug(tag, message);
  } catch (...) {
    // The log is a trace only; the merge's outcome does not hang on it.
  }
}

void note_failure(MergeOutcome& outcome, MergeFailure failure, const std::exception& e) noexcept {
  outcome.failure = failure;
  try {
    outcome.reason = error_message(e);
  } catch (...) {
    // Told without its reason.
  }
}

// The overlap repair after the records are in, with the contours redrawn
// where the ground changed; the merged file's own lines are cut on the
// ground the repair takes out.
MergeRepair repair_after(PlanModel& model, std::size_t previous_boundaries, const std::vector<TinTriangle>& reheighted,
                         std::vector<TinTriangle> repeated, const MergeMark& mark) {
  MergedContourLines merged;
  merged.records = mark.contour_polylines;
  merged.first_fresh_record = mark.contour_records;
  merged.first_merged_triangle = mark.triangles;
  merged.first_merged_point = mark.points;
  merged.repeated = std::move(repeated);
  return resolve_overlap_regions_after_merge(model, previous_boundaries, reheighted, merged);
}

}  // namespace

MergeOutcome merge_project_text(PlanModel& model, std::string_view text, const MergeSharing& sharing) {
  // A large merge runs with a lean heap, as a large TIN build does: the pad
  // kept for small repeated steps would stack on its peak.
  std::optional<LeanHeap> lean;
  if (model.points.size() >= kLeanMergeFromPoints || text.size() >= kLeanMergeFromBytes) lean.emplace();
  MergeOutcome outcome;
  const std::size_t previous_boundaries = model.completed_contours.size();
  const bool was_dirty = model.project_dirty;
  std::vector<TinTriangle> reheighted, repeated;
  // The repair replaces the TIN whole: a merge taken back after it gets
  // this copy back.
  std::vector<TinTriangle> tin_before;
  MergeMark mark;
  try {
    // Staged whole before anything is added: a file that fails leaves the
    // model exactly as it was.
    StagedMerge staged = stage_project_merge(text, model, sharing);
    outcome.points_added = staged.points_added;
    reheighted = std::move(staged.reheighted);
    repeated = std::move(staged.repeated);
    tin_before = model.tin_triangles;
    mark = apply_staged_merge(model, std::move(staged));
  } catch (const NotAProjectError& e) {
    note_failure(outcome, MergeFailure::not_a_project, e);
  } catch (const NonFinitePointError& e) {
    note_failure(outcome, MergeFailure::non_finite_point, e);
    outcome.point = NonFinitePoint{e.name, e.east, e.north};
  } catch (const std::exception& e) {
    note_failure(outcome, MergeFailure::read, e);
  }
  if (!outcome.stands()) {
    outcome.points_added = 0;
    return outcome;
  }

  try {
    outcome.repair = repair_after(model, previous_boundaries, reheighted, std::move(repeated), mark);
    log_quietly(QStringLiteral("MERGE_OVERLAP_RESOLVE"),
                outcome.repair.rebuilt ? QStringLiteral("rebuilt=True") : QStringLiteral("rebuilt=False"));
    if (outcome.repair.contour_failure) {
      outcome.failure = MergeFailure::redraw;
      outcome.reason = *outcome.repair.contour_failure;
    }
  } catch (const std::exception& e) {
    note_failure(outcome, MergeFailure::repair, e);
    log_quietly(QStringLiteral("MERGE_OVERLAP_ERROR"), outcome.reason);
  }
  if (!outcome.stands()) {
    // Taken back whole: the lists cut to their lengths before, the TIN the
    // repair replaced put back.
    withdraw_merge(model, mark);
    model.tin_triangles = std::move(tin_before);
    model.touch(ModelList::tin_triangles);
    model.project_dirty = was_dirty;
    outcome.points_added = 0;
    outcome.repair = MergeRepair{};
    return outcome;
  }
  model.project_dirty = true;
  return outcome;
}

MergeOutcome merge_project_file(PlanModel& model, const QString& path, const MergeSharing& sharing) {
  std::optional<FileText> file;
  try {
    file.emplace(path);
  } catch (const std::exception& e) {
    MergeOutcome outcome;
    note_failure(outcome, MergeFailure::read, e);
    return outcome;
  }
  return merge_project_text(model, file->text(), sharing);
}

}  // namespace karvel
