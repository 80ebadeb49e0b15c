#pragma once
// The boxes the local patch tests contour polylines against, so that it
// walks only the lines near an edit.
#include <cstdint>
#include <set>
#include <vector>

#include "core/plan_model.h"

namespace karvel {

// Bounding boxes of every contour polyline, kept from patch to patch (and
// built again when the contours changed in any other way).
class ContourBoxes {
 public:
  struct Box {
    double x0, y0, x1, y1;
    // Whether the line may touch itself, once the cut has looked (-1: not
    // yet, 0: it may, 1: it does not); it travels with the box of a line
    // that stays unchanged.
    std::int8_t simple = -1;
  };
  bool current(const PlanModel& model) const;
  void sync(const PlanModel& model);
  // After a change to the listed records that their owner announced with
  // `touch`: their boxes again, the rest kept. Only for boxes that were
  // current before the change (otherwise the next sync builds them all).
  void refresh(const PlanModel& model, const std::set<std::size_t>& records);
  // For an owner that measured the boxes of a record it changed: they are
  // `boxes` (`take` hands the record's boxes out). After such changes the
  // owner touches the contour list and notes the boxes current again.
  void set(std::size_t record, std::vector<Box> boxes);
  std::vector<Box> take(std::size_t record);
  void note_current(const PlanModel& model);
  // Room for `records` records, so that `set` and `note_current` up to
  // that many allocate nothing beyond the boxes handed in.
  void reserve(std::size_t records) { boxes_.reserve(records); }
  const std::vector<Box>& of(std::size_t record) const { return boxes_[record]; }
  static Box box_of(const Polyline& line);
  int builds() const { return builds_; }

 private:
  std::uint64_t revision_ = ~0ull;
  std::vector<std::vector<Box>> boxes_;
  int builds_ = 0;
};

}  // namespace karvel
