#include "surface/local_tin.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <exception>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <typeinfo>
#include <unordered_map>
#include <unordered_set>

#include "core/diagnostic_log.h"
#include "core/errors.h"
#include "core/numbers.h"
#include "geometry/geos_scope.h"
#include "geometry/geos_tasks.h"
#include "surface/boundary_deletion.h"
#include "surface/build_tin_command.h"
#include "surface/exact_orientation.h"
#include "surface/qhull_delaunay.h"

namespace karvel {

namespace {

QString fixed(double v, int decimals) {
  return QString::fromStdString(format_fixed(v, decimals));
}

QString failure_text(const std::exception& e) {
  return QStringLiteral("%1: %2").arg(QString::fromLatin1(typeid(e).name()), QString::fromUtf8(e.what()));
}

std::vector<TriangleCoords> coords_list(const std::vector<TinTriangle>& list) {
  std::vector<TriangleCoords> out;
  out.reserve(list.size());
  for (const TinTriangle& t : list) out.push_back(coords_of(t));
  return out;
}

// Drops the entries at the ascending positions in one pass, moving the runs
// between them as blocks.
void remove_positions(std::vector<TinTriangle>& list, const std::vector<std::size_t>& positions) {
  std::size_t write = list.size(), next = 0;
  while (next < positions.size() && positions[next] >= list.size()) ++next;
  if (next == positions.size()) return;
  write = positions[next];
  std::size_t read = write;
  while (read < list.size()) {
    while (next < positions.size() && positions[next] < read) ++next;  // a repeated position
    if (next < positions.size() && positions[next] == read) {
      ++next;
      ++read;
      continue;
    }
    std::size_t run_end = list.size();
    if (next < positions.size()) run_end = std::min(run_end, positions[next]);
    std::move(list.begin() + static_cast<std::ptrdiff_t>(read), list.begin() + static_cast<std::ptrdiff_t>(run_end),
              list.begin() + static_cast<std::ptrdiff_t>(write));
    write += run_end - read;
    read = run_end;
  }
  list.resize(write);
}

// Inserts each entry at its ascending position (at most at the end, as
// inserting them one after another would), in one pass from the back that
// moves the runs between them as blocks.
void insert_positions(std::vector<TinTriangle>& list, const std::vector<std::size_t>& positions,
                      const std::vector<TinTriangle>& entries) {
  const std::size_t m = std::min(positions.size(), entries.size());
  if (m == 0) return;
  const std::size_t old_n = list.size();
  std::vector<std::size_t> at(m);
  for (std::size_t k = 0; k < m; ++k) at[k] = std::min(positions[k], old_n + k);
  list.resize(old_n + m);
  // Entry k lands at at[k]; the old entries from at[k] - k on move up by k + 1
  // until the next entry's place.
  std::size_t src_end = old_n;
  for (std::size_t k = m; k-- > 0;) {
    // The old entries that stay below entry k (positions that do not
    // ascend strictly move nothing).
    const std::size_t src_begin = std::min(src_end, at[k] >= k ? at[k] - k : 0);
    std::move_backward(list.begin() + static_cast<std::ptrdiff_t>(src_begin),
                       list.begin() + static_cast<std::ptrdiff_t>(src_end),
                       list.begin() + static_cast<std::ptrdiff_t>(src_end + k + 1));
    list[at[k]] = entries[k];
    src_end = src_begin;
  }
}

bool same_triangle(const TinTriangle& a, const TinTriangle& b) {
  return a.v == b.v;
}

// Whether the list ends with `tail`, entry for entry.
bool at_end(const std::vector<TinTriangle>& list, const std::vector<TinTriangle>& tail) {
  if (tail.size() > list.size()) return false;
  return std::equal(tail.begin(), tail.end(), list.end() - static_cast<std::ptrdiff_t>(tail.size()), same_triangle);
}

struct TripleHash {
  std::size_t operator()(const std::array<Point*, 3>& v) const {
    std::size_t h = 0;
    for (const Point* p : v) h = h * 1000003u ^ std::hash<const Point*>()(p);
    return h;
  }
};

// Where each of `wanted` (by its three points in order) stands in the list,
// every place ascending.
using Places = std::unordered_map<std::array<Point*, 3>, std::vector<std::size_t>, TripleHash>;
Places places_of(const std::vector<TinTriangle>& list, const std::vector<TinTriangle>& wanted) {
  Places out;
  for (const TinTriangle& t : wanted) out.emplace(t.v, std::vector<std::size_t>{});
  for (std::size_t i = 0; i < list.size(); ++i) {
    const auto it = out.find(list[i].v);
    if (it != out.end()) it->second.push_back(i);
  }
  return out;
}

// A structural line's insertions collect their blocks for one write at the
// batch's end (the file then holds the same text).
void write_log(LocalTinState* state, const QString& text) {
  if (state && state->batch_log) {
    *state->batch_log += text;
    return;
  }
  append_log(kPatchContoursLog, text);
}

double twice_area(const Point& a, const Point& b, const Point& c) {
  return (b.east - a.east) * (c.north - a.north) - (b.north - a.north) * (c.east - a.east);
}

}  // namespace

void log_triangles(QString& log, const char* kind, const std::vector<TriangleCoords>& list) {
  const std::size_t shown = std::min<std::size_t>(list.size(), 6);
  for (std::size_t i = 0; i < shown; ++i) {
    const TriangleCoords& t = list[i];
    QString text = QStringLiteral("  %1_tri[%2]: ").arg(QLatin1String(kind)).arg(i);
    for (int k = 0; k < 3; ++k) {
      if (k > 0) text += QLatin1Char('-');
      text += QStringLiteral("(%1,%2,%3)").arg(fixed(t[k][0], 2), fixed(t[k][1], 2), fixed(t[k][2], 2));
    }
    log += text + QLatin1Char('\n');
  }
  if (list.size() > shown) {
    log += QStringLiteral("  ... и ещё %1 %2 треугольников\n").arg(list.size() - shown).arg(QLatin1String(kind));
  }
}

LocalEditNote::LocalEditNote(const PlanModel& model) {
  edit.tin_before = model.revision(ModelList::tin_triangles);
  edit.contours_before = model.revision(ModelList::elevation_contours);
}

void LocalEditNote::removing(const TriangleIndex& index, const std::vector<TriangleIndex::Id>& ids) {
  for (TriangleIndex::Id id : ids) {
    edit.removed_ids.push_back(id);
    edit.removed.push_back(corner_positions(index.triangle(id)));
  }
}

void LocalEditNote::adding(const TriangleIndex& index, const std::vector<TriangleIndex::Id>& ids) {
  for (TriangleIndex::Id id : ids) {
    edit.added_ids.push_back(id);
    edit.added.push_back(corner_positions(index.triangle(id)));
  }
}

void LocalEditNote::close(const PlanModel& model, LocalTinState* state, const TriangleIndex* index) {
  if (!state) return;
  edit.tin_after = model.revision(ModelList::tin_triangles);
  edit.contours_after = model.revision(ModelList::elevation_contours);
  if (index && index->current(model)) {
    edit.index_generation = index->generation();
    edit.index_built_at = index->built_at();
  }
  state->journal.add(std::move(edit));
}

namespace {

// The contours generated afresh over the TIN, when the undo data no longer
// fits a list changed outside the history.
void regenerate_contours(PlanModel& model, LocalTinState* state, LocalEditNote* note) {
  // A whole new list: nothing the canvas kept of the old one can be patched.
  if (note) note->edit.contours_described = false;
  if (state) ++state->regenerations;
  model.elevation_contours = regenerate_elevation_contours(model);
  model.touch(ModelList::elevation_contours);
  write_log(state, QStringLiteral("\n>>> UNDO: contours changed outside the history since the edit; regenerated over "
                                  "the TIN (%1 levels, %2 polylines) <<<\n\n")
                       .arg(model.elevation_contours.size())
                       .arg(count_polylines(model.elevation_contours)));
}

}  // namespace

namespace {

// Puts the contours back as `snapshot` records when they are still as it
// left them; false, changing nothing, otherwise.
bool try_restore(PlanModel& model, LocalTinState* state, const ContourSnapshot& snapshot, LocalEditNote* note,
                 std::uint64_t left, ContourSnapshot* inverse) {
  if (inverse) *inverse = ContourSnapshot{};
  if (!snapshot.taken) return true;
  if (note && model.revision(ModelList::elevation_contours) == left)
    describe_contour_restore(note->edit, snapshot, model.elevation_contours);
  const bool boxes_current = state && state->boxes.current(model);
  if (snapshot.restore(model.elevation_contours, boxes_current ? &state->boxes : nullptr, inverse)) {
    model.touch(ModelList::elevation_contours);
    if (boxes_current) state->boxes.note_current(model);
    return true;
  }
  if (note) note->edit.contours_described = false;
  return false;
}

}  // namespace

// Puts back what the command's patches changed, keeping the contour boxes
// current when they were. When something outside the history rewrote the
// contours since the patch, its undo data no longer fits the list: the
// contours are then generated afresh over the TIN as it now stands, which is
// a whole surface's contours rather than a mix of two states.
void restore_contours(PlanModel& model, LocalTinState* state, const ContourSnapshot& snapshot, LocalEditNote* note,
                      std::uint64_t left) {
  if (!try_restore(model, state, snapshot, note, left, nullptr)) regenerate_contours(model, state, note);
}

void build_index_ahead(const PlanModel& model, LocalTinState& state) {
  if (state.defer_list_edits) return;
  if (model.tin_triangles.size() < kIndexAheadTriangles) {
    state.index.cancel_ahead();
    return;
  }
  state.index.build_ahead(model);
}

TriangleCoords coords_of(const TinTriangle& t) {
  TriangleCoords c;
  for (int k = 0; k < 3; ++k) c[k] = {t.v[k]->east, t.v[k]->north, t.v[k]->height};
  return c;
}

namespace {

// The triangles of no area (`flat_for_patch`) that the edit left as they
// were, near the triangles it took out. The patch cuts what lies on the
// edges of the changed triangles, and such a triangle's level piece lies
// along an edge: it goes to the patch on both sides, so that its piece is
// cut and drawn again rather than lost.
std::vector<TriangleCoords> unchanged_flat_neighbours(const TriangleIndex& index,
                                                      const std::vector<TriangleCoords>& old_tris,
                                                      const std::vector<TriangleCoords>& new_tris) {
  constexpr std::size_t kMostCellEntries = std::size_t{1} << 20;
  constexpr double kReach = 1e-6;
  std::map<TriangleCoords, std::size_t> new_flat;  // the changed ones are not added again
  for (const TriangleCoords& t : new_tris) {
    if (flat_for_patch(t)) ++new_flat[t];
  }
  std::vector<TriangleCoords> out;
  std::unordered_set<TriangleIndex::Id> seen;
  std::vector<TriangleIndex::Id> ids;
  for (const TriangleCoords& t : old_tris) {
    const double e0 = std::min({t[0][0], t[1][0], t[2][0]}), e1 = std::max({t[0][0], t[1][0], t[2][0]});
    const double n0 = std::min({t[0][1], t[1][1], t[2][1]}), n1 = std::max({t[0][1], t[1][1], t[2][1]});
    if (!index.in_box(e0 - kReach, n0 - kReach, e1 + kReach, n1 + kReach, kMostCellEntries, ids)) continue;
    for (TriangleIndex::Id id : ids) {
      if (!seen.insert(id).second) continue;
      const TinTriangle& tri = index.triangle(id);
      if (!tri.v[0] || !tri.v[1] || !tri.v[2]) continue;
      const TriangleCoords c = coords_of(tri);
      if (!flat_for_patch(c)) continue;
      const auto it = new_flat.find(c);
      if (it != new_flat.end() && it->second > 0) {
        --it->second;
        continue;
      }
      out.push_back(c);
    }
  }
  return out;
}

}  // namespace

void patch_contours_for_edit(PlanModel& model, LocalTinState& state, const std::vector<TriangleCoords>& old_tris,
                             const std::vector<TriangleCoords>& new_tris, ContourSnapshot& snapshot, QString& log,
                             FlatNeighbours neighbours) {
  ContourPatchSupport support;
  support.boxes = &state.boxes;
  support.interval = model.contour_height_value();
  support.index_step = index_step_from_text(model.thick_contour_step, support.interval);
  // The patch reads only the triangles it is given (and the flat ones
  // beside them, which the index finds while it is current); the index is
  // brought up to date here all the same, so that the next edit or pick
  // finds it current.
  if (!new_tris.empty() && !state.defer_list_edits) state.index.sync(model);
  std::vector<TriangleCoords> flat;
  if (neighbours.given) {
    flat = *neighbours.given;
  } else if (!state.defer_list_edits && state.index.current(model) && !model.elevation_contours.empty()) {
    flat = unchanged_flat_neighbours(state.index, old_tris, new_tris);
  }
  if (neighbours.found) *neighbours.found = flat;
  std::vector<TriangleCoords> old_with, new_with;
  if (!flat.empty()) {
    old_with = old_tris;
    new_with = new_tris;
    old_with.insert(old_with.end(), flat.begin(), flat.end());
    new_with.insert(new_with.end(), flat.begin(), flat.end());
    log += QStringLiteral("  %1 unchanged flat triangles beside the edit patched with it\n").arg(flat.size());
  }
  try {
    patch_contours_locally(model, flat.empty() ? old_tris : old_with, flat.empty() ? new_tris : new_with, support,
                           snapshot, log);
  } catch (const std::exception& e) {
    log += QStringLiteral("  contour patch failed: %1\n").arg(failure_text(e));
  } catch (...) {
    log += QStringLiteral("  contour patch failed\n");
  }
}

// ---------------------------------------------------------------------------

LocalTINInsertCommand::LocalTINInsertCommand(PlanModel& model_, LocalTinStatePtr state_,
                                             std::vector<std::size_t> removed_indices_,
                                             std::vector<TinTriangle> removed_triangles_,
                                             std::vector<TinTriangle> new_triangles_)
    : Command(kLocalInsertName),
      model(model_),
      state(std::move(state_)),
      removed_indices(std::move(removed_indices_)),
      removed_triangles(std::move(removed_triangles_)),
      new_triangles(std::move(new_triangles_)) {}

namespace {

const char* const kTinChangedOutside =
    "Триангуляция изменилась вне истории правок: локальная правка TIN не отменяется и не повторяется.";

// Whether the interiors of two triangles meet (a zero-area triangle, or one
// with a corner that is no finite position, has none): exactly when no side
// of either has the other wholly on its outer side.
bool interiors_meet(const std::array<Vec2, 3>& a, const std::array<Vec2, 3>& b) {
  const int turn_a = orientation_sign(a[0], a[1], a[2]), turn_b = orientation_sign(b[0], b[1], b[2]);
  if (turn_a == 0 || turn_b == 0) return false;
  auto separated = [](const std::array<Vec2, 3>& t, int turn, const std::array<Vec2, 3>& o) {
    for (int k = 0; k < 3; ++k) {
      bool outside = true;
      for (const Vec2& v : o) outside = outside && orientation_sign(t[k], t[(k + 1) % 3], v) * turn <= 0;
      if (outside) return true;
    }
    return false;
  };
  return !separated(a, turn_a, b) && !separated(b, turn_b, a);
}

}  // namespace

// Whether the ids are living triangles of the index holding this edit's new
// triangles, in order.
bool LocalTINInsertCommand::made_here(const std::vector<TriangleIndex::Id>& ids) const {
  if (ids.size() != new_triangles.size()) return false;
  for (std::size_t k = 0; k < ids.size(); ++k) {
    if (!state->index.alive(ids[k]) || !same_triangle(state->index.triangle(ids[k]), new_triangles[k])) return false;
  }
  return true;
}

void LocalTINInsertCommand::check_places(std::vector<std::size_t>& positions, bool indexed, bool deferred) {
  bool holds = positions.size() == removed_triangles.size();
  for (std::size_t k = 0; holds && k < positions.size(); ++k) {
    const TinTriangle& t = deferred && indexed ? state->index.triangle(state->index.id_at(positions[k]))
                                               : model.tin_triangles[positions[k]];
    holds = t.v == removed_triangles[k].v;
  }
  if (holds) return;
  // The list changed outside the history since (a merge appended or
  // repaired triangles): the triangles are found where they are now, each
  // entry once. Without all of them the edit would replace others.
  const std::vector<TinTriangle>& list = model.tin_triangles;
  if (deferred) throw StepRefused(kTinChangedOutside);
  Places at = places_of(list, removed_triangles);
  std::unordered_map<std::array<Point*, 3>, std::size_t, TripleHash> used;
  std::vector<std::pair<std::size_t, std::size_t>> places;
  for (std::size_t k = 0; k < removed_triangles.size(); ++k) {
    const std::vector<std::size_t>& found = at[removed_triangles[k].v];
    std::size_t& n = used[removed_triangles[k].v];
    if (n == found.size()) throw StepRefused(kTinChangedOutside);
    places.emplace_back(found[n++], k);
  }
  std::sort(places.begin(), places.end());
  positions.clear();
  for (const auto& [place, k] : places) positions.push_back(place);
  moved_places_ = std::move(places);
}

// Only after a change of the whole TIN (the index was built anew since the
// run): the made triangles must all be there, and the ground of the
// triangles that come back must be free of every other triangle.
void LocalTINInsertCommand::check_undo_fits(const std::vector<std::size_t>& new_positions) const {
  if (new_positions.size() != new_triangles.size()) throw StepRefused(kTinChangedOutside);
  std::vector<std::array<Vec2, 3>> back;
  back.reserve(removed_triangles.size());
  double x0 = std::numeric_limits<double>::infinity(), y0 = x0, x1 = -x0, y1 = -x0;
  for (const TinTriangle& t : removed_triangles) {
    back.push_back(corner_positions(t));
    for (const Vec2& p : back.back()) {
      x0 = std::min(x0, p.x), y0 = std::min(y0, p.y), x1 = std::max(x1, p.x), y1 = std::max(y1, p.y);
    }
  }
  const std::vector<TinTriangle>& list = model.tin_triangles;
  std::size_t next = 0;  // new_positions ascend
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (next < new_positions.size() && new_positions[next] == i) {
      ++next;
      continue;
    }
    const std::array<Vec2, 3> c = corner_positions(list[i]);
    const double cx0 = std::min({c[0].x, c[1].x, c[2].x}), cx1 = std::max({c[0].x, c[1].x, c[2].x});
    const double cy0 = std::min({c[0].y, c[1].y, c[2].y}), cy1 = std::max({c[0].y, c[1].y, c[2].y});
    if (!(cx1 > x0 && cx0 < x1 && cy1 > y0 && cy0 < y1)) continue;
    for (const auto& r : back) {
      if (interiors_meet(c, r)) throw StepRefused(kTinChangedOutside);
    }
  }
}

