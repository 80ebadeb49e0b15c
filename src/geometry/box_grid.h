#pragma once
// Boxes in the plane, and a grid of items by their boxes: what lies near a
// box or along a segment, found without reading every item.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

#include "core/records.h"

namespace karvel {

// An axis-aligned box; empty until a point is added.
struct PlaneBox {
  double min_x = std::numeric_limits<double>::infinity();
  double min_y = std::numeric_limits<double>::infinity();
  double max_x = -std::numeric_limits<double>::infinity();
  double max_y = -std::numeric_limits<double>::infinity();
  void add(const Vec2& v) {
    min_x = std::min(min_x, v.x);
    min_y = std::min(min_y, v.y);
    max_x = std::max(max_x, v.x);
    max_y = std::max(max_y, v.y);
  }
  void add_box(const PlaneBox& b) {
    if (b.empty()) return;
    add({b.min_x, b.min_y});
    add({b.max_x, b.max_y});
  }
  bool empty() const { return !(min_x <= max_x && min_y <= max_y); }
  bool contains(const Vec2& v, double margin = 0.0) const {
    return v.x >= min_x - margin && v.x <= max_x + margin && v.y >= min_y - margin && v.y <= max_y + margin;
  }
  bool meets(const PlaneBox& o, double margin = 0.0) const {
    return o.min_x <= max_x + margin && o.max_x >= min_x - margin && o.min_y <= max_y + margin &&
           o.max_y >= min_y - margin;
  }
  PlaneBox grown(double d) const { return {min_x - d, min_y - d, max_x + d, max_y + d}; }
};

// A local origin that every coordinate in the box is measured from exactly
// (x - origin.x rounds nothing): per axis the box's end nearer zero when
// the box lies within a factor of two of it, else zero, as the box then
// reaches within its own width of zero and its coordinates are as small as
// its extent already. Geometry computed from it does not depend on where
// the survey sits: at E 500,000 / N 6,000,000 the differences are those the
// same points give near zero. Zero for an empty or not finite box.
Vec2 exact_local_origin(const PlaneBox& box);

// Items (numbered by their place in the list of boxes given) in a uniform
// grid of their boxes. Asking changes nothing: several threads may ask at
// once. An item whose box is empty or not finite is never offered.
//
// An item is listed in every cell its box meets. One whose box spans many
// cells (a long sliver) goes instead to a coarser grid whose cells are a
// power of two of the fine ones wide, where it meets four at most: long
// slivers then cost memory in step with their count, not with their boxes'
// area, and a question near one does not meet every sliver of the grid.
// An item met in several cells of a question is offered only from the first
// of them, the cell holding the lower-left corner of its box clipped to the
// question's, so no mark is needed to offer it once.
class BoxGrid {
 public:
  // Most fine cells an item's box may span in the fine grid.
  static constexpr std::size_t kMostFineCells = 16;

  BoxGrid() = default;
  // A box spanning more than `most_fine_cells` fine cells goes to a coarse
  // grid. The fine grid has about `cells_per_item` cells per item: one
  // keeps building and asking cheap; more make smaller cells, each listing
  // fewer items, and (as the order of visit_in_order() follows the cells)
  // the contour patch keeps its two so that its results stay as they are.
  explicit BoxGrid(std::vector<PlaneBox> boxes, std::size_t most_fine_cells = kMostFineCells,
                   std::size_t cells_per_item = 1);

  std::size_t size() const { return boxes_.size(); }
  // The box around every item offered.
  const PlaneBox& box() const { return all_; }
  // How many places the grids list items in, all grids together.
  std::size_t listed() const;

  // Calls f(k) once for every item whose box meets `b` grown by `margin`:
  // first the fine grid's, by the first fine cell (row by row) where both
  // lie, then the items' order; then the coarse grids' slivers.
  template <typename F>
  void visit(const PlaneBox& b, double margin, F&& f) const {
    const PlaneBox q = margin == 0.0 ? b : b.grown(margin);
    if (empty_ || !q.meets(all_)) return;
    const Cells c = cells_of(q);
    fine_near(q, c, [&](std::size_t, std::size_t k) { f(k); });
    coarse_near(q, c, c, [&](std::size_t, std::size_t k) { f(k); });
  }

