#include "symbols/grid_walker.h"

#include <algorithm>
#include <cmath>

#include "symbols/outline_parity.h"

namespace karvel {

namespace {

// Positions from `start` by repeated addition of `step` while they stay at
// or below `end`; at most `limit` of them, and none once the step no longer
// moves the position (a step below the resolution of the coordinates).
std::vector<double> advance(double start, double step, double end, std::size_t limit) {
  std::vector<double> out;
  double v = start;
  while (v <= end && out.size() < limit) {
    out.push_back(v);
    const double next = v + step;
    if (!(next > v)) break;
    v = next;
  }
  return out;
}

// How many positions `advance` lays out, counted without laying them out.
double positions(double start, double step, double end) {
  if (!(step > 0.0) || !std::isfinite(step) || !std::isfinite(start) || !std::isfinite(end)) return HUGE_VAL;
  if (start > end) return 0.0;
  return std::floor((end - start) / step) + 1.0;
}

}  // namespace

GridBox GridBox::of(const Polyline& outline) {
  GridBox box;
  if (outline.empty()) return box;
  box.min_x = box.max_x = outline.front().x;
  box.min_y = box.max_y = outline.front().y;
  for (const Vec2& p : outline) {
    box.min_x = std::min(box.min_x, p.x);
    box.max_x = std::max(box.max_x, p.x);
    box.min_y = std::min(box.min_y, p.y);
    box.max_y = std::max(box.max_y, p.y);
  }
  box.valid = true;
  return box;
}

GridSteps GridSteps::scaled(double k) const {
  return {column_step * k, row_step * k,    column_margin * k, row_margin * k,
          odd_lift * k,    west_margin * k, south_margin * k};
}

StaggeredGrid::StaggeredGrid(const GridBox& box, const GridSteps& s, std::size_t max_nodes, double weight) {
  if (!box.valid) return;
  const double x0 = box.min_x - s.west_margin;
  const double y0 = box.min_y - s.south_margin;
  const double y1 = y0 + s.odd_lift;
  const double x_end = box.max_x + s.column_margin;
  const double y_end = box.max_y + s.row_margin;
  const double columns = positions(x0, s.column_step, x_end);
  const double rows = std::max(positions(y0, s.row_step, y_end), positions(y1, s.row_step, y_end));
  count_ = columns == 0.0 || rows == 0.0 ? 0.0 : columns * rows;
  if (!(count_ * weight <= static_cast<double>(max_nodes))) {
    if (std::isnan(count_)) count_ = HUGE_VAL;
    return;
  }
  walkable_ = true;
  // One more than counted: the count divides, the walk adds, and the two
  // may disagree in the last place.
  columns_ = advance(x0, s.column_step, x_end, static_cast<std::size_t>(columns) + 1);
  rows_[0] = advance(y0, s.row_step, y_end, static_cast<std::size_t>(rows) + 1);
  rows_[1] = advance(y1, s.row_step, y_end, static_cast<std::size_t>(rows) + 1);
}

std::vector<Vec2> StaggeredGrid::inside_nodes(const Polyline& outline) const {
  std::vector<Vec2> nodes;
  for_each_inside(outline, [&](double x, double y) { nodes.push_back({x, y}); });
  return nodes;
}

bool outline_contains(const Polyline& outline, double x, double y) {
  return outline_contains(outline, Vec2{x, y});
}

OutlineRows::OutlineRows(const Polyline& outline, std::vector<double> row_values) : outline_(outline) {
  row_values.erase(std::remove_if(row_values.begin(), row_values.end(), [](double v) { return std::isnan(v); }),
                   row_values.end());
  std::sort(row_values.begin(), row_values.end());
  row_values.erase(std::unique(row_values.begin(), row_values.end()), row_values.end());
  rows_ = std::move(row_values);
  start_.assign(rows_.size() + 1, 0);
  const std::size_t n = outline.size();
  // The rows an edge crosses: lo <= y < hi, which is where its ends lie on
  // opposite sides of y in the sense of the point test.
  auto span = [&](std::size_t i) -> std::pair<std::size_t, std::size_t> {
    const double ya = outline[i].y;
    const double yb = outline[(i + 1) % n].y;
    if (std::isnan(ya) || std::isnan(yb) || ya == yb) return {0, 0};
    const double lo = std::min(ya, yb);
    const double hi = std::max(ya, yb);
    return {static_cast<std::size_t>(std::lower_bound(rows_.begin(), rows_.end(), lo) - rows_.begin()),
            static_cast<std::size_t>(std::lower_bound(rows_.begin(), rows_.end(), hi) - rows_.begin())};
  };
  for (std::size_t i = 0; i < n; ++i) {
    const auto [r0, r1] = span(i);
    for (std::size_t r = r0; r < r1; ++r) ++start_[r + 1];
  }
  for (std::size_t r = 0; r < rows_.size(); ++r) start_[r + 1] += start_[r];
  crossings_.assign(start_.back(), 0.0);
  std::vector<std::size_t> fill(start_.begin(), start_.end() - 1);
  for (std::size_t i = 0; i < n; ++i) {
    const auto [r0, r1] = span(i);
    const Vec2& a = outline[i];
    const Vec2& b = outline[(i + 1) % n];
    for (std::size_t r = r0; r < r1; ++r) {
      const double y = rows_[r];
      crossings_[fill[r]++] = (b.x - a.x) * (y - a.y) / (b.y - a.y + 1e-12) + a.x;
    }
  }
  // A crossing that is not a number counts for no point: it sorts last and
  // is never above x in `contains`.
  auto nan_last = [](double u, double v) { return std::isnan(v) ? !std::isnan(u) : u < v; };
  for (std::size_t r = 0; r < rows_.size(); ++r)
    std::sort(crossings_.begin() + static_cast<std::ptrdiff_t>(start_[r]),
              crossings_.begin() + static_cast<std::ptrdiff_t>(start_[r + 1]), nan_last);
}

std::size_t OutlineRows::row_of(double y) const {
  const auto it = std::lower_bound(rows_.begin(), rows_.end(), y);
  if (it == rows_.end() || *it != y) return npos;
  return static_cast<std::size_t>(it - rows_.begin());
}

bool OutlineRows::contains(std::size_t row, double x) const {
  if (row >= rows_.size()) return false;
  const auto first = crossings_.begin() + static_cast<std::ptrdiff_t>(start_[row]);
  auto last = crossings_.begin() + static_cast<std::ptrdiff_t>(start_[row + 1]);
  while (last != first && std::isnan(*(last - 1))) --last;
  // An edge counts when x lies west of its crossing.
  const auto above = static_cast<std::size_t>(last - std::upper_bound(first, last, x));
  return (above & 1U) != 0;
}

bool OutlineRows::contains(double x, double y) const {
  const std::size_t row = row_of(y);
  return row == npos ? outline_contains(outline_, x, y) : contains(row, x);
}

}  // namespace karvel
