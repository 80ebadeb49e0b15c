#pragma once
// The whole merge of another project into the open one, as File > Merge
// projects runs it: the file read, its records staged and appended, the
// overlaps with the project's boundaries repaired and the contours redrawn
// where the ground changed. The merge stands whole or not at all: any
// failure leaves the model as it was before (its dirty flag included) and
// says why. The undo history is the caller's: a merge that stands replaces
// the TIN and contours under every step recorded before it.
#include <QString>
#include <cstddef>
#include <optional>
#include <string_view>

#include "core/plan_model.h"
#include "project_io/project_merge.h"
#include "surface/overlap_repair.h"

namespace karvel {

enum class MergeFailure {
  none,
  // Nothing was added: the file holds no project (as Open decides).
  not_a_project,
  // Nothing was added: a point of the file lies at no finite position
  // (`point`).
  non_finite_point,
  // Nothing was added: the file could not be read, or its records resolved
  // or appended (memory running out).
  read,
  // The overlap repair failed; the merge was taken back.
  repair,
  // The contours on the changed ground could not be redrawn; the merge was
  // taken back.
  redraw,
};

struct NonFinitePoint {
  QString name;
  double east = 0.0;
  double north = 0.0;
};

struct MergeOutcome {
  MergeFailure failure = MergeFailure::none;
  QString reason;                       // the failure's own words
  std::optional<NonFinitePoint> point;  // with non_finite_point
  std::size_t points_added = 0;         // from the file's points list
  MergeRepair repair;                   // what the repair did, when the merge stands

  bool stands() const { return failure == MergeFailure::none; }
  // The records went in and were taken out again.
  bool withdrawn() const { return failure == MergeFailure::repair || failure == MergeFailure::redraw; }
};

// Merges the project text `text` into `model`. On success the model holds
// the merge and is marked changed; otherwise it is as it was. Logs
// "MERGE_OVERLAP_RESOLVE" after a repair and "MERGE_OVERLAP_ERROR" when the
// repair fails (tin_debug.log).
MergeOutcome merge_project_text(PlanModel& model, std::string_view text, const MergeSharing& sharing = {});

// The same for the project file at `path`, read whole before anything is
// added (a file that cannot be read is a `read` failure).
MergeOutcome merge_project_file(PlanModel& model, const QString& path, const MergeSharing& sharing = {});

}  // namespace karvel
