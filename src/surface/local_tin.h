#pragma once
// Local TIN edits: a created point becomes a vertex by splitting the triangle
// (or the two triangles of an edge) it lies in; deleted points leave a hole
// that is refilled from its surviving vertices. Each edit is one undoable
// `LocalTINInsertCommand` that also patches the contours of the changed
// triangles. A height edit of a vertex patches the contours around it
// (`LocalTINContourPatchCommand`).
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "contouring/contour_patch.h"
#include "core/command.h"
#include "core/plan_model.h"
#include "surface/local_edit_journal.h"
#include "surface/tin_heights.h"
#include "surface/triangle_index.h"

namespace karvel {

inline const QString kLocalInsertName = QStringLiteral("Локальная вставка точки в TIN");
inline const QString kLocalPatchName = QStringLiteral("Обновить горизонтали (локально)");

// What the insertions of one structural line share for their Undo and
// Redo. The line's contours are patched once for all its insertions, so no
// record holds the contours between two of them. The Undo of a later
// insertion patches its own triangles back out (`back_patches`, by the
// insertion's place in the line); what that patch changed is the record its
// Redo puts back (`forward`). Undoing the line's first insertion puts those
// records back in order, up to the contours the line's patch left, and then
// takes the line's patch back, keeping the record that takes this last
// restore back (`line_redo`). Its Redo puts that back and patches the later
// insertions back out again, which, from the very same contours, gives what
// their Undos gave. So every Undo and Redo gives back exactly the contours
// of that place in the history, bit for bit.
struct LineContourUndo {
  ContourSnapshot line_patch;  // takes the line's patch back
  ContourSnapshot line_redo;   // puts it back, after the first insertion's Undo
  std::vector<ContourSnapshot> forward;
  struct BackPatch {
    std::vector<TriangleCoords> old_tris, new_tris;
    std::vector<TriangleCoords> flat;  // the unchanged flat triangles beside, patched with them
  };
  std::vector<BackPatch> back_patches;
  std::size_t insertions = 0;
};

// What local editing keeps for one model between edits: the triangle index,
// the contour boxes and, while a structural line is inserted point by point,
// the batch state (the patches are deferred and run once for the line).
struct LocalTinState {
  TriangleIndex index;
  ContourBoxes boxes;
  bool suppress_contour_patch = false;
  // While set, the insertions edit only the index; whoever set it writes the
  // list from the index once at the end (a line of many points then moves
  // the long list once, not once per point).
  bool defer_list_edits = false;
  std::optional<std::vector<TriangleCoords>> deferred_old;
  std::optional<std::vector<TriangleCoords>> deferred_new;
  // While a structural line's insertions run: what they share for their undo.
  std::shared_ptr<LineContourUndo> line_undo;
  // While set, the commands' log blocks gather here instead of going to the
  // file one by one.
  QString* batch_log = nullptr;
  // What the last edits, undos and redos changed, for the canvas to follow.
  LocalEditJournal journal;
  // How often an Undo found the contours changed outside the history and
  // generated them afresh over the TIN.
  std::size_t regenerations = 0;
};
using LocalTinStatePtr = std::shared_ptr<LocalTinState>;

// The state's triangle index for height lookups; none while a structural
// line's insertions edit the index alone (the list is behind it then).
inline TriangleIndexSource height_index_source(LocalTinStatePtr state) {
  return [state = std::move(state)]() -> const TriangleIndex* {
    return state && !state->defer_list_edits ? &state->index : nullptr;
  };
}

// A TIN of this many triangles that changed as a whole has its index built
// ahead on a worker; a smaller one is built by its first local edit in a
// few milliseconds.
constexpr std::size_t kIndexAheadTriangles = std::size_t{1} << 13;

// After a change of the whole TIN, starts building its index on a worker
// (`TriangleIndex::build_ahead`) unless a structural line's insertions hold
// the list behind the index. The model's points must outlive that build:
// stop it (`state.index.cancel_ahead()`) before they go.
void build_index_ahead(const PlanModel& model, LocalTinState& state);

// One run's journal entry: made before the run changes anything (the
// revisions before), told which triangles the index edit takes out (before
// it does) and puts in (after), and added to the journal at the end.
class LocalEditNote {
 public:
  explicit LocalEditNote(const PlanModel& model);
  void removing(const TriangleIndex& index, const std::vector<TriangleIndex::Id>& ids);
  void adding(const TriangleIndex& index, const std::vector<TriangleIndex::Id>& ids);
  // The TIN part can be followed only when the index followed the change
  // (`index`, else null) and the ids above are all it did.
  void close(const PlanModel& model, LocalTinState* state, const TriangleIndex* index);
  LocalEdit edit;
};

// Runs a command through the history (`execute_command`); whether it ran.
using CommandRunner = std::function<bool(CommandPtr)>;

TriangleCoords coords_of(const TinTriangle& t);

// The unchanged triangles of no area beside an edit, which its patch cuts
// and draws again: found in the index unless `given`, and kept in `found`.
struct FlatNeighbours {
  const std::vector<TriangleCoords>* given = nullptr;
  std::vector<TriangleCoords>* found = nullptr;
};

// The contour patch of a local edit on the model, its log lines appended to
// `log`; a failure is written to the log and goes no further.
void patch_contours_for_edit(PlanModel& model, LocalTinState& state, const std::vector<TriangleCoords>& old_tris,
                             const std::vector<TriangleCoords>& new_tris, ContourSnapshot& snapshot, QString& log,
                             FlatNeighbours neighbours = {});

// Appends "  {kind}_tri[k]: (e,n,h)-(e,n,h)-(e,n,h)" lines (two decimals) for
// the first six triangles and a count of the rest.
void log_triangles(QString& log, const char* kind, const std::vector<TriangleCoords>& list);

// Puts back what patches recorded in `snapshot` changed, keeping the contour
// boxes current when they were. When the contours are no longer as the
// patches left them (changed outside the history), they are generated
// afresh over the TIN instead, and the patch log says so. With `note`, the
// change is described in it when the contours are still at `left`, the
// revision the patches left.
void restore_contours(PlanModel& model, LocalTinState* state, const ContourSnapshot& snapshot,
                      LocalEditNote* note = nullptr, std::uint64_t left = 0);

// Replaces the triangles at `removed_indices` (ascending) by `new_triangles`
// appended at the end; undo restores the list entry for entry.
class LocalTINInsertCommand : public Command {
 public:
  LocalTINInsertCommand(PlanModel& model, LocalTinStatePtr state, std::vector<std::size_t> removed_indices,
                        std::vector<TinTriangle> removed_triangles, std::vector<TinTriangle> new_triangles);
  void execute() override;
  void undo() override;

