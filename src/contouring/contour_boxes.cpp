// The bounding boxes of the contour polylines that the patch keeps from
// edit to edit, and how they follow the contour list.
#include "contouring/contour_boxes.h"

#include <algorithm>
#include <limits>

namespace karvel {

// An empty line gives the inverted box (+inf, +inf, -inf, -inf), with its simple flag left at -1.
ContourBoxes::Box ContourBoxes::box_of(const Polyline& line) {
  Box b{std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity(),
        -std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()};
  for (const Vec2& p : line) {
    b.x0 = std::min(b.x0, p.x);
    b.y0 = std::min(b.y0, p.y);
    b.x1 = std::max(b.x1, p.x);
    b.y1 = std::max(b.y1, p.y);
  }
  return b;
}

// The revision and the record count must both match; the initial revision of ~0 keeps a fresh
// object stale until its first sync.
bool ContourBoxes::current(const PlanModel& model) const {
  return revision_ == model.revision(ModelList::elevation_contours) && boxes_.size() == model.elevation_contours.size();
}

void ContourBoxes::sync(const PlanModel& model) {
  if (current(model)) return;
  // builds_ counts only full rebuilds; refresh, set and note_current leave it unchanged.
  ++builds_;
  boxes_.assign(model.elevation_contours.size(), {});
  for (std::size_t i = 0; i < boxes_.size(); ++i) {
    const auto& polys = model.elevation_contours[i].polylines;
    boxes_[i].reserve(polys.size());
    for (const Polyline& l : polys) boxes_[i].push_back(box_of(l));
  }
  revision_ = model.revision(ModelList::elevation_contours);
}

void ContourBoxes::set(std::size_t record, std::vector<Box> boxes) {
  // A record past the end grows the list, and any records skipped over get empty box lists.
  if (record >= boxes_.size()) boxes_.resize(record + 1);
  boxes_[record] = std::move(boxes);
}

std::vector<ContourBoxes::Box> ContourBoxes::take(std::size_t record) {
  // The record's slot is left moved-from, so its boxes must be set again before of() is read for
  // it.
  return record < boxes_.size() ? std::move(boxes_[record]) : std::vector<Box>{};
}

void ContourBoxes::note_current(const PlanModel& model) {
  // Adopts the model's revision without measuring anything: new records get empty box lists until
  // set, and the record count is matched so that current() holds.
  boxes_.resize(model.elevation_contours.size());
  revision_ = model.revision(ModelList::elevation_contours);
}

void ContourBoxes::refresh(const PlanModel& model, const std::set<std::size_t>& records) {
  const auto& recs = model.elevation_contours;
  boxes_.resize(recs.size());
  for (std::size_t i : records) {
    // Indices past the current list are skipped instead of growing it.
    if (i >= recs.size()) continue;
    boxes_[i].clear();
    for (const Polyline& l : recs[i].polylines) boxes_[i].push_back(box_of(l));
  }
  revision_ = model.revision(ModelList::elevation_contours);
}

}  // namespace karvel
