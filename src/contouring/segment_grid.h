#pragma once
// The segments a point may lie within a given distance of, in their order,
// without looking at every segment: a grid of cells, each segment listed in
// the cells its box grown by the distance covers.
#include <array>
#include <cstdint>
#include <utility>
#include <vector>

#include "core/records.h"

namespace karvel {

class SegmentGrid {
 public:
  // Segments with a non-finite end are never near a point and are left out.
  SegmentGrid(const std::vector<std::array<Vec2, 2>>& segments, double reach);

  // In ascending order, every segment whose distance to `p` may be at most
  // the reach (a millimetre more, for rounding), and some farther ones;
  // none for a point outside every grown box.
  std::vector<std::uint32_t> near(const Vec2& p) const;

 private:
  std::int64_t cell(double v, double origin) const;

  double x0_ = 0.0, y0_ = 0.0, cell_ = 1.0;
  std::int64_t nx_ = -1, ny_ = -1;
  std::vector<std::pair<std::int64_t, std::uint32_t>> listed_;  // (cell, segment), sorted
  std::vector<std::uint32_t> wide_;                             // segments covering many cells
};

}  // namespace karvel
