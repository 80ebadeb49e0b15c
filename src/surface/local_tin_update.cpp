#include "surface/local_tin_update.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <map>
#include <typeinfo>
#include <unordered_set>
#include <utility>

#include "core/diagnostic_log.h"
#include "core/numbers.h"
#include "core/point_change.h"
#include "surface/structural_lines.h"

namespace karvel {

namespace {

// A triangle's key for the batch's netting: its three rounded vertices,
// sorted, so that the vertex order does not matter.
using NetKey = std::array<std::array<double, 3>, 3>;
NetKey net_key(const TriangleCoords& t) {
  NetKey k;
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) k[i][j] = round_half_even(t[i][j], 4);
  }
  std::sort(k.begin(), k.end());
  return k;
}

// Drops from `from` as many triangles of each key as `against` holds, in
// order; the rest keep their order.
std::vector<TriangleCoords> net_of(const std::vector<TriangleCoords>& from,
                                   const std::vector<TriangleCoords>& against) {
  std::map<NetKey, std::size_t> budget;
  for (const TriangleCoords& t : against) ++budget[net_key(t)];
  std::vector<TriangleCoords> out;
  for (const TriangleCoords& t : from) {
    const auto it = budget.find(net_key(t));
    if (it != budget.end() && it->second > 0) {
      --it->second;
      continue;
    }
    out.push_back(t);
  }
  return out;
}

}  // namespace

LocalTinUpdater::LocalTinUpdater(PlanModel& model, LocalTinServices services)
    : model_(model), services_(std::move(services)), state_(std::make_shared<LocalTinState>()) {}

bool LocalTinUpdater::preconditions_hold() const {
  return !model_.tin_triangles.empty() && model_.points.size() >= 3 &&
         (!services_.canvas_exists || services_.canvas_exists()) && !model_.completed_contours.empty();
}

CommandRunner LocalTinUpdater::follow_up_runner(const Command& cause) const {
  return [this, &cause](CommandPtr command) {
    if (!command || !services_.execute) return false;
    command->follows = &cause;
    return services_.execute(std::move(command));
  };
}

void LocalTinUpdater::after_command(Command& command) {
  try {
    const bool ready = preconditions_hold();
    // Point commands say what they did; their classes stay unknown here.
    if (const auto* changes = dynamic_cast<const ChangesPoints*>(&command)) {
      const PointChange change = changes->point_change();
      switch (change.kind) {
        case PointChange::Kind::created:
          if (ready) local_tin_insert_point(model_, state_, change.point, follow_up_runner(command));
          break;
        case PointChange::Kind::deleted:
          if (!change.deleted) break;
          if (ready) remove_points(command, *change.deleted, true);
          drop_leftovers(command, *change.deleted);
          break;
        case PointChange::Kind::height_edited:
          if (ready) patch_height_edit(command, change.point, change.old_height);
          break;
      }
      return;
    }
    if (auto* line = dynamic_cast<CreateStructuralLineCommand*>(&command)) {
      if (ready) insert_structural_line(command, line->rec.generated);
      return;
    }
    if (auto* line = dynamic_cast<DeleteStructuralLineCommand*>(&command)) {
      const std::vector<Point*>& generated = line->rec.generated;
      if (ready && !generated.empty()) remove_points(command, generated, false);
      // The line's points that are gone from the list (another line may still hold some).
      std::unordered_set<const Point*> present;
      const std::unordered_set<const Point*> own(generated.begin(), generated.end());
      for (const Point* p : model_.points) {
        if (own.count(p)) present.insert(p);
      }
      std::vector<Point*> removed;
      for (Point* p : generated) {
        if (!present.count(p)) removed.push_back(p);
      }
      drop_leftovers(command, removed);
    }
  } catch (...) {
    // The automatic update never reaches the user: the command that
    // triggered it stays recorded whatever happens here.
  }
}

void LocalTinUpdater::remove_points(const Command& cause, const std::vector<Point*>& deleted, bool rebuild_on_reject) {
  bool accepted = false;
  QString log;
  try {
    accepted = local_tin_remove_deleted_points(model_, state_, deleted, follow_up_runner(cause), log);
  } catch (const std::exception& e) {
    if (!log.isEmpty()) append_log(kPatchContoursLog, log);
    append_log(kEdgeFlipLog, QStringLiteral("[DEL_POINT][ERR] _local_tin_remove_deleted_points: %1: %2\n")
                                 .arg(QString::fromLatin1(typeid(e).name()), QString::fromUtf8(e.what())));
    return;
  }
  if (!log.isEmpty()) append_log(kPatchContoursLog, log);
  if (accepted || !rebuild_on_reject) return;
  append_log(kPatchContoursLog,
             QStringLiteral(">>> FALLBACK: FULL TIN REBUILD (after failed local delete-point rebuild) <<<\n"));
  if (!services_.full_build) return;
  const Command* before = services_.top_entry ? services_.top_entry() : nullptr;
  try {
    services_.full_build();
  } catch (...) {
    // A failed build leaves the deletion recorded; the leftovers are dropped next.
  }
  Command* after = services_.top_entry ? services_.top_entry() : nullptr;
  if (after && after != before && after != &cause) after->follows = &cause;
}