void LocalTINInsertCommand::execute() {
  auto& list = model.tin_triangles;
  const std::vector<TriangleCoords> old_data = coords_list(removed_triangles);

  const bool indexed = state && state->index.current(model);
  // Deferred, the list is written from the index later: only the index moves.
  const bool deferred = indexed && state->defer_list_edits;
  const std::size_t length = deferred ? state->index.size() : list.size();
  std::vector<std::size_t> positions;
  positions.reserve(removed_indices.size());
  for (std::size_t p : removed_indices) {
    if (p < length) positions.push_back(p);
  }
  // A Redo replaces the triangles the first run replaced, or nothing.
  moved_places_.clear();
  check_places(positions, indexed, deferred);
  removed_ids_.clear();
  added_ids_.clear();
  LocalEditNote note(model);
  if (indexed) {
    for (std::size_t p : positions) removed_ids_.push_back(state->index.id_at(p));
    note.removing(state->index, removed_ids_);
    state->index.remove(removed_ids_);
    generation_ = state->index.generation();
  }
  if (!deferred) {
    remove_positions(list, positions);
    list.insert(list.end(), new_triangles.begin(), new_triangles.end());
  }
  model.touch(ModelList::tin_triangles);
  if (indexed) {
    added_ids_ = state->index.append(new_triangles);
    note.adding(state->index, added_ids_);
    state->index.note_current(model);
  }
  const std::vector<TriangleCoords> new_data = coords_list(new_triangles);

  QString log;
  log += QStringLiteral("\n>>> OPERATION: INSERT TRIANGLES <<<\n");
  log += QStringLiteral("  removed_count=%1, new_count=%2\n").arg(removed_triangles.size()).arg(new_triangles.size());
  log += QStringLiteral("  contours BEFORE: %1 polylines total\n").arg(count_polylines(model.elevation_contours));
  log_triangles(log, "old", old_data);
  log_triangles(log, "new", new_data);
  if (state && state->suppress_contour_patch) {
    if (state->deferred_old) state->deferred_old->insert(state->deferred_old->end(), old_data.begin(), old_data.end());
    if (state->deferred_new) state->deferred_new->insert(state->deferred_new->end(), new_data.begin(), new_data.end());
    // The line's patch runs once for all its insertions (see LineContourUndo).
    snapshot_ = ContourSnapshot{};
    line_ = state->line_undo;
    if (line_) place_in_line_ = line_->insertions++;
  } else if (state && !(line_ && line_redo(note))) {
    // Each run records what its own patch changes: a redo patches again
    // from the contours the undo put back, which gives the first run's
    // records (a structural line's insertions, patched as one, cannot: see
    // line_redo).
    line_.reset();
    snapshot_ = ContourSnapshot{};
    patch_contours_for_edit(model, *state, old_data, new_data, snapshot_, log);
    describe_contour_patch(note.edit, snapshot_, model.elevation_contours);
  }
  contours_left_ = model.revision(ModelList::elevation_contours);
  note.close(model, state.get(), indexed && !deferred ? &state->index : nullptr);
  log += QStringLiteral("  contours AFTER: %1 polylines total\n").arg(count_polylines(model.elevation_contours));
  log += QStringLiteral(">>> END INSERT TRIANGLES <<<\n\n");
  write_log(state.get(), log);
  model.project_dirty = true;
  model.request_refresh();
}