  PlanModel& model;
  LocalTinStatePtr state;
  const std::vector<std::size_t> removed_indices;
  const std::vector<TinTriangle> removed_triangles;
  const std::vector<TinTriangle> new_triangles;

 private:
  // The places of the triangles the edit replaces: `positions` while they
  // hold them, else where the list holds them now. Throws, changing
  // nothing, when the list no longer holds them all (or, for Undo, what the
  // edit made) or the triangles Undo would put back overlap others: the TIN
  // was changed outside the history since.
  void check_places(std::vector<std::size_t>& positions, bool indexed, bool deferred);
  void check_undo_fits(const std::vector<std::size_t>& new_positions) const;
  bool made_here(const std::vector<TriangleIndex::Id>& ids) const;
  void line_undo(LocalEditNote& note);
  bool line_redo(LocalEditNote& note);

  ContourSnapshot snapshot_;
  std::vector<TriangleIndex::Id> removed_ids_;
  std::vector<TriangleIndex::Id> added_ids_;  // the ids the last run gave the new triangles
  // Where the last run found the triangles it replaced (place, position in
  // `removed_triangles`; ascending), when not at `removed_indices`.
  std::vector<std::pair<std::size_t, std::size_t>> moved_places_;
  std::uint64_t generation_ = 0;
  std::uint64_t contours_left_ = 0;  // the contours' revision the last run left
  // One insertion of a structural line, whose contours the line's single
  // patch changed: what the line's insertions share, and this one's place
  // among them (0: the first).
  std::shared_ptr<LineContourUndo> line_;
  std::size_t place_in_line_ = 0;
};

// Re-derives the contours of the triangles around a point whose height changed.
class LocalTINContourPatchCommand : public Command {
 public:
  LocalTINContourPatchCommand(PlanModel& model, LocalTinStatePtr state, std::vector<TriangleCoords> old_tri_data,
                              std::vector<TriangleCoords> new_tri_data);
  void execute() override;
  void undo() override;
  // True for the height edit this patch follows when the point is set: once
  // this entry's undo gave the old height back, the edit's Redo leaves the
  // height to this entry's Redo.
  bool remakes_change_of(const Command& beneath) const override;

  PlanModel& model;
  LocalTinStatePtr state;
  const std::vector<TriangleCoords> old_tri_data;
  const std::vector<TriangleCoords> new_tri_data;
  // The edited point and its two heights, when set: the undo gives the point
  // its old height back with the old contours, and a redo the new one with
  // the new contours, so that the surface and its contours agree between
  // this entry and the height edit beneath it both ways.
  Point* point = nullptr;
  double old_height = 0.0, new_height = 0.0;

 private:
  ContourSnapshot snapshot_;
  std::uint64_t contours_left_ = 0;
};

// Splits the first triangle (in list order) that contains the point, or the
// two triangles of the edge it lies on, through one LocalTINInsertCommand
// handed to `run`. False when there is no TIN or no triangle contains it.
bool local_tin_insert_point(PlanModel& model, const LocalTinStatePtr& state, Point* point, const CommandRunner& run);

// Removes every triangle holding a deleted point and refills the hole (the
// best of two Delaunay refills and an ear clipping of the outline) through
// one LocalTINInsertCommand; triangles that all have no area leave no hole
// and go without a refill. False when nothing was handed to `run`: no TIN,
// no triangle holding a deleted point, no refill, or the best refill leaves
// more than 2% of the hole uncovered. Refills whose triangles overlap each
// other or stick out of the hole (over surviving triangles) are set aside.
// Log lines go to `log`.
bool local_tin_remove_deleted_points(PlanModel& model, const LocalTinStatePtr& state,
                                     const std::vector<Point*>& deleted, const CommandRunner& run, QString& log);

// Removes every triangle holding one of `gone` without refilling (one
// LocalTINInsertCommand without new triangles; the contours are cut only).
// False when no triangle holds one.
bool local_tin_drop_triangles_of(PlanModel& model, const LocalTinStatePtr& state, const std::vector<Point*>& gone,
                                 const CommandRunner& run);

// The outline vertices in walking order, from the end of an open chain when
// there is one; empty for no edges.
std::vector<Point*> order_ring_vertices(const std::vector<std::pair<Point*, Point*>>& edges);

// Ear clipping of a ring (east, north); a ring without an ear is fanned from
// its first remaining vertex.
std::vector<TinTriangle> ear_clip_triangulate_ring(const std::vector<Point*>& ring);

}  // namespace karvel