  // As visit(), the slivers in among the fine grid's items by the first fine
  // cell where each lies: the order a fine grid alone gives.
  template <typename F>
  void visit_in_order(const PlaneBox& b, F&& f) const {
    if (empty_ || !b.meets(all_)) return;
    const Cells c = cells_of(b);
    std::vector<std::pair<std::size_t, std::size_t>> offers;
    coarse_near(b, c, c, [&](std::size_t cell, std::size_t k) { offers.emplace_back(cell, k); });
    if (offers.empty()) {
      fine_near(b, c, [&](std::size_t, std::size_t k) { f(k); });
      return;
    }
    fine_near(b, c, [&](std::size_t cell, std::size_t k) { offers.emplace_back(cell, k); });
    std::sort(offers.begin(), offers.end());
    for (const auto& offer : offers) f(offer.second);
  }

  // Calls f(k) once for every item whose box meets a stretch of the segment
  // a -> b (a cell long at most) grown by `reach`, in the order
  // visit_in_order() gives for the whole segment's grown box. A long segment across the grid
  // then meets the items along it, not every one in its box, and one
  // reaching far beyond the grid costs no more than its part over it.
  template <typename F>
  void along(const Vec2& a, const Vec2& b, double reach, F&& f) const {
    PlaneBox whole;
    whole.add(a);
    whole.add(b);
    whole = whole.grown(reach);
    if (empty_ || !whole.meets(all_)) return;
    // Only the part of the segment over the grid (and a cell round it, far
    // above any rounding) can meet an item.
    const double cell = 1.0 / inv_;
    const PlaneBox over = all_.grown(reach + cell);
    double t0 = 0.0, t1 = 1.0;
    const double d[2] = {b.x - a.x, b.y - a.y};
    const double lo[2] = {over.min_x - a.x, over.min_y - a.y}, hi[2] = {over.max_x - a.x, over.max_y - a.y};
    for (int k = 0; k < 2; ++k) {
      if (d[k] == 0.0) continue;  // the box test above holds it
      double u = lo[k] / d[k], v = hi[k] / d[k];
      if (u > v) std::swap(u, v);
      t0 = std::max(t0, u);
      t1 = std::min(t1, v);
    }
    if (!(t0 <= t1)) return;
    const Vec2 start = t0 > 0.0 ? Vec2{a.x + t0 * d[0], a.y + t0 * d[1]} : a;
    const Vec2 end = t1 < 1.0 ? Vec2{a.x + t1 * d[0], a.y + t1 * d[1]} : b;
    const double steps = std::ceil(std::max(std::abs(end.x - start.x), std::abs(end.y - start.y)) * inv_);
    if (!(steps > kMostCellsAsked) || !(steps < 1e12)) {
      visit_in_order(whole, f);
      return;
    }
    // Each stretch's items, keyed by where the whole box would offer them;
    // put in order once at the end.
    const Cells q = cells_of(whole);
    std::vector<std::pair<std::size_t, std::size_t>> offers;
    const std::size_t n = static_cast<std::size_t>(steps);
    Vec2 from = start;
    for (std::size_t i = 1; i <= n; ++i) {
      const double t = static_cast<double>(i) / steps;
      const Vec2 to = i == n ? end : Vec2{start.x + t * (end.x - start.x), start.y + t * (end.y - start.y)};
      PlaneBox stretch;
      stretch.add(from);
      stretch.add(to);
      stretch = stretch.grown(reach);
      if (stretch.meets(all_)) {
        const Cells r = cells_of(stretch);
        coarse_near(stretch, r, q, [&](std::size_t cell, std::size_t k) { offers.emplace_back(cell, k); });
        fine_near(stretch, r, [&](std::size_t, std::size_t k) { offers.emplace_back(first_cell(q, k), k); });
      }
      from = to;
    }
    std::sort(offers.begin(), offers.end());
    offers.erase(std::unique(offers.begin(), offers.end()), offers.end());
    for (const auto& offer : offers) f(offer.second);
  }

 private:
  // A segment spanning more cells than this is asked about in stretches.
  static constexpr double kMostCellsAsked = 8.0;

