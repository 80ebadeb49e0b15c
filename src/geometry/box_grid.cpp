#include "geometry/box_grid.h"

#include "core/large_buffer.h"
#include "core/run_shares.h"

namespace karvel {

namespace {

// Most cells of the fine grid in all.
constexpr std::size_t kMostCells = std::size_t{1} << 20;

// Items of this many and more are gridded in bands of cells side by side,
// on at most this many threads.
constexpr std::size_t kItemsPerBand = 50000;
constexpr std::size_t kMostBands = 8;

bool finite_box(const PlaneBox& b) {
  return !b.empty() && std::isfinite(b.min_x) && std::isfinite(b.min_y) && std::isfinite(b.max_x) &&
         std::isfinite(b.max_y);
}

// The end of [lo, hi] nearer zero when every value in it lies within a
// factor of two of that end (their differences from it are then exact,
// Sterbenz's lemma), else zero.
double exact_axis_origin(double lo, double hi) {
  if (lo > 0.0 && hi <= 2.0 * lo) return lo;
  if (hi < 0.0 && lo >= 2.0 * hi) return hi;
  return 0.0;
}

}  // namespace

Vec2 exact_local_origin(const PlaneBox& box) {
  if (!finite_box(box)) return {0.0, 0.0};
  return {exact_axis_origin(box.min_x, box.max_x), exact_axis_origin(box.min_y, box.max_y)};
}

BoxGrid::BoxGrid(std::vector<PlaneBox> boxes, std::size_t most_fine_cells, std::size_t cells_per_item)
    : boxes_(std::move(boxes)) {
  std::vector<char> listed(boxes_.size(), 0);
  std::size_t count = 0;
  for (std::size_t k = 0; k < boxes_.size(); ++k)
    if (finite_box(boxes_[k])) {
      listed[k] = 1;
      all_.add_box(boxes_[k]);
      ++count;
    }
  if (count == 0) return;
  empty_ = false;
  const double w = std::max(all_.max_x - all_.min_x, 1e-9), h = std::max(all_.max_y - all_.min_y, 1e-9);
  const double target =
      std::min(static_cast<double>(std::max<std::size_t>(cells_per_item, 1)) * static_cast<double>(count),
               static_cast<double>(kMostCells));
  double cell = std::sqrt(w * h / target);
  cell = std::max({cell, w / target, h / target});
  inv_ = 1.0 / cell;
  nx_ = static_cast<std::size_t>(std::min(target, std::floor(w * inv_) + 1));
  ny_ = static_cast<std::size_t>(std::min(target, std::floor(h * inv_) + 1));
  // An item whose box spans more than `most_fine_cells` fine cells goes to
  // the coarse grid where it spans two by two at most.
  std::vector<std::vector<std::size_t>> by_shift;  // the coarse items of each grid
  large_assign(corner_, boxes_.size(), Corner{0, 0});
  for (std::size_t k = 0; k < boxes_.size(); ++k) {
    if (!listed[k]) continue;
    const Cells c = cells_of(boxes_[k]);
    corner_[k] = {c.x0, c.y0};
    const std::size_t sx = c.x1 - c.x0 + 1, sy = c.y1 - c.y0 + 1;
    if (sx * sy <= most_fine_cells) continue;
    unsigned shift = 1;
    while ((std::size_t{1} << shift) < std::max(sx, sy)) ++shift;
    if (by_shift.size() <= shift) by_shift.resize(shift + 1);
    by_shift[shift].push_back(k);
    listed[k] = 0;
  }
  large_assign(start_, nx_ * ny_ + 1, std::size_t{0});
  // The cells are counted and filled in bands of rows side by side, each
  // band passing over every item: a band's cells and their places in the
  // list are its own, and a cell lists its items in their order.
  const std::size_t bands = std::min(ny_, share_count(boxes_.size(), kItemsPerBand, kMostBands));
  const auto in_band = [&](std::size_t band, const auto& f) {
    const std::size_t lo = ny_ * band / bands, hi = ny_ * (band + 1) / bands;
    for (std::size_t k = 0; k < boxes_.size(); ++k) {
      if (!listed[k]) continue;
      const PlaneBox& b = boxes_[k];
      const Corner first = corner_[k];
      const std::size_t y0 = std::max(lo, first.y);
      const std::size_t y1 = std::min(hi - 1, cell_of(b.max_y, all_.min_y, ny_));
      if (y0 > y1) continue;
      const std::size_t x1 = cell_of(b.max_x, all_.min_x, nx_);
      const std::size_t entry = k << kFlagBits;  // room: k numbers a box of 32 bytes
      for (std::size_t y = y0; y <= y1; ++y) {
        const std::size_t row = y == first.y ? entry | kFirstRow : entry;
        f(y * nx_ + first.x, row | kFirstColumn);
        for (std::size_t x = first.x + 1; x <= x1; ++x) f(y * nx_ + x, row);
      }
    }
  };
  run_shares(bands, bands, [&](std::size_t band, std::size_t, std::size_t) {
    in_band(band, [&](std::size_t c, std::size_t) { ++start_[c + 1]; });
  });
  for (std::size_t c = 1; c < start_.size(); ++c) start_[c] += start_[c - 1];
  std::shared_ptr<std::size_t[]> items(new std::size_t[start_.back()]);
  advise_huge_pages(items.get(), start_.back() * sizeof(std::size_t));
  run_shares(bands, bands, [&](std::size_t band, std::size_t, std::size_t) {
    const std::size_t first_cell = nx_ * (ny_ * band / bands);
    std::vector<std::size_t> fill(start_.begin() + static_cast<std::ptrdiff_t>(first_cell),
                                  start_.begin() + static_cast<std::ptrdiff_t>(nx_ * (ny_ * (band + 1) / bands)));
    in_band(band, [&](std::size_t c, std::size_t entry) { items[fill[c - first_cell]++] = entry; });
  });
  items_ = std::move(items);
  for (unsigned shift = 1; shift < by_shift.size(); ++shift) {
    if (by_shift[shift].empty()) continue;
    Coarse grid;
    grid.shift = shift;
    grid.nx = ((nx_ - 1) >> shift) + 1;
    grid.start.assign(grid.nx * (((ny_ - 1) >> shift) + 1) + 1, 0);
    const auto each_cell = [&](const auto& f) {
      for (const std::size_t k : by_shift[shift]) {
        const Cells c = cells_of(boxes_[k]);
        for (std::size_t y = c.y0 >> shift; y <= c.y1 >> shift; ++y)
          for (std::size_t x = c.x0 >> shift; x <= c.x1 >> shift; ++x) f(y * grid.nx + x, k);
      }
    };
    each_cell([&](std::size_t c, std::size_t) { ++grid.start[c + 1]; });
    for (std::size_t c = 1; c < grid.start.size(); ++c) grid.start[c] += grid.start[c - 1];
    grid.items.resize(grid.start.back());
    std::vector<std::size_t> fill(grid.start.begin(), grid.start.end() - 1);
    each_cell([&](std::size_t c, std::size_t k) { grid.items[fill[c]++] = k; });
    coarse_.push_back(std::move(grid));
  }
}

std::size_t BoxGrid::listed() const {
  std::size_t n = start_.empty() ? 0 : start_.back();
  for (const Coarse& grid : coarse_) n += grid.items.size();
  return n;
}

}  // namespace karvel
