/*
 * Buckets line segments into a uniform grid so that nearest-segment and ray queries visit only
 * nearby cells. The constructor takes the box of all endpoints, picks a cell size, and lists each
 * segment in every cell within one cell of its path. These lists are stored as per-cell offsets
 * (cell_first_) into one item array (cell_items_). nearest scans rings of cells outward from the
 * query, and first_crossed walks the ray's cells. Both go through visit_cell, whose seen_ stamps
 * test each segment once per query; since queries write seen_ and stamp_, two queries on one index
 * at once share those marks.
 */
#include "symbols/relief_segment_index.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace karvel {

namespace {

// Cells per segment at most, on average, when the box is wide and the
// segments short.
constexpr double kCellsPerSegment = 4.0;
// Cell coordinates are clamped here before conversion, far beyond any grid.
constexpr double kFarCell = 1e15;

// The z part of the cross product; first_crossed solves the ray-segment system with it.
double cross(const Vec2& a, const Vec2& b) {
  return a.x * b.y - a.y * b.x;
}

// Calls mark(point) at steps of at most half a cell from a to b, ends
// included: every cell the segment passes through lies in the 3x3 block
// around one of these points.
template <typename Mark>
void walk_segment(const Vec2& a, const Vec2& b, double cell, Mark&& mark) {
  const double length = std::hypot(b.x - a.x, b.y - a.y);
  // Half-cell steps: a segment of length 3 with cell 2 gives 3 steps, marking points at 0, 1, 2
  // and 3 along it.
  const double steps = std::ceil(length / (cell * 0.5));
  const auto count = static_cast<std::size_t>(std::max(1.0, steps));
  for (std::size_t i = 0; i <= count; ++i) {
    const double f = static_cast<double>(i) / static_cast<double>(count);
    mark(Vec2{a.x + f * (b.x - a.x), a.y + f * (b.y - a.y)});
  }
}

}  // namespace

double distance_to_segment(const Vec2& q, const Vec2& a, const Vec2& b) {
  const double dx = b.x - a.x, dy = b.y - a.y;
  const double len2 = dx * dx + dy * dy;
  double t = 0.0;
  // t is the projection's place along a-b, clamped to [0, 1]; with zero length it stays 0, so the
  // distance is measured to a.
  if (len2 > 0.0) t = std::clamp(((q.x - a.x) * dx + (q.y - a.y) * dy) / len2, 0.0, 1.0);
  const double ex = q.x - (a.x + t * dx), ey = q.y - (a.y + t * dy);
  return std::sqrt(ex * ex + ey * ey);
}

SegmentIndex SegmentIndex::of_polyline(const std::vector<Vec2>& line) {
  std::vector<Vec2> starts, ends;
  if (line.size() >= 2) {
    starts.assign(line.begin(), line.end() - 1);
    ends.assign(line.begin() + 1, line.end());
  }
  return SegmentIndex(std::move(starts), std::move(ends));
}

SegmentIndex SegmentIndex::of_points(const std::vector<Vec2>& points) {
  return SegmentIndex(points, points);
}

