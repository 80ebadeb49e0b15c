#include "contouring/segment_grid.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace karvel {

namespace {

// A segment covering more cells than this is listed apart and merged into
// every answer: the listing stays within this many entries a segment.
constexpr std::int64_t kWideCells = 64;

struct Extent {
  double x0, y0, x1, y1;
  bool finite() const { return std::isfinite(x0) && std::isfinite(y0) && std::isfinite(x1) && std::isfinite(y1); }
};

}  // namespace

SegmentGrid::SegmentGrid(const std::vector<std::array<Vec2, 2>>& segments, double reach) {
  // A millimetre more than the reach: far beyond the rounding of a distance
  // at survey coordinates.
  const double grow = reach * (1.0 + 1e-9) + 1e-3;
  std::vector<Extent> boxes;
  boxes.reserve(segments.size());
  double spans = 0.0;
  std::size_t finite = 0;
  x0_ = y0_ = std::numeric_limits<double>::infinity();
  double x1 = -x0_, y1 = -y0_;
  for (const auto& [a, b] : segments) {
    const Extent e{std::min(a.x, b.x) - grow, std::min(a.y, b.y) - grow, std::max(a.x, b.x) + grow,
                   std::max(a.y, b.y) + grow};
    boxes.push_back(e);
    if (!e.finite()) continue;
    spans += std::max(e.x1 - e.x0, e.y1 - e.y0);
    ++finite;
    x0_ = std::min(x0_, e.x0);
    y0_ = std::min(y0_, e.y0);
    x1 = std::max(x1, e.x1);
    y1 = std::max(y1, e.y1);
  }
  if (finite == 0) return;
  // About one segment a cell, and at most a million cells a side.
  cell_ = std::max({spans / static_cast<double>(finite), (x1 - x0_) * 1e-6, (y1 - y0_) * 1e-6, 1e-6});
  nx_ = cell(x1, x0_);
  ny_ = cell(y1, y0_);
  for (std::uint32_t i = 0; i < boxes.size(); ++i) {
    const Extent& e = boxes[i];
    if (!e.finite()) continue;
    const std::int64_t cx0 = cell(e.x0, x0_), cx1 = cell(e.x1, x0_);
    const std::int64_t cy0 = cell(e.y0, y0_), cy1 = cell(e.y1, y0_);
    if ((cx1 - cx0 + 1) * (cy1 - cy0 + 1) > kWideCells) {
      wide_.push_back(i);
      continue;
    }
    for (std::int64_t cy = cy0; cy <= cy1; ++cy) {
      for (std::int64_t cx = cx0; cx <= cx1; ++cx) listed_.push_back({cy * (nx_ + 1) + cx, i});
    }
  }
  std::sort(listed_.begin(), listed_.end());
}

std::int64_t SegmentGrid::cell(double v, double origin) const {
  return static_cast<std::int64_t>(std::floor((v - origin) / cell_));
}

std::vector<std::uint32_t> SegmentGrid::near(const Vec2& p) const {
  std::vector<std::uint32_t> out;
  if (!(p.x >= x0_ && p.y >= y0_)) return out;
  const std::int64_t cx = cell(p.x, x0_), cy = cell(p.y, y0_);
  if (cx > nx_ || cy > ny_) return out;
  const std::int64_t key = cy * (nx_ + 1) + cx;
  const auto first = std::lower_bound(listed_.begin(), listed_.end(), std::pair{key, std::uint32_t{0}});
  auto last = first;
  while (last != listed_.end() && last->first == key) ++last;
  out.reserve(static_cast<std::size_t>(last - first) + wide_.size());
  auto w = wide_.begin();
  for (auto it = first; it != last; ++it) {
    while (w != wide_.end() && *w < it->second) out.push_back(*w++);
    out.push_back(it->second);
  }
  out.insert(out.end(), w, wide_.end());
  return out;
}

}  // namespace karvel
