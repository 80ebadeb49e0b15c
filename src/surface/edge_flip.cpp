#include "surface/edge_flip.h"

#include <exception>

#include "core/diagnostic_log.h"
#include "core/errors.h"

namespace karvel {

namespace {

std::optional<LockedEdge> pair_of(const std::optional<EdgeEnds>& edge) {
  if (!edge || !edge->first || !edge->second) return std::nullopt;
  return make_locked_edge(edge->first->name, edge->second->name);
}

bool complete(const TinTriangle& t) {
  return t.v[0] && t.v[1] && t.v[2];
}

}  // namespace

EdgeFlipCommand::EdgeFlipCommand(PlanModel& model, LocalTinStatePtr state, std::size_t i1_, std::size_t i2_,
                                 TinTriangle expected_t1, TinTriangle expected_t2, TinTriangle new_t1_,
                                 TinTriangle new_t2_, std::optional<EdgeEnds> old_edge_,
                                 std::optional<EdgeEnds> new_edge_)
    : Command(RowName{"surface.edit_edge"}),
      i1(i1_),
      i2(i2_),
      old_t1(expected_t1),
      old_t2(expected_t2),
      new_t1(new_t1_),
      new_t2(new_t2_),
      old_edge(old_edge_),
      new_edge(new_edge_),
      model_(model),
      state_(std::move(state)) {}

void EdgeFlipCommand::put(const TinTriangle& at_i1, const TinTriangle& at_i2, LocalEditNote& note) {
  auto& list = model_.tin_triangles;
  // The triangle index follows the two places instead of being rebuilt.
  const bool indexed = state_ && state_->index.current(model_);
  if (indexed) {
    const std::vector<TriangleIndex::Id> ids{state_->index.id_at(i1), state_->index.id_at(i2)};
    note.removing(state_->index, ids);
    state_->index.replace(ids[0], at_i1);
    state_->index.replace(ids[1], at_i2);
    note.adding(state_->index, ids);
  }
  TinFlip change{i1, i2, list[i1], list[i2], at_i1, at_i2, model_.revision(ModelList::tin_triangles), 0};
  list[i1] = at_i1;
  list[i2] = at_i2;
  model_.touch(ModelList::tin_triangles);
  change.revision_after = model_.revision(ModelList::tin_triangles);
  last_change_ = change;
  if (indexed) state_->index.note_current(model_);
  model_.project_dirty = true;
}

void EdgeFlipCommand::execute() {
  auto& list = model_.tin_triangles;
  // A flip replaces these two triangles and no others: when the places
  // hold anything else now, nothing changes.
  if (i1 == i2 || i1 >= list.size() || i2 >= list.size() || list[i1].v != old_t1.v || list[i2].v != old_t2.v ||
      !complete(new_t1) || !complete(new_t2))
    throw StepRefused("Ребро не найдено.");

  const std::optional<LockedEdge> old_pair = pair_of(old_edge), new_pair = pair_of(new_edge);
  if (!old_pair_was_locked_ && old_pair) old_pair_was_locked_ = model_.locked_edges.count(*old_pair) > 0;
  if (!new_pair_was_locked_ && new_pair) new_pair_was_locked_ = model_.locked_edges.count(*new_pair) > 0;

  LocalEditNote note(model_);
  put(new_t1, new_t2, note);
  const bool indexed = state_ && !note.edit.added_ids.empty();

  // Each run records what its own patch changes: a redo starts from the
  // contours the undo brought back.
  snapshot_ = ContourSnapshot{};
  QString log;
  try {
    const std::vector<TriangleCoords> old_data{coords_of(old_t1), coords_of(old_t2)};
    const std::vector<TriangleCoords> new_data{coords_of(new_t1), coords_of(new_t2)};
    log += QStringLiteral("\n>>> OPERATION: FLIP EDGE <<<\n");
    log += QStringLiteral("  tri_indices: i1=%1, i2=%2\n").arg(i1).arg(i2);
    log += QStringLiteral("  contours BEFORE: %1 polylines total\n").arg(count_polylines(model_.elevation_contours));
    log_triangles(log, "old", old_data);
    log_triangles(log, "new", new_data);
    if (state_) {
      patch_contours_for_edit(model_, *state_, old_data, new_data, snapshot_, log);
      describe_contour_patch(note.edit, snapshot_, model_.elevation_contours);
    } else {
      LocalTinState own;
      patch_contours_for_edit(model_, own, old_data, new_data, snapshot_, log);
    }
    log += QStringLiteral("  contours AFTER: %1 polylines total\n").arg(count_polylines(model_.elevation_contours));
    log += QStringLiteral(">>> END FLIP EDGE <<<\n\n");
  } catch (const std::exception&) {
    // The flipped triangles stay; the contours keep what the patch left.
  }
  contours_left_ = model_.revision(ModelList::elevation_contours);
  note.close(model_, state_.get(), indexed ? &state_->index : nullptr);
  append_log(kPatchContoursLog, log);

  if (old_pair) model_.locked_edges.erase(*old_pair);
  if (new_pair) model_.locked_edges.insert(*new_pair);
  model_.touch(ModelList::locked_edges);
  model_.request_refresh();
}

void EdgeFlipCommand::undo() {
  auto& list = model_.tin_triangles;
  // The two places must still hold the flipped pair: otherwise the TIN was
  // changed outside the history, and the old pair would go where other
  // triangles now lie.
  if (i1 >= list.size() || i2 >= list.size() || list[i1].v != new_t1.v || list[i2].v != new_t2.v)
    throw StepRefused("Ребро не найдено.");
  LocalEditNote note(model_);
  put(old_t1, old_t2, note);
  const bool indexed = state_ && !note.edit.added_ids.empty();
  restore_contours(model_, state_.get(), snapshot_, &note, contours_left_);
  note.close(model_, state_.get(), indexed ? &state_->index : nullptr);
  snapshot_ = ContourSnapshot{};

  // Each pair goes back to what it was before the first run: the replaced
  // edge is locked again only when it was locked then.
  const std::optional<LockedEdge> old_pair = pair_of(old_edge), new_pair = pair_of(new_edge);
  if (new_pair && new_pair_was_locked_) {
    if (*new_pair_was_locked_)
      model_.locked_edges.insert(*new_pair);
    else
      model_.locked_edges.erase(*new_pair);
  }
  if (old_pair && old_pair_was_locked_) {
    if (*old_pair_was_locked_)
      model_.locked_edges.insert(*old_pair);
    else
      model_.locked_edges.erase(*old_pair);
  }
  model_.touch(ModelList::locked_edges);
  model_.request_refresh();
}

}  // namespace karvel
