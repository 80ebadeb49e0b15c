#include "surface/grid_nodes.h"

#include <algorithm>
#include <cmath>

namespace karvel {
namespace {

constexpr double kGridEndSlack = 1e-9;

// The values of one axis: from floor(lo / step) * step, growing by the step
// (the running value is not re-aligned) while at most ceil(hi / step) * step.
std::vector<double> axis_values(double lo, double hi, double step) {
  std::vector<double> values;
  const double last = std::ceil(hi / step) * step + kGridEndSlack;
  for (double v = std::floor(lo / step) * step; v <= last; v += step) values.push_back(v);
  return values;
}

// An upper estimate of an axis's value count, without running the loop.
double axis_count_estimate(double lo, double hi, double step) {
  return (std::ceil(hi / step) - std::floor(lo / step)) + 2.0;
}

}  // namespace

double grid_step_for_scale(double scale) {
  return std::max(1.0, scale / 10.0);
}

std::optional<std::vector<GridNode>> layout_grid_nodes(const std::vector<Point*>& points, double step,
                                                       std::size_t max_nodes, double* node_count) {
  std::vector<GridNode> nodes;
  if (points.empty()) return nodes;
  double emin = points[0]->east, emax = emin, nmin = points[0]->north, nmax = nmin;
  for (const Point* p : points) {
    emin = std::min(emin, p->east);
    emax = std::max(emax, p->east);
    nmin = std::min(nmin, p->north);
    nmax = std::max(nmax, p->north);
  }
  emin -= step;
  emax += step;
  nmin -= step;
  nmax += step;
  const double estimate = axis_count_estimate(emin, emax, step) * axis_count_estimate(nmin, nmax, step);
  if (node_count) *node_count = estimate;
  // The estimate may exceed the true count by a little; only a clear excess
  // (or a non-finite box) stops here, the exact count decides otherwise.
  if (!std::isfinite(estimate) || estimate > 2.0 * static_cast<double>(max_nodes) + 1e6) return std::nullopt;
  const std::vector<double> xs = axis_values(emin, emax, step);
  const std::vector<double> ys = axis_values(nmin, nmax, step);
  const double count = static_cast<double>(xs.size()) * static_cast<double>(ys.size());
  if (node_count) *node_count = count;
  if (count > static_cast<double>(max_nodes)) return std::nullopt;
  nodes.reserve(xs.size() * ys.size());
  for (double y : ys)
    for (double x : xs) nodes.push_back({x, y});
  return nodes;
}

}  // namespace karvel