// A Redo of one insertion of a structural line: a later insertion puts
// back the record its Undo left; the first one puts back the line's patch
// and then walks down the way its Undo walked up. False when the contours
// are not as the Undo left them.
bool LocalTINInsertCommand::line_redo(LocalEditNote& note) {
  LineContourUndo& line = *line_;
  if (place_in_line_ > 0) {
    if (place_in_line_ >= line.forward.size()) return false;
    ContourSnapshot& forward = line.forward[place_in_line_];
    if (!forward.taken || !try_restore(model, state.get(), forward, &note, contours_left_, nullptr)) return false;
    forward = ContourSnapshot{};
    return true;
  }
  if (!line.line_redo.taken || !try_restore(model, state.get(), line.line_redo, nullptr, 0, &line.line_patch))
    return false;
  line.line_redo = ContourSnapshot{};
  // Down from the contours the line's patch left: each later insertion's
  // own patch back, from the very contours its first Undo started from,
  // gives what that Undo gave, and the record its Redo puts back.
  QString log;
  for (std::size_t k = line.back_patches.size(); k-- > 1;) {
    line.forward[k] = ContourSnapshot{};
    // The TIN is not the one that Undo patched in: the flat triangles
    // beside are those it found then.
    const LineContourUndo::BackPatch& back = line.back_patches[k];
    FlatNeighbours neighbours;
    neighbours.given = &back.flat;
    patch_contours_for_edit(model, *state, back.old_tris, back.new_tris, line.forward[k], log, neighbours);
  }
  write_log(state.get(), log);
  return true;
}

