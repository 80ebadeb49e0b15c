#pragma once
// Small value types shared by the canvas and the tools that live on it.
#include <QPoint>
#include <optional>
#include <variant>

#include "core/point.h"
#include "core/records.h"

namespace karvel {

// A world position as the canvas's conversions give it: north first.
struct NorthEast {
  double north = 0.0;
  double east = 0.0;
  bool operator==(const NorthEast& o) const { return north == o.north && east == o.east; }
};

// Where a text or mark is anchored: a free (east, north) position or a survey point.
using Anchor = std::variant<Vec2, Point*>;

inline Vec2 anchor_position(const Anchor& anchor) {
  if (const auto* p = std::get_if<Point*>(&anchor)) return *p ? Vec2{(*p)->east, (*p)->north} : Vec2{};
  return std::get<Vec2>(anchor);
}

// The survey points' bounding box, in the order the canvas passes it around.
struct PointBounds {
  double min_north = 0.0;
  double max_north = 0.0;
  double min_east = 0.0;
  double max_east = 0.0;
  bool operator==(const PointBounds& o) const {
    return min_north == o.min_north && max_north == o.max_north && min_east == o.min_east && max_east == o.max_east;
  }
};

}  // namespace karvel
