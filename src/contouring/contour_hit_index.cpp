#include "contouring/contour_hit_index.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "contouring/contour_levels.h"
#include "contouring/segment_smoothing.h"

namespace karvel {
namespace {

constexpr double kDegenerateScreenSegment = 1e-18;  // squared pixels
// Cells are at least twice the mean segment length and twice the side a
// segment would have to itself over the box, so a segment crosses few cells
// and the grid has fewer cells than segments.
constexpr double kCellFactor = 2.0;
// Screen and plan distances agree up to rounding; candidates are gathered a
// little beyond the limit and then measured on the screen.
constexpr double kReachSlack = 1e-9;
constexpr double kFarCells = 1e15;

bool finite_line(const Polyline& line) {
  return std::all_of(line.begin(), line.end(), [](const Vec2& p) { return std::isfinite(p.x) && std::isfinite(p.y); });
}

std::size_t clamp_cell(double offset, double cell, std::size_t cells) {
  const double k = std::floor(offset / cell);
  if (!(k > 0.0)) return 0;
  return std::min(static_cast<std::size_t>(std::min(k, kFarCells)), cells - 1);
}

}  // namespace

ContourHitIndex::ContourHitIndex(const std::vector<ElevationContour>& contours, int passes) {
  for (std::size_t c = 0; c < contours.size(); ++c) {
    if (!at_a_level(contours[c])) continue;  // no level to edit by
    const auto& polylines = contours[c].polylines;
    for (std::size_t p = 0; p < polylines.size(); ++p) {
      if (polylines[p].size() < 2 || !finite_line(polylines[p])) continue;
      const Polyline drawn = smoothed_or_stored(polylines[p], passes);
      if (!finite_line(drawn)) continue;
      const std::size_t begin = vertices_.size();
      vertices_.insert(vertices_.end(), drawn.begin(), drawn.end());
      lines_.push_back({static_cast<int>(c), static_cast<int>(p), begin, vertices_.size()});
      segments_ += drawn.size() - 1;
    }
  }
  if (segments_ == 0) return;

  double min_x = vertices_.front().x, max_x = min_x, min_y = vertices_.front().y, max_y = min_y;
  for (const Vec2& v : vertices_) {
    min_x = std::min(min_x, v.x);
    max_x = std::max(max_x, v.x);
    min_y = std::min(min_y, v.y);
    max_y = std::max(max_y, v.y);
  }
  double total_length = 0.0;
  for (const Line& line : lines_)
    for (std::size_t i = line.begin + 1; i < line.end; ++i)
      total_length += std::hypot(vertices_[i].x - vertices_[i - 1].x, vertices_[i].y - vertices_[i - 1].y);
  const double n = static_cast<double>(segments_);
  const double width = max_x - min_x, height = max_y - min_y;
  cell_ = std::max({kCellFactor * std::sqrt(width * height / n), kCellFactor * total_length / n, (width + height) / n});
  if (!(cell_ > 0.0) || !std::isfinite(cell_)) cell_ = std::max({width, height, 1.0});
  origin_x_ = min_x;
  origin_y_ = min_y;
  cols_ = clamp_cell(width, cell_, segments_ + 2) + 1;
  rows_ = clamp_cell(height, cell_, segments_ + 2) + 1;

  // A counting sort of (cell, segment) pairs: each cell's segments end up
  // ascending, in one array.
  cell_start_.assign(cols_ * rows_ + 1, 0);
  for (const Line& line : lines_)
    for (std::size_t v = line.begin; v + 1 < line.end; ++v)
      for_each_cell_of_segment(v, [this](std::size_t cell) { ++cell_start_[cell + 1]; });
  for (std::size_t i = 1; i < cell_start_.size(); ++i) cell_start_[i] += cell_start_[i - 1];
  cell_segments_.resize(cell_start_.back());
  std::vector<std::size_t> next(cell_start_.begin(), cell_start_.end() - 1);
  for (const Line& line : lines_)
    for (std::size_t v = line.begin; v + 1 < line.end; ++v)
      for_each_cell_of_segment(v, [&](std::size_t cell) { cell_segments_[next[cell]++] = v; });
}

template <class Visit>
void ContourHitIndex::for_each_cell_of_segment(std::size_t v, Visit&& visit) const {
  // The segment is cut into pieces no longer than a cell; each piece lies in
  // the cells of its box (at most two by two), and a cell the previous piece
  // covered is not listed again.
  const Vec2 p = vertices_[v], q = vertices_[v + 1];
  const double length = std::hypot(q.x - p.x, q.y - p.y);
  const auto pieces = static_cast<std::size_t>(std::max(1.0, std::ceil(length / cell_)));
  std::size_t prev_x0 = 1, prev_x1 = 0, prev_y0 = 1, prev_y1 = 0;  // empty
  Vec2 from = p;
  for (std::size_t k = 1; k <= pieces; ++k) {
    const double t = static_cast<double>(k) / static_cast<double>(pieces);
    const Vec2 to = k == pieces ? q : Vec2{p.x + (q.x - p.x) * t, p.y + (q.y - p.y) * t};
    const std::size_t x0 = clamp_cell(std::min(from.x, to.x) - origin_x_, cell_, cols_);
    const std::size_t x1 = clamp_cell(std::max(from.x, to.x) - origin_x_, cell_, cols_);
    const std::size_t y0 = clamp_cell(std::min(from.y, to.y) - origin_y_, cell_, rows_);
    const std::size_t y1 = clamp_cell(std::max(from.y, to.y) - origin_y_, cell_, rows_);
    for (std::size_t y = y0; y <= y1; ++y)
      for (std::size_t x = x0; x <= x1; ++x)
        if (x < prev_x0 || x > prev_x1 || y < prev_y0 || y > prev_y1) visit(y * cols_ + x);
    prev_x0 = x0, prev_x1 = x1, prev_y0 = y0, prev_y1 = y1;
    from = to;
  }
}

std::optional<ContourHit> ContourHitIndex::nearest(const ScreenMapping& view, const QPointF& cursor, Vec2 cursor_world,
                                                   double max_px) const {
  if (segments_ == 0 || !view.to_screen || !(view.pixels_per_metre > 0.0) || !std::isfinite(view.pixels_per_metre))
    return std::nullopt;
  const double qx = (cursor_world.x - origin_x_) / cell_, qy = (cursor_world.y - origin_y_) / cell_;
  if (!std::isfinite(qx) || !std::isfinite(qy)) return std::nullopt;
  const auto i0 = static_cast<std::int64_t>(std::floor(std::clamp(qx, -kFarCells, kFarCells)));
  const auto j0 = static_cast<std::int64_t>(std::floor(std::clamp(qy, -kFarCells, kFarCells)));
  const auto cols = static_cast<std::int64_t>(cols_), rows = static_cast<std::int64_t>(rows_);

  const double bound = max_px + 1.0;
  bool found = false;
  double best = bound;
  std::size_t best_segment = 0;
  double best_t = 0.0;
  const auto measure = [&](std::size_t s) {
    const QPointF a = view.to_screen(vertices_[s]), b = view.to_screen(vertices_[s + 1]);
    const double dx = b.x() - a.x(), dy = b.y() - a.y();
    const double len2 = dx * dx + dy * dy;
    double t = 0.0;
    if (len2 >= kDegenerateScreenSegment)
      t = std::clamp(((cursor.x() - a.x()) * dx + (cursor.y() - a.y()) * dy) / len2, 0.0, 1.0);
    const double d = std::hypot(cursor.x() - (a.x() + t * dx), cursor.y() - (a.y() + t * dy));
    if (found ? (d < best || (d == best && s < best_segment)) : d < bound) {
      found = true;
      best = d;
      best_segment = s;
      best_t = t;
    }
  };
  const auto visit = [&](std::int64_t i, std::int64_t j) {
    if (i < 0 || j < 0 || i >= cols || j >= rows) return;
    const std::size_t cell = static_cast<std::size_t>(j) * cols_ + static_cast<std::size_t>(i);
    for (std::size_t k = cell_start_[cell]; k < cell_start_[cell + 1]; ++k) measure(cell_segments_[k]);
  };

  // Rings of cells round the cursor's cell, nearest first. A point of a
  // segment within distance d of the cursor lies in a cell at most d / cell
  // + 1 rings out (one more for rounding at the grid's edge), so the search
  // ends once the rings are farther than the best distance so far.
  const std::int64_t gap_x = std::max<std::int64_t>({0, -i0, i0 - (cols - 1)});
  const std::int64_t gap_y = std::max<std::int64_t>({0, -j0, j0 - (rows - 1)});
  const std::int64_t first_ring = std::max(gap_x, gap_y);
  const std::int64_t last_ring =
      std::max({std::abs(i0), std::abs(i0 - (cols - 1)), std::abs(j0), std::abs(j0 - (rows - 1))});
  for (std::int64_t k = first_ring; k <= last_ring; ++k) {
    const double reach = best / view.pixels_per_metre * (1.0 + kReachSlack);
    if (static_cast<double>(k - 2) * cell_ > reach) break;
    if (k == 0) {
      visit(i0, j0);
      continue;
    }
    const std::int64_t x_lo = std::max<std::int64_t>(i0 - k, 0), x_hi = std::min(i0 + k, cols - 1);
    for (std::int64_t j : {j0 - k, j0 + k})
      if (j >= 0 && j < rows)
        for (std::int64_t i = x_lo; i <= x_hi; ++i) visit(i, j);
    const std::int64_t y_lo = std::max<std::int64_t>(j0 - k + 1, 0), y_hi = std::min(j0 + k - 1, rows - 1);
    for (std::int64_t i : {i0 - k, i0 + k})
      if (i >= 0 && i < cols)
        for (std::int64_t j = y_lo; j <= y_hi; ++j) visit(i, j);
  }
  if (!found) return std::nullopt;

  const auto line = std::prev(std::upper_bound(lines_.begin(), lines_.end(), best_segment,
                                               [](std::size_t v, const Line& l) { return v < l.begin; }));
  const Vec2 p = vertices_[best_segment], q = vertices_[best_segment + 1];
  return ContourHit{line->contour, line->polyline, {p.x + best_t * (q.x - p.x), p.y + best_t * (q.y - p.y)}, best};
}

}  // namespace karvel
