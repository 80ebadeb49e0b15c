/*
 * Implements undoable adding and deleting of area symbols on a PlanModel. Each execute or undo
 * edits the list returned by areas(kind), then calls changed. That marks the area symbol list
 * touched, sets the project dirty and asks for a refresh. An undo that finds nothing to restore
 * changes nothing and skips that notice.
 */
#include "symbols/area_commands.h"

#include "core/errors.h"

namespace karvel {

namespace {

void changed(PlanModel& model) {
  model.touch(ModelList::area_symbols);
  model.project_dirty = true;
  model.request_refresh();
}

}  // namespace

AddAreaCommand::AddAreaCommand(PlanModel& model, AreaKind kind, RowName row, std::vector<Point*> outline,
                               std::vector<TalusCircle> circles)
    : Command(row), model_(model), kind_(kind), outline_(std::move(outline)), circles_(std::move(circles)) {}

void AddAreaCommand::execute() {
  model_.areas(kind_).push_back(AreaSymbol{outline_, circles_});
  changed(model_);
}

void AddAreaCommand::undo() {
  std::vector<AreaSymbol>& list = model_.areas(kind_);
  // The search compares whole pointer vectors from the back; std::next(it).base() is the forward
  // iterator at the same element that it points to.
  for (auto it = list.rbegin(); it != list.rend(); ++it) {
    if (it->contour == outline_) {
      list.erase(std::next(it).base());
      changed(model_);
      return;
    }
  }
}

DeleteAreaCommand::DeleteAreaCommand(PlanModel& model, AreaKind kind, std::size_t index)
    : Command(RowName{"symbols.delete"}), model_(model), kind_(kind), index_(index) {}

void DeleteAreaCommand::execute() {
  std::vector<AreaSymbol>& list = model_.areas(kind_);
  if (index_ >= list.size())
    throw ValueError(
        QStringLiteral("no %1 area at index %2").arg(QString::fromUtf8(area_list_name(kind_))).arg(index_));
  // The record is moved out before the erase so undo can put back this record, circles included; a
  // second execute overwrites removed_ with whatever now sits at index_.
  removed_ = std::move(list[index_]);
  list.erase(list.begin() + static_cast<std::ptrdiff_t>(index_));
  changed(model_);
}

void DeleteAreaCommand::undo() {
  if (!removed_) return;
  std::vector<AreaSymbol>& list = model_.areas(kind_);
  // Clamped in case the list shrank since execute: index 5 with 3 records left inserts at 3, the
  // end.
  const std::size_t at = std::min(index_, list.size());
  list.insert(list.begin() + static_cast<std::ptrdiff_t>(at), *removed_);
  changed(model_);
}

}  // namespace karvel
