#pragma once
// What each point command that went through the history (run, undone or
// redone) did to the survey points, step by step from one revision of the
// point list to the next, so that the point layer's raster, its entry list
// and the points' box follow an edit instead of being made again from a
// million points. A revision no kept step leads on from is built afresh.
#include <QString>
#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

#include "core/point.h"

namespace karvel {

struct ChangedPoint {
  Point* point = nullptr;  // an address only: the point may be gone
  double east = 0.0;
  double north = 0.0;
  bool before = false;  // in the list before the step
  bool after = false;   // in the list after it
  // Every label the point had before and has after (name, height and
  // description): the places its labels may have covered.
  std::vector<QString> labels;
};

class PointTrail {
 public:
  struct Step {
    std::uint64_t before = 0;
    std::uint64_t after = 0;
    std::vector<ChangedPoint> points;
  };
  void add(Step step) {
    steps_.push_back(std::move(step));
    while (steps_.size() > kKept) steps_.pop_front();
  }
  void clear() { steps_.clear(); }
  // The steps that lead from revision `from` of a list `from_length` long
  // to revision `to` of a list `to_length` long, in order; none when no
  // chain of kept steps does, or when the lengths tell of a change the
  // steps do not hold (a list changed without a revision).
  std::optional<std::vector<const Step*>> chain(std::uint64_t from, std::size_t from_length, std::uint64_t to,
                                                std::size_t to_length) const {
    std::vector<const Step*> out;
    std::size_t next = 0;
    std::size_t length = from_length;
    while (from != to) {
      while (next < steps_.size() && steps_[next].before != from) ++next;
      if (next == steps_.size()) return std::nullopt;
      for (const ChangedPoint& c : steps_[next].points) {
        if (c.before && !c.after && length == 0) return std::nullopt;
        length = length + (!c.before && c.after ? 1 : 0) - (c.before && !c.after ? 1 : 0);
      }
      out.push_back(&steps_[next]);
      from = steps_[next].after;
    }
    if (length != to_length) return std::nullopt;
    return out;
  }

 private:
  static constexpr std::size_t kKept = 64;
  std::deque<Step> steps_;
};

}  // namespace karvel
