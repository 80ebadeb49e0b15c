#include "symbols/talus_circles.h"

#include <algorithm>
#include <cmath>

#include "surface/grid_nodes.h"
#include "symbols/outline_parity.h"

namespace karvel {

namespace {

double draw_step(QRandomGenerator& random, double k) {
  return (kTalusStepLow + (kTalusStepHigh - kTalusStepLow) * random.generateDouble()) * k;
}

}  // namespace

TalusPlacement place_talus_circles(const std::vector<Point*>& outline, double k, QRandomGenerator& random) {
  TalusPlacement result;
  if (outline.size() < 3) return result;
  std::vector<Vec2> ring;
  ring.reserve(outline.size());
  for (const Point* p : outline) ring.push_back({p->east, p->north});
  double min_x = ring[0].x, max_x = ring[0].x, min_y = ring[0].y, max_y = ring[0].y;
  for (const Vec2& v : ring) {
    min_x = std::min(min_x, v.x);
    max_x = std::max(max_x, v.x);
    min_y = std::min(min_y, v.y);
    max_y = std::max(max_y, v.y);
  }
  if (!std::isfinite(max_x - min_x) || !std::isfinite(max_y - min_y)) return result;
  // Count the positions the walk may reach at the smallest step before
  // walking: past the cap the outline alone is shown.
  const double smallest = kTalusStepLow * k;
  const double columns = std::floor((max_x - min_x + 2 * kTalusMargin) / smallest) + 1.0;
  const double rows = std::floor((max_y - min_y + 2 * kTalusMargin) / smallest) + 1.0;
  const double positions = columns * rows;
  if (!(positions <= static_cast<double>(kMaxGridNodes))) {
    result.too_many_positions = true;
    return result;
  }

  // Room for the positions of the box at the mean step: most outlines
  // fill a good part of their box, and growing the list costs more than
  // the walk.
  const double mean = (kTalusStepLow + kTalusStepHigh) / 2 * k;
  result.circles.reserve(static_cast<std::size_t>(std::floor((max_x - min_x + 2 * kTalusMargin) / mean + 1) *
                                                  std::floor((max_y - min_y + 2 * kTalusMargin) / mean + 1)));
  const OutlineParity inside(std::move(ring));
  const double radius = kTalusRadius * k;
  const double x_end = max_x + kTalusMargin;
  const double y_end = max_y + kTalusMargin;
  bool odd = false;
  for (double x = min_x - kTalusMargin; x <= x_end; odd = !odd) {
    const double sx = draw_step(random, k);
    for (double y = min_y - kTalusMargin + (odd ? sx / 2 : 0.0); y <= y_end;) {
      const double sy = draw_step(random, k);
      if (inside.contains({x, y})) result.circles.push_back({x, y, radius});
      y += sy;
    }
    x += sx;
  }
  return result;
}

}  // namespace karvel
