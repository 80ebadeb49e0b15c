#pragma once
// The commands that add an area symbol and delete one. Both change the
// kind's list in place and announce it with touch(ModelList::area_symbols).
#include <optional>
#include <vector>

#include "core/area_kinds.h"
#include "core/command.h"
#include "core/plan_model.h"

namespace karvel {

// Appends {outline, circles} to the kind's list. Undo removes the last record
// whose outline holds the same point objects in the same order (so of two
// areas over one outline the later goes first); redo appends an equal record
// again. `row` is the kind's command row, which names the command.
class AddAreaCommand : public Command {
 public:
  AddAreaCommand(PlanModel& model, AreaKind kind, RowName row, std::vector<Point*> outline,
                 std::vector<TalusCircle> circles = {});
  void execute() override;
  void undo() override;

  AreaKind kind() const { return kind_; }
  const std::vector<Point*>& outline() const { return outline_; }

 private:
  PlanModel& model_;
  AreaKind kind_;
  std::vector<Point*> outline_;
  std::vector<TalusCircle> circles_;
};

// Removes the record at `index` of the kind's list and keeps it; undo puts
// that very record back at the same place, so a talus area returns with its
// own circles. An index outside the list fails `execute` and changes nothing.
class DeleteAreaCommand : public Command {
 public:
  DeleteAreaCommand(PlanModel& model, AreaKind kind, std::size_t index);
  void execute() override;
  void undo() override;

  AreaKind kind() const { return kind_; }
  std::size_t index() const { return index_; }

 private:
  PlanModel& model_;
  AreaKind kind_;
  std::size_t index_;
  std::optional<AreaSymbol> removed_;
};

}  // namespace karvel