SegmentIndex::SegmentIndex(std::vector<Vec2> starts, std::vector<Vec2> ends)
    : starts_(std::move(starts)), ends_(std::move(ends)), seen_(starts_.size(), 0) {
  const std::size_t n = starts_.size();
  if (n == 0) return;
  double x1 = starts_[0].x, y1 = starts_[0].y;
  x0_ = x1;
  y0_ = y1;
  double total = 0.0;
  for (std::size_t i = 0; i < n; ++i) {
    for (const Vec2& p : {starts_[i], ends_[i]}) {
      x0_ = std::min(x0_, p.x);
      y0_ = std::min(y0_, p.y);
      x1 = std::max(x1, p.x);
      y1 = std::max(y1, p.y);
    }
    total += std::hypot(ends_[i].x - starts_[i].x, ends_[i].y - starts_[i].y);
  }
  const double width = x1 - x0_, height = y1 - y0_;
  const double segments = static_cast<double>(n);
  // About one segment length per cell, but never more cells than the cap.
  cell_ = std::max(total / segments, std::sqrt(width * height / (kCellsPerSegment * segments)));
  // Example: 100 unit segments in a 100 by 100 box give cell max(1, sqrt(10000 / 400) = 5) = 5, so
  // 21 by 21 cells. For a flat box the area term is 0: one segment 100 long on a line gives cell
  // 100 and 2 by 1 cells.
  cell_ = std::max(cell_, std::max(width, height) / (kCellsPerSegment * segments));
  // A zero or non-finite cell falls back to the longer side, at least 1; all endpoints equal give
  // cell 1 and a single cell.
  if (!(cell_ > 0.0) || !std::isfinite(cell_)) cell_ = std::max(1.0, std::max(width, height));
  if (!std::isfinite(cell_)) {
    // Coordinates beyond any survey: one cell holds everything.
    cell_ = std::numeric_limits<double>::max();
  }
  // The +1 keeps the box's far edge inside the grid: width 100 with cell 5 puts x1 in column 20 of
  // 21.
  columns_ = static_cast<long long>(std::floor(width / cell_)) + 1;
  rows_ = static_cast<long long>(std::floor(height / cell_)) + 1;
  const auto cells = static_cast<std::size_t>(columns_ * rows_);

  // counts[c + 1] first tallies cell c. The running sum below turns counts[c] into the first slot
  // of cell c and counts[cells] into the total.
  std::vector<std::size_t> counts(cells + 1, 0);
  // The cells of one segment, each once: the 3x3 blocks of its steps overlap.
  std::vector<std::size_t> segment_cells;
  auto for_each_cell_of = [&](std::size_t i, auto&& use) {
    segment_cells.clear();
    long long last_column = -1, last_row = -1;
    walk_segment(starts_[i], ends_[i], cell_, [&](const Vec2& p) {
      const long long c = column_of(p.x), r = row_of(p.y);
      if (c == last_column && r == last_row) return;
      last_column = c;
      last_row = r;
      for (long long dr = -1; dr <= 1; ++dr)
        for (long long dc = -1; dc <= 1; ++dc) {
          const long long cc = c + dc, rr = r + dr;
          if (cc >= 0 && cc < columns_ && rr >= 0 && rr < rows_)
            segment_cells.push_back(static_cast<std::size_t>(rr * columns_ + cc));
        }
    });
    std::sort(segment_cells.begin(), segment_cells.end());
    segment_cells.erase(std::unique(segment_cells.begin(), segment_cells.end()), segment_cells.end());
    for (std::size_t cell : segment_cells) use(cell);
  };
  for (std::size_t i = 0; i < n; ++i) for_each_cell_of(i, [&](std::size_t cell) { ++counts[cell + 1]; });
  for (std::size_t c = 0; c < cells; ++c) counts[c + 1] += counts[c];
  cell_first_ = counts;
  cell_items_.assign(counts[cells], 0);
  // The second pass yields each segment's cells in the same order as the first, with counts as
  // write cursors, so each cell's slots fill exactly.
  for (std::size_t i = 0; i < n; ++i) for_each_cell_of(i, [&](std::size_t cell) { cell_items_[counts[cell]++] = i; });
}

long long SegmentIndex::column_of(double x) const {
  return static_cast<long long>(std::clamp(std::floor((x - x0_) / cell_), -kFarCell, kFarCell));
}

long long SegmentIndex::row_of(double y) const {
  return static_cast<long long>(std::clamp(std::floor((y - y0_) / cell_), -kFarCell, kFarCell));
}

template <typename Visit>
void SegmentIndex::visit_cell(long long column, long long row, Visit&& visit) const {
  if (column < 0 || column >= columns_ || row < 0 || row >= rows_) return;
  const auto cell = static_cast<std::size_t>(row * columns_ + column);
  for (std::size_t k = cell_first_[cell]; k < cell_first_[cell + 1]; ++k) {
    const std::size_t i = cell_items_[k];
    // A segment listed in several cells is visited once per query: once seen, its slot carries the
    // current stamp.
    if (seen_[i] == stamp_) continue;
    seen_[i] = stamp_;
    visit(i);
  }
}

