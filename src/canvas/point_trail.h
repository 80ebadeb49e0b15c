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
  // The steps that lead from `from` to `to`, in order; none when no chain
  // of kept steps does.
  std::optional<std::vector<const Step*>> chain(std::uint64_t from, std::uint64_t to) const {
    std::vector<const Step*> out;
    std::size_t next = 0;
    while (from != to) {
      while (next < steps_.size() && steps_[next].before != from) ++next;
      if (next == steps_.size()) return std::nullopt;
      out.push_back(&steps_[next]);
      from = steps_[next].after;
    }
    return out;
  }

 private:
  static constexpr std::size_t kKept = 64;
  std::deque<Step> steps_;
};

}  // namespace karvel
