#pragma once
// The circles of a talus area, placed at random once when the area is closed
// and stored with it.
#include <QRandomGenerator>
#include <vector>

#include "core/records.h"

namespace karvel {

// Margin around the outline's box in metres; not scaled by k.
constexpr double kTalusMargin = 2.0;
// Steps between positions are u·k metres, u uniform in [1.3, 1.8].
constexpr double kTalusStepLow = 1.3;
constexpr double kTalusStepHigh = 1.8;
// Circle radius at 1:1000, metres.
constexpr double kTalusRadius = 0.1;

struct TalusPlacement {
  std::vector<TalusCircle> circles;
  // The walk would visit more positions than the grid node cap allows (a
  // tiny scale over a large outline): no circle was placed.
  bool too_many_positions = false;
};

// Walks columns from the outline's box less the margin, east by a step drawn
// per column, and in each column north by a step drawn per position (odd
// columns start half a column step further north); every position inside
// the outline gets a circle of radius 0.1·k. `k` is the scale factor
// (PlanModel::scale_factor). An outline of fewer than three points gets no
// circle.
TalusPlacement place_talus_circles(const std::vector<Point*>& outline, double k, QRandomGenerator& random);

}  // namespace karvel