void LocalTINInsertCommand::line_undo(LocalEditNote& note) {
  LineContourUndo& line = *line_;
  if (line.forward.size() < line.insertions) line.forward.resize(line.insertions);
  if (line.back_patches.size() < line.insertions) line.back_patches.resize(line.insertions);
  if (place_in_line_ > 0) {
    // The triangles this insertion made give way to those it took out; what
    // that patch changed is what the Redo puts back.
    ContourSnapshot& forward = line.forward[place_in_line_];
    LineContourUndo::BackPatch& back = line.back_patches[place_in_line_];
    back = {coords_list(new_triangles), coords_list(removed_triangles), {}};
    QString log;
    log += QStringLiteral("\n>>> UNDO: INSERT TRIANGLES of a structural line, contours patched back <<<\n");
    forward = ContourSnapshot{};
    FlatNeighbours neighbours;
    neighbours.found = &back.flat;
    patch_contours_for_edit(model, *state, back.old_tris, back.new_tris, forward, log, neighbours);
    describe_contour_patch(note.edit, forward, model.elevation_contours);
    write_log(state.get(), log);
    return;
  }
  // Back before the line: up the later insertions' records to the contours
  // the line's patch left, then that patch back. A list changed outside the
  // history since is generated afresh once instead.
  line.line_redo = ContourSnapshot{};
  bool fits = true;
  for (std::size_t k = 1; fits && k < line.insertions; ++k)
    fits = try_restore(model, state.get(), line.forward[k], nullptr, 0, nullptr);
  if (!fits || !try_restore(model, state.get(), line.line_patch, nullptr, 0, &line.line_redo))
    regenerate_contours(model, state.get(), nullptr);
}

void LocalTINInsertCommand::undo() {
  auto& list = model.tin_triangles;
  // The triangles this run made are taken out, never an equal one elsewhere
  // (a refill may repeat a triangle that stays beside the hole): by the
  // ids the run gave them, else, in the list alone, at its end where the run
  // appended them. Only a list changed outside the history is searched.
  const bool indexed = state && state->index.current(model) && state->index.generation() == generation_ &&
                       removed_ids_.size() == removed_triangles.size() && made_here(added_ids_);
  std::vector<std::size_t> positions;
  std::vector<TriangleIndex::Id> ids;
  if (indexed) {
    ids = added_ids_;
    for (TriangleIndex::Id id : ids) positions.push_back(state->index.position(id));
  } else if (at_end(list, new_triangles)) {
    for (std::size_t k = list.size() - new_triangles.size(); k < list.size(); ++k) positions.push_back(k);
  } else {
    Places wanted = places_of(list, new_triangles);
    std::unordered_map<std::array<Point*, 3>, std::size_t, TripleHash> used;
    for (auto it = new_triangles.rbegin(); it != new_triangles.rend(); ++it) {
      const auto& found = wanted[it->v];
      std::size_t& n = used[it->v];
      if (n < found.size()) positions.push_back(found[n++]);
    }
  }
  std::sort(positions.begin(), positions.end());
  // The index was built anew since the run: the whole TIN changed, perhaps
  // outside the history (a merge's overlap repair).
  if (!indexed) check_undo_fits(positions);
  LocalEditNote note(model);
  if (indexed) {
    note.removing(state->index, ids);
    state->index.remove(ids);
  }
  remove_positions(list, positions);
  if (moved_places_.empty()) {
    insert_positions(list, removed_indices, removed_triangles);
  } else {
    // Back where the last run found them.
    std::vector<std::size_t> at;
    std::vector<TinTriangle> back;
    for (const auto& [place, k] : moved_places_) {
      at.push_back(place);
      back.push_back(removed_triangles[k]);
    }
    insert_positions(list, at, back);
  }
  model.touch(ModelList::tin_triangles);
  if (indexed) {
    state->index.revive(removed_ids_);
    note.adding(state->index, removed_ids_);
    state->index.note_current(model);
  }
  if (line_ && state) {
    line_undo(note);
  } else {
    restore_contours(model, state.get(), snapshot_, &note, contours_left_);
  }
  contours_left_ = model.revision(ModelList::elevation_contours);
  note.close(model, state.get(), indexed ? &state->index : nullptr);
  model.project_dirty = true;
  model.request_refresh();
}

