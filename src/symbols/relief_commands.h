#pragma once
// Making a relief symbol from its two picked edges, and the command that
// stores it. The hachures (and a fortified slope's dots) are computed here,
// once; nothing recomputes them later.
#include <optional>
#include <vector>

#include "core/area_kinds.h"
#include "core/command.h"
#include "core/plan_model.h"

namespace karvel {

// The command row of a relief kind ("symbols.cliff", ...): its menu entry,
// the names Repeat and Undo show, and its commands' history names (create
// first, delete second).
const char* relief_row_id(ReliefKind kind);

// The symbol {upper, lower, strokes[, circles]} over copies of the two edges
// at scale factor `k`, or none when the kind makes no symbol of them: an
// edge of fewer than two points, a rock whose upper edge is shorter than
// the spacing, a cliff or rock whose lower edge has no length.
std::optional<ReliefSymbol> make_relief_symbol(ReliefKind kind, const std::vector<Point*>& upper,
                                               const std::vector<Point*>& lower, double k);

// Appends the symbol to its kind's list. A cliff also appends its
// bookkeeping record to `structural_lines`: {type "cliff", upper, lower},
// with no base and no generated points, so every structural-line reader
// sees an empty line. Undo removes the entry at the index it was appended
// at (while that lies inside the list) and one record equal to the cliff's;
// redo appends again at the end the list has then.
class CreateReliefCommand : public Command {
 public:
  CreateReliefCommand(PlanModel& model, ReliefKind kind, ReliefSymbol symbol);
  void execute() override;
  void undo() override;

  ReliefKind kind() const { return kind_; }
  const ReliefSymbol& symbol() const { return symbol_; }

 private:
  PlanModel& model_;
  ReliefKind kind_;
  ReliefSymbol symbol_;
  std::size_t index_ = 0;
};

}  // namespace karvel
