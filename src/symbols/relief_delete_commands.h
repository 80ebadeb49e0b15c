#pragma once
// The commands that delete one relief symbol. Each removes the record at its
// index and keeps it; undo puts that very record back at the same index, so
// the drawing order returns. An index outside the list fails `execute` and
// changes nothing, so the history records no empty step. Changes are
// announced with touch(ModelList::relief_symbols).
#include <memory>
#include <optional>

#include "core/area_kinds.h"
#include "core/command.h"
#include "core/plan_model.h"

namespace karvel {

class ReliefDeleteCommand : public Command {
 public:
  void execute() override;
  void undo() override;

  ReliefKind kind() const { return kind_; }
  std::size_t index() const { return index_; }

 protected:
  ReliefDeleteCommand(PlanModel& model, ReliefKind kind, std::size_t index, RowName row);

  PlanModel& model_;

 private:
  ReliefKind kind_;
  std::size_t index_;
  std::optional<ReliefSymbol> removed_;
};

class SlopeDeleteCommand : public ReliefDeleteCommand {
 public:
  SlopeDeleteCommand(PlanModel& model, std::size_t index);
};

class SlopeFortifiedDeleteCommand : public ReliefDeleteCommand {
 public:
  SlopeFortifiedDeleteCommand(PlanModel& model, std::size_t index);
};

class RockDeleteCommand : public ReliefDeleteCommand {
 public:
  RockDeleteCommand(PlanModel& model, std::size_t index);
};

// Also removes the first structural-line record of type "cliff" (every cliff
// keeps one); undo appends it at the end. No reader tells these records
// apart, so which one goes does not matter.
class CliffDeleteCommand : public ReliefDeleteCommand {
 public:
  CliffDeleteCommand(PlanModel& model, std::size_t index);
  void execute() override;
  void undo() override;

 private:
  std::optional<StructuralLine> removed_line_;
};

// The kind's delete command.
std::unique_ptr<ReliefDeleteCommand> make_relief_delete_command(PlanModel& model, ReliefKind kind, std::size_t index);

}  // namespace karvel