// ---------------------------------------------------------------------------

LocalTINContourPatchCommand::LocalTINContourPatchCommand(PlanModel& model_, LocalTinStatePtr state_,
                                                         std::vector<TriangleCoords> old_tri_data_,
                                                         std::vector<TriangleCoords> new_tri_data_)
    : Command(kLocalPatchName),
      model(model_),
      state(std::move(state_)),
      old_tri_data(std::move(old_tri_data_)),
      new_tri_data(std::move(new_tri_data_)) {}

void LocalTINContourPatchCommand::execute() {
  QString log;
  log += QStringLiteral("\n>>> OPERATION: CONTOUR PATCH (standalone) <<<\n");
  log += QStringLiteral("  old_tri_count=%1, new_tri_count=%2\n").arg(old_tri_data.size()).arg(new_tri_data.size());
  log += QStringLiteral("  contours BEFORE: %1 polylines total\n").arg(count_polylines(model.elevation_contours));
  LocalEditNote note(model);
  if (point && point->height != new_height) {
    point->height = new_height;
    model.touch(ModelList::points);
  }
  // Each run records what its own patch changes: a redo patches again from
  // the contours the undo put back, which gives the first run's records.
  snapshot_ = ContourSnapshot{};
  if (state) patch_contours_for_edit(model, *state, old_tri_data, new_tri_data, snapshot_, log);
  describe_contour_patch(note.edit, snapshot_, model.elevation_contours);
  contours_left_ = model.revision(ModelList::elevation_contours);
  note.close(model, state.get(), nullptr);
  log += QStringLiteral("  contours AFTER: %1 polylines total\n").arg(count_polylines(model.elevation_contours));
  log += QStringLiteral(">>> END CONTOUR PATCH <<<\n\n");
  write_log(state.get(), log);
  model.project_dirty = true;
  model.request_refresh();
}

void LocalTINContourPatchCommand::undo() {
  LocalEditNote note(model);
  // The old height first: contours changed outside the history since are
  // generated afresh, over the surface this undo leaves.
  if (point && point->height != old_height) {
    point->height = old_height;
    model.touch(ModelList::points);
  }
  restore_contours(model, state.get(), snapshot_, &note, contours_left_);
  note.close(model, state.get(), nullptr);
  model.project_dirty = true;
  model.request_refresh();
}

bool LocalTINContourPatchCommand::remakes_change_of(const Command& beneath) const {
  return point && follows == &beneath;
}

// ---------------------------------------------------------------------------

namespace {

Vec2 position_of(const Point& p) {
  return {p.east, p.north};
}

// A split of the triangles round a new point: the ring of their outline,
// fanned from the point.
struct Split {
  std::vector<TriangleIndex::Id> removed;
  std::vector<Point*> ring;
};

// Whether the fan from `p` over the ring covers the ring's ground once:
// decided exactly, every fan triangle turns one way or has no area. Then
// the point lies in the ring's kernel, and the new triangles overlap
// neither each other nor anything beside the ring. A point a hair beside
// an edge, near its end, would otherwise turn one of them over.
bool fan_fits(const Point& p, const std::vector<Point*>& ring) {
  int turn = 0;
  for (std::size_t i = 0; i < ring.size(); ++i) {
    const int s = orientation_sign(position_of(p), position_of(*ring[i]), position_of(*ring[(i + 1) % ring.size()]));
    if (s == 0) continue;
    if (turn == 0) turn = s;
    if (s != turn) return false;
  }
  return true;
}

// The first other triangle in list order holding both ends of an edge of
// triangle `t` (corner e0 to corner e1; o the third corner): the split of
// the two, or nothing.
std::optional<Split> edge_split(TriangleIndex& index, TriangleIndex::Id t, Point* e0, Point* e1, Point* o) {
  for (TriangleIndex::Id id : index.triangles_of(e0)) {
    if (id == t) continue;
    const TinTriangle& n = index.triangle(id);
    if (std::find(n.v.begin(), n.v.end(), e1) == n.v.end()) continue;
    for (Point* q : n.v) {
      if (q != e0 && q != e1) return Split{{t, id}, {e0, o, e1, q}};
    }
  }
  return std::nullopt;
}

// How to split round a point in triangle `found`: the edge pair when the
// point lies on (within 1e-6 of the weights) an edge that has a triangle
// on its other side, else the triangle alone; where that fan would not
// cover its ground once, the first of the triangle alone and its three
// edge pairs that does. Nothing when none does.
std::optional<Split> split_for(TriangleIndex& index, TriangleIndex::Id found, const Point& point) {
  const TinTriangle t = index.triangle(found);
  const Point& a = *t.v[0];
  const Point& b = *t.v[1];
  const Point& c = *t.v[2];
  const double px = point.east, py = point.north;
  const double d = (b.north - c.north) * (a.east - c.east) + (c.east - b.east) * (a.north - c.north);
  const double u = ((b.north - c.north) * (px - c.east) + (c.east - b.east) * (py - c.north)) / d;
  const double v = ((c.north - a.north) * (px - c.east) + (a.east - c.east) * (py - c.north)) / d;
  const double w = 1.0 - u - v;
  // The edges by corners (e0, e1, third).
  constexpr std::array<std::array<int, 3>, 3> edges{{{0, 1, 2}, {0, 2, 1}, {1, 2, 0}}};
  int on = -1;
  if (std::abs(w) < 1e-6) {
    on = 0;
  } else if (std::abs(v) < 1e-6) {
    on = 1;
  } else if (std::abs(u) < 1e-6) {
    on = 2;
  }
  // The pair across edge k, where its fan fits.
  auto fitting_pair = [&](int k) {
    std::optional<Split> pair = edge_split(index, found, t.v[edges[k][0]], t.v[edges[k][1]], t.v[edges[k][2]]);
    if (pair && !fan_fits(point, pair->ring)) pair.reset();
    return pair;
  };
  std::optional<Split> split = on >= 0 ? fitting_pair(on) : std::nullopt;
  const Split alone{{found}, {t.v[0], t.v[1], t.v[2]}};
  if (!split && fan_fits(point, alone.ring)) split = alone;
  for (int k = 0; k < 3 && !split; ++k)
    if (k != on) split = fitting_pair(k);
  return split;
}

}  // namespace

