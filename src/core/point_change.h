#pragma once
// What a command did to the survey points, for whoever follows point edits
// (the automatic TIN update) without knowing the command's class: the point
// commands implement `ChangesPoints` beside `Command`, and the follower asks
// a command for it by a cast.
#include <vector>

#include "core/point.h"

namespace karvel {

struct PointChange {
  enum class Kind {
    created,        // `point` was appended to the point list
    deleted,        // `deleted` were taken out of the point list
    height_edited,  // `point`'s height changed from `old_height`
  };
  Kind kind = Kind::created;
  Point* point = nullptr;
  double old_height = 0.0;
  // The command's own list; valid as long as the command.
  const std::vector<Point*>* deleted = nullptr;
};

class ChangesPoints {
 public:
  virtual ~ChangesPoints() = default;
  virtual PointChange point_change() const = 0;
};

}  // namespace karvel
