/*
 * Turns two picked edges into a stored relief symbol. make_relief_symbol flattens the edge points
 * to plane positions and hands them to the kind's cliff, rock or slope builder. It then packs the
 * marks with the caller's point vectors. CreateReliefCommand appends that symbol to the kind's
 * list in the model, and for a cliff also a bookkeeping record in structural_lines. Each change is
 * followed by touch, project_dirty and request_refresh.
 */
#include "symbols/relief_commands.h"

#include <algorithm>

#include "surface/structural_lines.h"
#include "symbols/relief_strokes.h"

namespace karvel {

namespace {

// Null entries are dropped, so an edge holding a null can fall below the two points
// make_relief_symbol asks for.
std::vector<Vec2> plain_edge(const std::vector<Point*>& edge) {
  std::vector<Vec2> out;
  out.reserve(edge.size());
  for (const Point* p : edge)
    if (p) out.push_back({p->east, p->north});
  return out;
}

StructuralLine cliff_record(const ReliefSymbol& symbol) {
  StructuralLine record;
  record.type = QStringLiteral("cliff");
  record.upper = symbol.upper;
  record.lower = symbol.lower;
  return record;
}

}  // namespace

const char* relief_row_id(ReliefKind kind) {
  switch (kind) {
    case ReliefKind::cliff:
      return "symbols.cliff";
    case ReliefKind::rock:
      return "symbols.rock";
    case ReliefKind::slope:
      return "symbols.slope_unfortified";
    case ReliefKind::slope_fortified:
      return "symbols.slope_fortified";
  }
  // Reached only for a value outside the four enumerators; such a value gets the cliff row.
  return "symbols.cliff";
}

std::optional<ReliefSymbol> make_relief_symbol(ReliefKind kind, const std::vector<Point*>& upper,
                                               const std::vector<Point*>& lower, double k) {
  const std::vector<Vec2> up = plain_edge(upper);
  const std::vector<Vec2> low = plain_edge(lower);
  if (up.size() < 2 || low.size() < 2) return std::nullopt;
  std::optional<ReliefMarks> marks;
  switch (kind) {
    case ReliefKind::cliff:
      marks = cliff_marks(up, low, k);
      break;
    case ReliefKind::rock:
      marks = rock_marks(up, low, k);
      break;
    case ReliefKind::slope:
    case ReliefKind::slope_fortified:
      marks = slope_marks(up, low, k, kind == ReliefKind::slope_fortified);
      break;
  }
  if (!marks) return std::nullopt;
  // The symbol stores the caller's pointer vectors, nulls included, not the flattened positions.
  ReliefSymbol symbol{upper, lower, std::move(marks->strokes), {}};
  // Only the fortified slope keeps dots; any circle list from the other builders is dropped.
  if (kind == ReliefKind::slope_fortified) symbol.circles = std::move(marks->circles);
  return symbol;
}

CreateReliefCommand::CreateReliefCommand(PlanModel& model, ReliefKind kind, ReliefSymbol symbol)
    : Command(RowName{relief_row_id(kind), 0}), model_(model), kind_(kind), symbol_(std::move(symbol)) {}

void CreateReliefCommand::execute() {
  std::vector<ReliefSymbol>& list = model_.relief(kind_);
  // Taken before the push, so it is the new entry's place; a redo takes it afresh from the list's
  // end at that time.
  index_ = list.size();
  // A copy goes in, so symbol_ stays whole for a later redo.
  list.push_back(symbol_);
  model_.touch(ModelList::relief_symbols);
  if (kind_ == ReliefKind::cliff) {
    model_.structural_lines.push_back(cliff_record(symbol_));
    model_.touch(ModelList::structural_lines);
  }
  model_.project_dirty = true;
  model_.request_refresh();
}

void CreateReliefCommand::undo() {
  std::vector<ReliefSymbol>& list = model_.relief(kind_);
  // Skipped when other changes have shortened the list below the saved place.
  if (index_ < list.size()) {
    list.erase(list.begin() + static_cast<std::ptrdiff_t>(index_));
    model_.touch(ModelList::relief_symbols);
  }
  if (kind_ == ReliefKind::cliff) {
    // Equal records cannot be told apart (no reader looks at them), so the
    // last one, most likely this command's own, goes.
    std::vector<StructuralLine>& lines = model_.structural_lines;
    const StructuralLine record = cliff_record(symbol_);
    const auto it = std::find_if(lines.rbegin(), lines.rend(),
                                 [&](const StructuralLine& line) { return same_structural_line(line, record); });
    if (it != lines.rend()) {
      // std::next(it).base() is the forward iterator of the element the reverse iterator points
      // at.
      lines.erase(std::next(it).base());
      model_.touch(ModelList::structural_lines);
    }
  }
  model_.project_dirty = true;
  model_.request_refresh();
}

}  // namespace karvel