bool local_tin_insert_point(PlanModel& model, const LocalTinStatePtr& state, Point* point, const CommandRunner& run) {
  if (model.tin_triangles.empty() || !point || !state) return false;
  TriangleIndex& index = state->index;
  index.sync(model);
  TriangleIndex::Id found = 0;
  if (!index.locate(point->east, point->north, found)) return false;
  std::optional<Split> split = split_for(index, found, *point);
  if (!split) {
    write_log(state.get(), QStringLiteral("[INSERT][REFUSED] %1 (%2, %3): no split of the triangles round it covers "
                                          "their ground once; the point stays out of the TIN\n")
                               .arg(point->name, fixed(point->east, 3), fixed(point->north, 3)));
    return false;
  }
  std::vector<TinTriangle> added;
  for (std::size_t i = 0; i < split->ring.size(); ++i)
    added.emplace_back(point, split->ring[i], split->ring[(i + 1) % split->ring.size()]);
  std::sort(split->removed.begin(), split->removed.end());
  std::vector<std::size_t> positions;
  std::vector<TinTriangle> removed_triangles;
  for (TriangleIndex::Id id : split->removed) {
    positions.push_back(index.position(id));
    removed_triangles.push_back(index.triangle(id));
  }
  run(std::make_unique<LocalTINInsertCommand>(model, state, std::move(positions), std::move(removed_triangles),
                                              std::move(added)));
  return true;
}

std::vector<Point*> order_ring_vertices(const std::vector<std::pair<Point*, Point*>>& edges) {
  std::vector<Point*> order;
  std::unordered_map<Point*, std::vector<Point*>> adjacency;
  for (const auto& [u, v] : edges) {
    for (Point* p : {u, v}) {
      if (!adjacency.count(p)) {
        adjacency.emplace(p, std::vector<Point*>{});
        order.push_back(p);
      }
    }
    adjacency[u].push_back(v);
    adjacency[v].push_back(u);
  }
  if (order.empty()) return {};
  Point* start = edges.front().first;
  for (Point* p : order) {
    if (adjacency[p].size() == 1) {
      start = p;
      break;
    }
  }
  std::vector<Point*> ring;
  std::unordered_set<Point*> visited;
  Point* current = start;
  while (current) {
    ring.push_back(current);
    visited.insert(current);
    Point* next = nullptr;
    for (Point* n : adjacency[current]) {
      if (!visited.count(n)) {
        next = n;
        break;
      }
    }
    current = next;
  }
  return ring;
}

std::vector<TinTriangle> ear_clip_triangulate_ring(const std::vector<Point*>& ring) {
  std::vector<TinTriangle> out;
  if (ring.size() < 3) return out;
  if (ring.size() == 3) return {{ring[0], ring[1], ring[2]}};
  double shoelace = 0.0;
  for (std::size_t i = 0; i < ring.size(); ++i) {
    const Point& p = *ring[i];
    const Point& q = *ring[(i + 1) % ring.size()];
    shoelace += p.east * q.north - q.east * p.north;
  }
  const bool ccw = shoelace > 0.0;
  auto strictly_outside = [](const Point& x, const Point& a, const Point& b, const Point& c) {
    const double s1 = twice_area(a, b, x), s2 = twice_area(b, c, x), s3 = twice_area(c, a, x);
    const bool neg = s1 < 0 || s2 < 0 || s3 < 0;
    const bool pos = s1 > 0 || s2 > 0 || s3 > 0;
    return neg && pos;
  };
  // The vertices left, linked in ring order. The ear cut is always the
  // first ear in ring order, as a scan from the first vertex left would find
  // it after every cut; instead of scanning again, each vertex keeps how
  // many others are not strictly outside its triangle (a cut only takes one
  // away, or changes the triangles of the cut vertex's two neighbours).
  const std::size_t n = ring.size();
  std::vector<std::size_t> prev(n), next(n), blockers(n, 0);
  std::vector<std::uint8_t> convex(n, 0);
  for (std::size_t i = 0; i < n; ++i) {
    prev[i] = (i + n - 1) % n;
    next[i] = (i + 1) % n;
  }
  std::size_t first = 0, left = n;
  std::set<std::size_t> ears;
  auto blocks = [&](std::size_t m, std::size_t v) {
    return !strictly_outside(*ring[m], *ring[prev[v]], *ring[v], *ring[next[v]]);
  };
  auto assess = [&](std::size_t v) {
    const Point& p = *ring[prev[v]];
    const Point& i = *ring[v];
    const Point& nx = *ring[next[v]];
    const double cr = (i.east - p.east) * (nx.north - p.north) - (i.north - p.north) * (nx.east - p.east);
    convex[v] = ccw ? cr > 0 : cr < 0;
    blockers[v] = 0;
    for (std::size_t m = next[next[v]]; m != prev[v]; m = next[m]) blockers[v] += blocks(m, v);
    if (convex[v] && blockers[v] == 0) {
      ears.insert(v);
    } else {
      ears.erase(v);
    }
  };
  for (std::size_t v = 0; v < n; ++v) assess(v);
  while (left > 3) {
    if (ears.empty()) {
      for (std::size_t v = next[first]; next[v] != first; v = next[v])
        out.push_back({ring[first], ring[v], ring[next[v]]});
      return out;
    }
    const std::size_t v = *ears.begin();
    const std::size_t a = prev[v], b = next[v];
    out.push_back({ring[a], ring[v], ring[b]});
    ears.erase(v);
    next[a] = b;
    prev[b] = a;
    if (v == first) first = b;
    --left;
    for (std::size_t w = next[b]; w != a; w = next[w]) {
      if (blocks(v, w) && --blockers[w] == 0 && convex[w]) ears.insert(w);
    }
    assess(a);
    assess(b);
  }
  out.push_back({ring[first], ring[next[first]], ring[next[next[first]]]});
  return out;
}

