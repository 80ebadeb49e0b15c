/*
 * Implements the undoable point commands and the helpers that take back a point creation from the
 * history. Creation appends the point and removes it again if the refresh throws. A height edit
 * writes the new or the saved height. Deletion filters the point list through a hashed address set
 * and records each removed point's former index, so undo can merge them back in one pass. Every
 * execute and undo touches the point list and requests a refresh after the change.
 */
#include "cad_tools/point_commands.h"

#include <QSet>
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "core/errors.h"

namespace karvel {

namespace {

// Throws on a null point, so execute and undo never dereference one.
Point* checked(Point* point) {
  if (!point) throw ValueError(QStringLiteral("no point given"));
  return point;
}

// Point addresses, open addressing at most half full: a deletion asks it
// once per point of the survey, so the lookup has to be cheap.
class PointerSet {
 public:
  explicit PointerSet(std::size_t count) {
    // Smallest power of two of at least 16 and at least twice the count, so the table is at most
    // half full; e.g. 20 points give 16, 32, then 64 slots. The mask in `slot_of` relies on the
    // power of two.
    std::size_t size = 16;
    while (size < 2 * count) size *= 2;
    slots_.assign(size, nullptr);
  }
  // A repeated address probes to its own slot and overwrites it, so duplicates take one slot.
  void insert(const Point* p) { slots_[slot_of(p)] = p; }
  // Null is never reported as a member; the probe stops at the matching slot or an empty one.
  bool contains(const Point* p) const { return p && slots_[slot_of(p)] == p; }

 private:
  std::size_t slot_of(const Point* p) const {
    // Multiplying spreads the address bits upward; the shift folds the high half back into the low
    // bits the mask keeps.
    std::uint64_t h = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(p)) * 0x9e3779b97f4a7c15ull;
    h ^= h >> 32;
    const std::size_t mask = slots_.size() - 1;
    std::size_t i = static_cast<std::size_t>(h) & mask;
    while (slots_[i] && slots_[i] != p) i = (i + 1) & mask;
    return i;
  }
  std::vector<const Point*> slots_;
};

}  // namespace

CreatePointCommand::CreatePointCommand(PlanModel& model_, Point* point_)
    : Command(RowName{"points.create"}, point_ ? point_->name : QString()), model(model_), point(point_) {}

void CreatePointCommand::execute() {
  model.points.push_back(checked(point));
  model.touch_appended(ModelList::points);
  try {
    model.request_refresh();
  } catch (...) {
    // A command that fails is not recorded, so it must leave no point behind.
    model.points.pop_back();
    model.touch(ModelList::points);
    throw;
  }
}

void CreatePointCommand::undo() {
  auto& points = model.points;
  // The point is nearly always the last entry: search from the back.
  const auto it = std::find(points.rbegin(), points.rend(), point);
  // Already gone from the list: nothing changes and no refresh is requested.
  if (it == points.rend()) return;
  // `std::next(it).base()` is the forward iterator to the same element `it` points at.
  points.erase(std::next(it).base());
  model.touch(ModelList::points);
  model.request_refresh();
}

PointChange CreatePointCommand::point_change() const {
  PointChange change;
  change.kind = PointChange::Kind::created;
  change.point = point;
  return change;
}

EditPointHeightCommand::EditPointHeightCommand(PlanModel& model_, Point* point_, double new_height_)
    : Command(RowName{"points.edit_height"}),
      model(model_),
      point(point_),
      old_height(point_ ? point_->height : 0.0),
      new_height(new_height_) {}

void EditPointHeightCommand::execute() {
  Point* p = checked(point);
  if (!std::isfinite(new_height)) throw ValueError(QStringLiteral("the new height is not a finite number"));
  p->height = new_height;
  model.touch(ModelList::points);
  model.request_refresh();
}

void EditPointHeightCommand::undo() {
  checked(point)->height = old_height;
  model.touch(ModelList::points);
  model.request_refresh();
}

PointChange EditPointHeightCommand::point_change() const {
  PointChange change;
  change.kind = PointChange::Kind::height_edited;
  change.point = point;
  change.old_height = old_height;
  return change;
}

DeletePointsCommand::DeletePointsCommand(PlanModel& model_, std::vector<Point*> points, RowName row)
    : Command(row, QString::number(points.size())), model(model_), points_to_delete(std::move(points)) {}

PointChange DeletePointsCommand::point_change() const {
  PointChange change;
  change.kind = PointChange::Kind::deleted;
  change.deleted = &points_to_delete;
  return change;
}

void DeletePointsCommand::execute() {
  PointerSet gone(points_to_delete.size());
  for (const Point* p : points_to_delete) gone.insert(p);
  // Rebuilt on every execute, so a redo records indexes in the list as it is then.
  removed_.clear();
  removed_.reserve(std::min(points_to_delete.size(), model.points.size()));
  std::vector<Point*> kept;
  kept.reserve(model.points.size());
  for (std::size_t i = 0; i < model.points.size(); ++i) {
    Point* p = model.points[i];
    if (gone.contains(p)) {
      // `i` is the index before deletion, and it only grows, so `removed_` stays ascending.
      removed_.emplace_back(i, p);
    } else {
      kept.push_back(p);
    }
  }
  model.points.swap(kept);
  model.touch(ModelList::points);
  model.request_refresh();
}

void DeletePointsCommand::undo() {
  // One merge pass puts every removed point back at its former index.
  std::vector<Point*> merged;
  merged.reserve(model.points.size() + removed_.size());
  std::size_t next = 0;
  for (Point* p : model.points) {
    while (next < removed_.size() && removed_[next].first == merged.size()) merged.push_back(removed_[next++].second);
    merged.push_back(p);
  }
  while (next < removed_.size()) merged.push_back(removed_[next++].second);
  model.points.swap(merged);
  model.touch(ModelList::points);
  model.request_refresh();
}

DeletePointsInRectCommand::DeletePointsInRectCommand(PlanModel& model_, std::vector<Point*> points)
    : DeletePointsCommand(model_, std::move(points), RowName{"points.delete_in_contour"}) {}

DeleteSelectedPointsCommand::DeleteSelectedPointsCommand(PlanModel& model_, std::vector<Point*> points)
    : DeletePointsCommand(model_, std::move(points), RowName{"points.delete"}) {}

const CreatePointCommand* point_creation_on_top(const CommandHistory& history) {
  const auto& stack = history.undo_stack;
  std::size_t base = stack.size();
  while (base > 0 && stack[base - 1]->follows) --base;
  if (base == 0) return nullptr;
  --base;  // the entry beneath the run
  const auto* creation = dynamic_cast<const CreatePointCommand*>(stack[base].get());
  if (!creation) return nullptr;
  // Every entry of the run follows the creation or an entry between them.
  QSet<const Command*> below{creation};
  for (std::size_t i = base + 1; i < stack.size(); ++i) {
    // Each entry must follow the creation or an earlier entry of the run; any other link means the
    // creation is not on top.
    if (!below.contains(stack[i]->follows)) return nullptr;
    below.insert(stack[i].get());
  }
  return creation;
}

Point* undo_point_creation(CommandHistory& history) {
  const CreatePointCommand* creation = point_creation_on_top(history);
  if (!creation) return nullptr;
  Point* point = creation->point;
  while (!history.undo_stack.empty()) {
    const bool last = history.undo_stack.back().get() == creation;
    // A failed undo stops here with null; entries already undone stay undone.
    if (!history.undo_last_action()) return nullptr;
    if (last) return point;
  }
  return nullptr;
}

}  // namespace karvel
