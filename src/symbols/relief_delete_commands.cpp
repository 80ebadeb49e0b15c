/*
 * Deletes one relief symbol as an undoable command. The base class does the work for every kind:
 * execute checks the index and moves the symbol out of the kind's list, and undo inserts it back.
 * The kind subclasses only fix the kind and the history row. The cliff subclass also takes out and
 * restores one structural-line record, and make_relief_delete_command picks the subclass.
 * changed() is the shared notice after each edit.
 */
#include "symbols/relief_delete_commands.h"

#include <algorithm>

#include "core/errors.h"

namespace karvel {

namespace {

// Touches the relief list, and the structural lines only when asked, then marks the project dirty
// and asks for a refresh.
void changed(PlanModel& model, bool structural_lines) {
  model.touch(ModelList::relief_symbols);
  if (structural_lines) model.touch(ModelList::structural_lines);
  model.project_dirty = true;
  model.request_refresh();
}

}  // namespace

ReliefDeleteCommand::ReliefDeleteCommand(PlanModel& model, ReliefKind kind, std::size_t index, RowName row)
    : Command(row), model_(model), kind_(kind), index_(index) {}

void ReliefDeleteCommand::execute() {
  std::vector<ReliefSymbol>& list = model_.relief(kind_);
  // The check comes before any change, so a throw leaves the list as it was.
  if (index_ >= list.size())
    throw ValueError(
        QStringLiteral("no %1 entry at index %2").arg(QString::fromUtf8(relief_list_name(kind_))).arg(index_));
  removed_ = std::move(list[index_]);
  list.erase(list.begin() + static_cast<std::ptrdiff_t>(index_));
  changed(model_, false);
}

void ReliefDeleteCommand::undo() {
  // Nothing was removed when execute never ran or threw, so there is nothing to put back.
  if (!removed_) return;
  std::vector<ReliefSymbol>& list = model_.relief(kind_);
  // Clamped so a list shortened since the delete gets the symbol at its end: index 5 in a
  // three-entry list inserts at 3.
  const std::size_t at = std::min(index_, list.size());
  list.insert(list.begin() + static_cast<std::ptrdiff_t>(at), *removed_);
  changed(model_, false);
}

SlopeDeleteCommand::SlopeDeleteCommand(PlanModel& model, std::size_t index)
    : ReliefDeleteCommand(model, ReliefKind::slope, index, RowName{"symbols.slope_unfortified", 1}) {}

// The row's history holds both spellings; the deletion is named with "ё".
SlopeFortifiedDeleteCommand::SlopeFortifiedDeleteCommand(PlanModel& model, std::size_t index)
    : ReliefDeleteCommand(model, ReliefKind::slope_fortified, index, RowName{"symbols.slope_fortified", 2}) {}

RockDeleteCommand::RockDeleteCommand(PlanModel& model, std::size_t index)
    : ReliefDeleteCommand(model, ReliefKind::rock, index, RowName{"symbols.rock", 1}) {}

CliffDeleteCommand::CliffDeleteCommand(PlanModel& model, std::size_t index)
    : ReliefDeleteCommand(model, ReliefKind::cliff, index, RowName{"symbols.cliff", 1}) {}

void CliffDeleteCommand::execute() {
  // The base runs first, so a bad index throws before any structural line is touched.
  ReliefDeleteCommand::execute();
  // Only the record this run removed goes back on undo.
  removed_line_.reset();
  std::vector<StructuralLine>& lines = model_.structural_lines;
  const auto it = std::find_if(lines.begin(), lines.end(),
                               [](const StructuralLine& l) { return l.type == QLatin1String("cliff"); });
  if (it == lines.end()) return;
  removed_line_ = std::move(*it);
  lines.erase(it);
  changed(model_, true);
}

void CliffDeleteCommand::undo() {
  ReliefDeleteCommand::undo();
  if (!removed_line_) return;
  model_.structural_lines.push_back(*removed_line_);
  changed(model_, true);
}

std::unique_ptr<ReliefDeleteCommand> make_relief_delete_command(PlanModel& model, ReliefKind kind, std::size_t index) {
  switch (kind) {
    case ReliefKind::cliff:
      return std::make_unique<CliffDeleteCommand>(model, index);
    case ReliefKind::rock:
      return std::make_unique<RockDeleteCommand>(model, index);
    case ReliefKind::slope:
      return std::make_unique<SlopeDeleteCommand>(model, index);
    case ReliefKind::slope_fortified:
      break;
  }
  // Reached for the fortified slope and also for any value outside the other three cases.
  return std::make_unique<SlopeFortifiedDeleteCommand>(model, index);
}

}  // namespace karvel
