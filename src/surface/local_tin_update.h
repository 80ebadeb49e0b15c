#pragma once
// The automatic local TIN update: after every command the history has run,
// point creations, deletions and height edits and structural-line creations
// and deletions are answered by local TIN edits and contour patches, each
// an undo entry of its own marked as following the command.
#include <functional>

#include "core/command.h"
#include "core/plan_model.h"
#include "surface/local_tin.h"

namespace karvel {

// What the update needs from the window.
struct LocalTinServices {
  CommandRunner execute;                // the history's execute_command
  std::function<bool()> canvas_exists;  // the plan is shown (no update while the window is built)
  std::function<void()> full_build;     // Surface > Build TIN, questions and messages included
  std::function<Command*()> top_entry;  // the top of the undo stack, or null
};

class LocalTinUpdater {
 public:
  LocalTinUpdater(PlanModel& model, LocalTinServices services);

  // Called by the history after a command ran and was pushed. Never throws.
  void after_command(Command& command);

  const LocalTinStatePtr& state() const { return state_; }

 private:
  bool preconditions_hold() const;
  CommandRunner follow_up_runner(const Command& cause) const;
  void remove_points(const Command& cause, const std::vector<Point*>& deleted, bool rebuild_on_reject);
  void patch_height_edit(const Command& cause, Point* point, double old_height);
  void insert_structural_line(const Command& cause, const std::vector<Point*>& generated);
  // Ends the line's deferred list edits: the list as the index has it.
  void write_deferred_list();
  // Triangles still holding a point that is no longer in `points`.
  void drop_leftovers(const Command& cause, const std::vector<Point*>& removed);

  PlanModel& model_;
  LocalTinServices services_;
  LocalTinStatePtr state_;
};

}  // namespace karvel