void LocalTinUpdater::patch_height_edit(const Command& cause, Point* point, double old_height) {
  if (!point) return;
  // A corner whose height was no number now counts: an index built ahead
  // left its triangles out of the cells.
  if (!std::isfinite(old_height)) state_->index.cancel_ahead();
  state_->index.sync(model_);
  std::vector<TriangleCoords> old_list, new_list;
  for (TriangleIndex::Id id : state_->index.triangles_of(point)) {
    const TinTriangle& t = state_->index.triangle(id);
    TriangleCoords now = coords_of(t);
    TriangleCoords before = now;
    for (int k = 0; k < 3; ++k) {
      if (t.v[k] == point) before[k][2] = old_height;
    }
    old_list.push_back(before);
    new_list.push_back(now);
  }
  if (new_list.empty()) return;
  auto patch = std::make_unique<LocalTINContourPatchCommand>(model_, state_, std::move(old_list), std::move(new_list));
  patch->point = point;
  patch->old_height = old_height;
  patch->new_height = point->height;
  follow_up_runner(cause)(std::move(patch));
}

void LocalTinUpdater::insert_structural_line(const Command& cause, const std::vector<Point*>& generated) {
  if (generated.empty()) return;
  LocalTinState& s = *state_;
  QString insertion_log;
  // The insertions' blocks go to the file in one write, before the batch's.
  auto flush_insertion_log = [&] {
    s.batch_log = nullptr;
    if (!insertion_log.isEmpty()) append_log(kPatchContoursLog, std::exchange(insertion_log, QString()));
  };
  try {
    s.suppress_contour_patch = true;
    s.batch_log = &insertion_log;
    s.index.sync(model_);
    s.defer_list_edits = true;
    s.deferred_old.emplace();
    s.deferred_new.emplace();
    s.line_undo = std::make_shared<LineContourUndo>();
    const CommandRunner run = follow_up_runner(cause);
    for (Point* p : generated) {
      try {
        local_tin_insert_point(model_, state_, p, run);
      } catch (...) {
        // One point that cannot be inserted does not stop the line.
      }
    }
    flush_insertion_log();
    write_deferred_list();
    s.suppress_contour_patch = false;
    const std::vector<TriangleCoords>& old_all = *s.deferred_old;
    const std::vector<TriangleCoords>& new_all = *s.deferred_new;
    const std::vector<TriangleCoords> net_old = net_of(old_all, new_all);
    const std::vector<TriangleCoords> net_new = net_of(new_all, old_all);
    QString log;
    log += QStringLiteral("\n>>> BATCH CONTOUR PATCH (structural line, %1 pts) <<<\n").arg(generated.size());
    log += QStringLiteral("  deferred: %1 old, %2 new\n").arg(old_all.size()).arg(new_all.size());
    log += QStringLiteral("  net: %1 old, %2 new (cancelled %3 intermediate)\n")
               .arg(net_old.size())
               .arg(net_new.size())
               .arg(old_all.size() - net_old.size());
    if (!net_old.empty() || !net_new.empty()) {
      patch_contours_for_edit(model_, s, net_old, net_new, s.line_undo->line_patch, log);
      model_.request_refresh();
    }
    append_log(kPatchContoursLog, log);
  } catch (...) {
    // Falls through to the reset below.
  }
  flush_insertion_log();
  write_deferred_list();
  s.suppress_contour_patch = false;
  s.deferred_old.reset();
  s.deferred_new.reset();
  s.line_undo.reset();
}

void LocalTinUpdater::write_deferred_list() {
  LocalTinState& s = *state_;
  if (!s.defer_list_edits) return;
  s.defer_list_edits = false;
  // Every insertion of the line followed the index; were it stale, the
  // list itself took the edits.
  if (!s.index.current(model_)) return;
  s.index.write_list(model_.tin_triangles);
  model_.touch(ModelList::tin_triangles);
  s.index.note_current(model_);
}

void LocalTinUpdater::drop_leftovers(const Command& cause, const std::vector<Point*>& removed) {
  if (model_.tin_triangles.empty() || removed.empty()) return;
  local_tin_drop_triangles_of(model_, state_, removed, follow_up_runner(cause));
}

}  // namespace karvel