namespace {

// Every triangle holding one of `points`, in list order, with its position;
// false when there is none.
bool triangles_holding(const PlanModel& model, TriangleIndex& index, const std::unordered_set<const Point*>& points,
                       std::vector<TinTriangle>& triangles, std::vector<std::size_t>& positions) {
  index.sync(model);
  std::vector<TriangleIndex::Id> ids;
  for (const Point* p : points) {
    const auto of = index.triangles_of(p);
    ids.insert(ids.end(), of.begin(), of.end());
  }
  std::sort(ids.begin(), ids.end());
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  for (TriangleIndex::Id id : ids) {
    triangles.push_back(index.triangle(id));
    positions.push_back(index.position(id));
  }
  return !ids.empty();
}

// The ear-clipped refill of the outline of the removed triangles (their
// edges used once, between points that stay); nothing when it does not close.
std::vector<TinTriangle> ear_clip_refill(const std::vector<TinTriangle>& removed,
                                         const std::unordered_set<const Point*>& gone) {
  std::vector<std::pair<Point*, Point*>> all_edges;
  std::unordered_map<Point*, std::unordered_map<Point*, int>> counts;
  auto count_edge = [&](Point* p, Point* q) {
    if (gone.count(p) || gone.count(q)) return;
    Point* lo = std::less<Point*>()(p, q) ? p : q;
    Point* hi = lo == p ? q : p;
    if (counts[lo][hi]++ == 0) all_edges.emplace_back(p, q);
  };
  for (const TinTriangle& t : removed) {
    count_edge(t.v[0], t.v[1]);
    count_edge(t.v[1], t.v[2]);
    count_edge(t.v[0], t.v[2]);
  }
  std::vector<std::pair<Point*, Point*>> outline;
  for (const auto& e : all_edges) {
    Point* lo = std::less<Point*>()(e.first, e.second) ? e.first : e.second;
    Point* hi = lo == e.first ? e.second : e.first;
    if (counts[lo][hi] == 1) outline.push_back(e);
  }
  if (outline.empty()) return {};
  const std::vector<Point*> ring = order_ring_vertices(outline);
  if (ring.size() < 3) return {};
  return ear_clip_triangulate_ring(ring);
}

// Simplices tested per task: fewer cost more to hand out than they save.
constexpr std::size_t kSimplexRun = 32;

// Removed triangles from which the hole's GEOS work runs on threads.
constexpr std::size_t kBesideTriangles = 256;

struct Refill {
  QString tag;
  std::vector<TinTriangle> triangles;
  double gap = 1.0;
};

}  // namespace