  // A range of fine cells, corners included.
  struct Cells {
    std::size_t x0, y0, x1, y1;
  };
  // A coarser grid: each of its cells holds 2^shift by 2^shift fine ones.
  struct Coarse {
    unsigned shift = 0;
    std::size_t nx = 0;
    std::vector<std::size_t> start, items;
  };

  std::size_t cell_of(double v, double origin, std::size_t n) const {
    const double c = std::floor((v - origin) * inv_);
    if (!(c >= 0.0)) return 0;
    if (c >= static_cast<double>(n - 1)) return n - 1;
    return static_cast<std::size_t>(c);
  }
  Cells cells_of(const PlaneBox& b) const {
    return {cell_of(b.min_x, all_.min_x, nx_), cell_of(b.min_y, all_.min_y, ny_), cell_of(b.max_x, all_.min_x, nx_),
            cell_of(b.max_y, all_.min_y, ny_)};
  }
  // The first fine cell of q (row by row) where item k lies.
  std::size_t first_cell(const Cells& q, std::size_t k) const {
    return std::max(q.y0, corner_[k].y) * nx_ + std::max(q.x0, corner_[k].x);
  }

  // Calls g(first fine cell of `key` where it lies, k) for every item of
  // the coarse grids whose box meets b, once for the cells of r.
  template <typename G>
  void coarse_near(const PlaneBox& b, const Cells& r, const Cells& key, G&& g) const {
    for (const Coarse& level : coarse_) {
      const unsigned s = level.shift;
      for (std::size_t y = r.y0 >> s; y <= r.y1 >> s; ++y)
        for (std::size_t x = r.x0 >> s; x <= r.x1 >> s; ++x) {
          const std::size_t c = y * level.nx + x;
          for (std::size_t i = level.start[c]; i < level.start[c + 1]; ++i) {
            const std::size_t k = level.items[i];
            // Offered at the first coarse cell of r where it lies.
            if ((x != r.x0 >> s && x != corner_[k].x >> s) || (y != r.y0 >> s && y != corner_[k].y >> s)) continue;
            if (b.meets(boxes_[k])) g(first_cell(key, k), k);
          }
        }
    }
  }

  // Calls g(cell, k) for every item of the fine grid whose box meets b, at
  // the first cell of q where both lie.
  template <typename G>
  void fine_near(const PlaneBox& b, const Cells& q, G&& g) const {
    for (std::size_t y = q.y0; y <= q.y1; ++y)
      for (std::size_t x = q.x0; x <= q.x1; ++x) {
        const std::size_t c = y * nx_ + x;
        for (std::size_t i = start_[c]; i < start_[c + 1]; ++i) {
          const std::size_t entry = items_[i];
          // An item listed in a cell before this one in the question's
          // range was offered there.
          if ((x != q.x0 && !(entry & kFirstColumn)) || (y != q.y0 && !(entry & kFirstRow))) continue;
          const std::size_t k = entry >> kFlagBits;
          if (b.meets(boxes_[k])) g(c, k);
        }
      }
  }

  // The fine cell of each item's lower-left corner (listed items only).
  struct Corner {
    std::size_t x, y;
  };

  std::vector<PlaneBox> boxes_;
  std::vector<Corner> corner_;
  PlaneBox all_;
  bool empty_ = true;  // no item is offered
  double inv_ = 1.0;
  std::size_t nx_ = 1, ny_ = 1;
  std::vector<std::size_t> start_;
  // Each cell's items, cell after cell, each as its number shifted up by
  // kFlagBits, with kFirstColumn (kFirstRow) set where the cell is in the
  // first column (row) of the item's cells: a question then tells whether
  // it met the item before without reading anything of the item's own.
  // Made without a first fill, so that the threads that fill it touch its
  // memory first. Shared by copies: it never changes once made.
  static constexpr unsigned kFlagBits = 2;
  static constexpr std::size_t kFirstColumn = 1, kFirstRow = 2;
  std::shared_ptr<const std::size_t[]> items_;
  // The coarser grids that hold items, finest first.
  std::vector<Coarse> coarse_;
};

}  // namespace karvel