std::size_t SegmentIndex::nearest(const Vec2& q) const {
  const std::size_t n = size();
  if (n == 0) return n;
  // A fresh stamp marks a new query. When it wraps to 0, every slot is cleared so that no old mark
  // can match stamp 1.
  if (++stamp_ == 0) {
    std::fill(seen_.begin(), seen_.end(), 0);
    stamp_ = 1;
  }
  const long long qc = column_of(q.x), qr = row_of(q.y);
  // Rings of cells around the query's cell, from the first that meets the
  // grid to the last; ring r lies at least (r - 1) cells away.
  const long long first_ring = std::max({0LL, -qc, qc - (columns_ - 1), -qr, qr - (rows_ - 1)});
  const long long last_ring = std::max({qc, columns_ - 1 - qc, qr, rows_ - 1 - qr});
  std::size_t best = n;
  double best_distance = std::numeric_limits<double>::infinity();
  auto consider = [&](std::size_t i) {
    const double d = distance_to_segment(q, starts_[i], ends_[i]);
    if (d < best_distance || (d == best_distance && i < best)) {
      best_distance = d;
      best = i;
    }
  };
  for (long long r = first_ring; r <= last_ring; ++r) {
    // One ring of slack keeps every segment at the best distance (ties
    // included) inside the search despite rounding.
    if (best != n && static_cast<double>(r - 2) * cell_ > best_distance) break;
    const long long row_lo = std::max(qr - r, 0LL), row_hi = std::min(qr + r, rows_ - 1);
    for (long long row = row_lo; row <= row_hi; ++row) {
      // The top and bottom rows of ring r are scanned across its width, and the rows between take
      // only its two side columns; ring 0 is the query cell alone.
      if (row == qr - r || row == qr + r) {
        const long long col_lo = std::max(qc - r, 0LL), col_hi = std::min(qc + r, columns_ - 1);
        for (long long col = col_lo; col <= col_hi; ++col) visit_cell(col, row, consider);
      } else {
        visit_cell(qc - r, row, consider);
        if (r > 0) visit_cell(qc + r, row, consider);
      }
    }
  }
  return best;
}

std::size_t SegmentIndex::first_crossed(const Vec2& origin, const Vec2& dir) const {
  const std::size_t n = size();
  if (n == 0 || (dir.x == 0.0 && dir.y == 0.0)) return n;
  if (++stamp_ == 0) {
    std::fill(seen_.begin(), seen_.end(), 0);
    stamp_ = 1;
  }
  // The part of the ray inside the grid's box grown by one cell.
  double t_in = 0.0, t_out = std::numeric_limits<double>::infinity();
  const double lo[2] = {x0_ - cell_, y0_ - cell_};
  const double hi[2] = {x0_ + static_cast<double>(columns_ + 1) * cell_, y0_ + static_cast<double>(rows_ + 1) * cell_};
  const double o[2] = {origin.x, origin.y}, d[2] = {dir.x, dir.y};
  // Slab clipping: on each axis the ray is inside the box between the smaller and larger crossing
  // parameters. t_in starting at 0 drops the part behind the origin.
  for (int axis = 0; axis < 2; ++axis) {
    if (d[axis] == 0.0) {
      if (o[axis] < lo[axis] || o[axis] > hi[axis]) return n;
      continue;
    }
    double a = (lo[axis] - o[axis]) / d[axis], b = (hi[axis] - o[axis]) / d[axis];
    if (a > b) std::swap(a, b);
    t_in = std::max(t_in, a);
    t_out = std::min(t_out, b);
  }
  if (!(t_in <= t_out)) return n;

  std::size_t best = n;
  auto consider = [&](std::size_t i) {
    // Only a lower index can replace the kept one, so the result is the lowest-index crossing, not
    // the one nearest along the ray.
    if (i >= best) return;
    const Vec2 seg{ends_[i].x - starts_[i].x, ends_[i].y - starts_[i].y};
    const double det = cross(dir, seg);
    if (std::abs(det) < 1e-12) return;
    const Vec2 w{starts_[i].x - origin.x, starts_[i].y - origin.y};
    // t is the place along the ray and s the place along the segment. Both come from origin + t
    // dir = start + s seg, crossed with seg and with dir.
    const double t = cross(w, seg) / det;
    const double s = cross(w, dir) / det;
    if (t >= 0.0 && s >= 0.0 && s <= 1.0) best = i;
  };
  const double step = cell_ * 0.5;
  const double span = t_out - t_in;
  // The clipped ray is walked in half-cell steps with the same 3x3 blocks as the build. So the
  // cell of any crossing point, where the crossed segment is listed, is visited.
  const auto count = static_cast<std::size_t>(std::max(1.0, std::ceil(span / step)));
  long long last_column = std::numeric_limits<long long>::min(), last_row = last_column;
  for (std::size_t k = 0; k <= count; ++k) {
    const double t = t_in + span * static_cast<double>(k) / static_cast<double>(count);
    const long long c = column_of(origin.x + t * dir.x), r = row_of(origin.y + t * dir.y);
    // There is no early stop: the whole clipped ray is walked, because a lower index may lie
    // further along it.
    if (c == last_column && r == last_row) continue;
    last_column = c;
    last_row = r;
    for (long long dr = -1; dr <= 1; ++dr)
      for (long long dc = -1; dc <= 1; ++dc) visit_cell(c + dc, r + dr, consider);
  }
  return best;
}

}  // namespace karvel
