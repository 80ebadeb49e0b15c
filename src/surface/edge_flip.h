#pragma once
// The edge flip: two TIN triangles that share an edge are replaced by the
// two triangles of the quadrilateral's other diagonal. The new diagonal
// becomes a locked edge, so that later builds keep it, and the contours of
// the two triangles are patched locally.
#include <QString>
#include <optional>
#include <utility>

#include "contouring/contour_patch.h"
#include "core/command.h"
#include "core/plan_model.h"
#include "surface/edge_pick.h"
#include "surface/local_tin.h"

namespace karvel {

using EdgeEnds = std::pair<Point*, Point*>;

class EdgeFlipCommand : public Command {
 public:
  // Replaces the triangles at i1 and i2 (which must still be `expected_t1`
  // and `expected_t2`) by new_t1 and new_t2. `state` may be null: the
  // contour patch then indexes the TIN for itself.
  EdgeFlipCommand(PlanModel& model, LocalTinStatePtr state, std::size_t i1, std::size_t i2, TinTriangle expected_t1,
                  TinTriangle expected_t2, TinTriangle new_t1, TinTriangle new_t2,
                  std::optional<EdgeEnds> old_edge = std::nullopt, std::optional<EdgeEnds> new_edge = std::nullopt);
  // Throw PlanError, changing nothing, when the two places no longer hold
  // the expected (for undo: the new) triangles.
  void execute() override;
  void undo() override;
  // What the last execute or undo did to the TIN, for a pick snapshot to
  // follow without a full build; none before the first run.
  const std::optional<TinFlip>& last_change() const { return last_change_; }

  const std::size_t i1, i2;
  const TinTriangle old_t1, old_t2;
  const TinTriangle new_t1, new_t2;
  const std::optional<EdgeEnds> old_edge, new_edge;

 private:
  void put(const TinTriangle& at_i1, const TinTriangle& at_i2, LocalEditNote& note);

  PlanModel& model_;
  LocalTinStatePtr state_;
  ContourSnapshot snapshot_;
  std::uint64_t contours_left_ = 0;  // the contours' revision the last run left
  // Whether each pair was locked before the first run; undo restores exactly that.
  std::optional<bool> old_pair_was_locked_, new_pair_was_locked_;
  std::optional<TinFlip> last_change_;
};

}  // namespace karvel