bool local_tin_remove_deleted_points(PlanModel& model, const LocalTinStatePtr& state,
                                     const std::vector<Point*>& deleted, const CommandRunner& run, QString& log) {
  if (model.tin_triangles.empty() || !state) return false;
  const std::unordered_set<const Point*> gone(deleted.begin(), deleted.end());
  std::vector<TinTriangle> removed;
  std::vector<std::size_t> positions;
  if (!triangles_holding(model, state->index, gone, removed, positions)) return false;
  // Triangles of no area (a point put on another one) leave no hole: they
  // go without a refill. A refill over their corners would lay triangles
  // over those that stay there.
  const bool no_area = std::all_of(removed.begin(), removed.end(), [](const TinTriangle& t) {
    const std::array<Vec2, 3> c = corner_positions(t);
    return finite_triangle(t) && orientation_sign(c[0], c[1], c[2]) == 0;
  });
  if (no_area) {
    log += QStringLiteral("  [TIN-REBUILD-COVERAGE] %1 triangles of no area removed, nothing to refill\n")
               .arg(removed.size());
    run(std::make_unique<LocalTINInsertCommand>(model, state, std::move(positions), std::move(removed),
                                                std::vector<TinTriangle>{}));
    return true;
  }
  std::vector<Point*> zone_points;
  {
    std::unordered_set<Point*> seen;
    for (const TinTriangle& t : removed) {
      for (Point* p : t.v) {
        if (!gone.count(p) && seen.insert(p).second) zone_points.push_back(p);
      }
    }
  }
  GeosScope g;
  using Geom = GeosScope::Geom;
  // A small hole is worked out in order: threads would cost more than they save.
  const bool beside = removed.size() >= kBesideTriangles;
  Geom raw{nullptr, {g.h()}};
  Geom test{nullptr, {g.h()}};
  std::vector<IndexTriangle> simplices;
  std::vector<TinTriangle> earclip;
  {
    // The hole's outline is worked out beside the refills.
    GeosJob hole(
        [&](const GeosScope& h) {
          try {
            std::vector<Geom> polys;
            for (const TinTriangle& t : removed) {
              const TriangleCoords c = coords_of(t);
              if (!h.triangle_valid(c)) continue;
              try {
                polys.push_back(h.triangle(c));
              } catch (const std::exception&) {
                // A triangle GEOS cannot make stays out of the outline, as an invalid one.
              }
            }
            if (!polys.empty()) raw.reset(h.unite(std::move(polys)).release());
            if (raw && !h.empty(raw)) test.reset(h.buffer(raw, 0.05).release());
          } catch (const std::exception&) {
            raw.reset();
            test.reset();
          }
        },
        beside);
    if (zone_points.size() >= 3) {
      try {
        std::vector<Vec2> coords;
        for (const Point* p : zone_points) coords.push_back({p->east, p->north});
        simplices = qhull_delaunay(coords, QStringLiteral("QJ"));
      } catch (const std::exception&) {
        simplices.clear();
      }
      earclip = ear_clip_refill(removed, gone);
    }
    hole.wait();
  }
  GeosScope::Prepared test_prep{nullptr, {g.h()}};
  if (test) test_prep = g.prepare(test);
  const double raw_area = raw && !g.empty(raw) ? g.area(raw) : 0.0;

  std::vector<Refill> candidates;
  if (zone_points.size() >= 3) {
    // How each simplex lies against the hole, worked out once for both
    // shares: inside (or not measurable) it stays, degenerate it goes,
    // otherwise its outside part is measured.
    struct Verdict {
      bool drop = false;
      bool measured = false;
      double outside = 0.0, area = 0.0;
    };
    std::vector<Verdict> verdicts(simplices.size());
    std::vector<TinTriangle> tris;
    tris.reserve(simplices.size());
    for (const IndexTriangle& s : simplices) {
      tris.push_back({zone_points[static_cast<std::size_t>(s[0])], zone_points[static_cast<std::size_t>(s[1])],
                      zone_points[static_cast<std::size_t>(s[2])]});
    }
    if (test) {
      // In runs of simplices side by side, each worker with a copy of the
      // test zone of its own.
      const std::size_t runs = (tris.size() + kSimplexRun - 1) / kSimplexRun;
      GeosWorkers workers(beside ? runs : 1);
      std::vector<Geom> copies;
      for (std::size_t w = 1; w < workers.size(); ++w) copies.push_back(g.clone(test));
      std::vector<GeosScope::Prepared> prepared;
      for (std::size_t w = 1; w < workers.size(); ++w) prepared.push_back(workers.scope(w).prepare(copies[w - 1]));
      workers.run(runs, [&](std::size_t w, std::size_t run_k) {
        const GeosScope& h = workers.scope(w);
        const Geom& zone = w == 0 ? test : copies[w - 1];
        const GeosScope::Prepared& zone_prep = w == 0 ? test_prep : prepared[w - 1];
        const std::size_t last = std::min(tris.size(), (run_k + 1) * kSimplexRun);
        for (std::size_t k = run_k * kSimplexRun; k < last; ++k) {
          Verdict& v = verdicts[k];
          try {
            const TriangleCoords c = coords_of(tris[k]);
            if (!h.triangle_valid(c)) {
              v.drop = true;
              continue;
            }
            Geom p = h.triangle(c);
            if (!h.prepared_contains_geom(zone_prep, p)) {
              Geom outside = h.difference(p, zone);
              if (!h.empty(outside)) {
                v.outside = h.area(outside);
                v.area = h.area(p);
                v.measured = true;
              }
            }
          } catch (const std::exception&) {
            v = Verdict{};
          }
        }
      });
    }
    for (const auto& [tag, share] :
         {std::pair{QStringLiteral("delaunay_005"), 0.05}, std::pair{QStringLiteral("delaunay_025"), 0.25}}) {
      std::vector<TinTriangle> kept;
      for (std::size_t k = 0; k < tris.size(); ++k) {
        const Verdict& v = verdicts[k];
        if (!v.drop && !(v.measured && v.outside > share * v.area)) kept.push_back(tris[k]);
      }
      if (!kept.empty()) candidates.push_back({tag, std::move(kept)});
    }
    if (!earclip.empty()) candidates.push_back({QStringLiteral("earclip"), std::move(earclip)});
  }
  // Gap ratios; a refill whose triangles cover more than their union inside
  // the hole overlaps itself or the surviving TIN and is set aside.
  // The candidates are measured side by side, each worker against a copy
  // of the hole of its own.
  struct GapCheck {
    double gap = 1.0;
    bool overlapping = false;
    double summed = 0.0, covered = 0.0;
  };
  std::vector<GapCheck> checks(candidates.size());
  {
    GeosWorkers workers(beside ? candidates.size() : 1);
    std::vector<Geom> holes;
    if (raw) {
      for (std::size_t w = 1; w < workers.size(); ++w) holes.push_back(g.clone(raw));
    }
    workers.run(candidates.size(), [&](std::size_t w, std::size_t k) {
      const GeosScope& h = workers.scope(w);
      const Geom& hole = w == 0 || !raw ? raw : holes[w - 1];
      GapCheck& c = checks[k];
      try {
        std::vector<Geom> polys;
        for (const TinTriangle& t : candidates[k].triangles) {
          const TriangleCoords tc = coords_of(t);
          if (!h.triangle_valid(tc)) continue;
          try {
            Geom p = h.triangle(tc);
            c.summed += h.area(p);
            polys.push_back(std::move(p));
          } catch (const std::exception&) {
            // A triangle GEOS cannot make counts as missing: the gap check only gets stricter.
          }
        }
        if (polys.empty()) {
          c.gap = 1.0;
        } else {
          Geom u = h.unite(std::move(polys));
          if (h.empty(u)) {
            c.gap = 1.0;
          } else if (!hole || h.empty(hole)) {
            c.gap = 0.0;
          } else {
            Geom diff = h.difference(hole, u);
            const double gap_area = h.empty(diff) ? 0.0 : h.area(diff);
            c.gap = gap_area / std::max(raw_area, 1e-9);
            c.covered = raw_area - gap_area;
            // GEOS's rounding of these areas stays far below a billionth
            // of the hole; a refill triangle laid over a thin one beside
            // the hole (a few square millimetres over hundreds of square
            // metres) does not.
            c.overlapping = c.summed - c.covered > 1e-9 * raw_area;
          }
        }
      } catch (const std::exception&) {
        c.gap = 1.0;
      }
    });
  }
  std::vector<Refill> competing;
  for (std::size_t k = 0; k < candidates.size(); ++k) {
    Refill& c = candidates[k];
    c.gap = checks[k].gap;
    if (checks[k].overlapping) {
      log += QStringLiteral("    cand %1: set aside, triangles cover %2 m² of %3 m² inside the hole\n")
                 .arg(c.tag, fixed(checks[k].summed, 3), fixed(checks[k].covered, 3));
    } else {
      competing.push_back(std::move(c));
    }
  }
  if (competing.empty()) {
    log += candidates.empty()
               ? QStringLiteral("  [TIN-REBUILD-GUARD] new triangles EMPTY -> skip local remove/insert to avoid hole\n")
               : QStringLiteral("  [TIN-REBUILD-GUARD] every refill overlaps -> reject local rebuild\n");
    return false;
  }
  std::stable_sort(competing.begin(), competing.end(), [](const Refill& a, const Refill& b) {
    if (a.gap != b.gap) return a.gap < b.gap;
    return a.triangles.size() > b.triangles.size();
  });
  log += QStringLiteral("  [TIN-REBUILD-COVERAGE] choose=%1, gap=%2%\n")
             .arg(competing[0].tag, fixed(competing[0].gap * 100.0, 2));
  for (const Refill& c : competing) {
    log += QStringLiteral("    cand %1: tris=%2, gap=%3%\n")
               .arg(c.tag)
               .arg(c.triangles.size())
               .arg(fixed(c.gap * 100.0, 2));
  }
  const double threshold = contour_patch_profile().max_local_gap_ratio;
  if (competing[0].gap > threshold) {
    log += QStringLiteral("  [TIN-REBUILD-GUARD] excessive local gap %1% > %2% -> reject local rebuild\n")
               .arg(fixed(competing[0].gap * 100.0, 2), fixed(threshold * 100.0, 2));
    return false;
  }
  run(std::make_unique<LocalTINInsertCommand>(model, state, std::move(positions), std::move(removed),
                                              std::move(competing[0].triangles)));
  return true;
}

bool local_tin_drop_triangles_of(PlanModel& model, const LocalTinStatePtr& state, const std::vector<Point*>& gone,
                                 const CommandRunner& run) {
  if (model.tin_triangles.empty() || !state || gone.empty()) return false;
  std::vector<TinTriangle> removed;
  std::vector<std::size_t> positions;
  if (!triangles_holding(model, state->index, std::unordered_set<const Point*>(gone.begin(), gone.end()), removed,
                         positions))
    return false;
  run(std::make_unique<LocalTINInsertCommand>(model, state, std::move(positions), std::move(removed),
                                              std::vector<TinTriangle>{}));
  return true;
}

}  // namespace karvel
