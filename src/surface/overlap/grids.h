#pragma once
// The grids the overlap repair finds triangles, points and regions through:
// the TIN's triangles by cell, the refill's as it grows, the regions'
// footprints, the points in strips, and a triangle split point by point.
#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "core/large_buffer.h"
#include "core/run_shares.h"
#include "core/seeded_hash.h"
#include "surface/overlap/plane.h"

namespace karvel {
namespace overlap_detail {

// The triangles of a TIN by the grid cells their boxes cover, to find the
// triangles near a box without passing the whole list. A triangle whose box
// covers many cells, or has no finite box, is offered to every query.
class TriangleCells {
 public:
  TriangleCells(const std::vector<IndexTriple>& triangles, const std::vector<Vec2>& coords) {
    large_assign(seen_, triangles.size(), std::uint64_t{0});
    std::vector<Box> boxes;
    large_assign(boxes, triangles.size(), Box{});
    std::vector<char> usable(triangles.size(), 0);
    for (size_t k = 0; k < triangles.size(); ++k) {
      const IndexTriple& t = triangles[k];
      if (t[0] == kNoIndex || t[1] == kNoIndex || t[2] == kNoIndex) continue;
      usable[k] = 1;
      for (size_t i : t) boxes[k].add(coords[i]);
    }
    build(boxes, usable);
  }

  // Over any boxes; those not `usable` are never visited.
  TriangleCells(const std::vector<Box>& boxes, const std::vector<char>& usable) {
    large_assign(seen_, boxes.size(), std::uint64_t{0});
    build(boxes, usable);
  }

  // Calls `visit(k)` once for every triangle whose box may meet `box` grown
  // by `margin` (and perhaps for some that do not).
  template <typename Visit>
  void visit(const Box& box, double margin, Visit visit) const {
    ++stamp_;
    for (size_t k : wide_) visit(k);
    for_each_cell(box, margin, [&](size_t cell) { visit_unseen(cell, visit); });
  }

  // Appends the cells `visit(box, margin)` reads.
  void cells_of(const Box& box, double margin, std::vector<size_t>& cells) const {
    for_each_cell(box, margin, [&cells](size_t cell) { cells.push_back(cell); });
  }

  // Calls `visit(k)` for every triangle in the cells and every triangle
  // offered to every query: what `visit` offers over the boxes whose cells
  // these are. It keeps no marks, so several threads may read at once, and a
  // triangle over several of the cells comes once per cell.
  template <typename Visit>
  void visit_cells_unmarked(const std::vector<size_t>& cells, Visit visit) const {
    for (size_t k : wide_) visit(k);
    for (size_t cell : cells)
      for (size_t n = start_[cell]; n < start_[cell + 1]; ++n) visit(items_[n]);
  }

  // Whether triangle k is offered to every query.
  bool offered_to_all(size_t k) const { return wide_flag_[k] != 0; }
  double cell_size() const { return cell_; }

  // The triangles `visit` would offer, ascending, without touching the
  // marks `visit` keeps: several threads may collect at once.
  void collect(const Box& box, double margin, std::vector<size_t>& out) const {
    // Over a large part of the grid (a merge's changed ground), marks in
    // list order spare the sort of a list that holds most triangles a few
    // times over.
    size_t offered = wide_.size();
    for_each_cell(box, margin, [&](size_t cell) { offered += start_[cell + 1] - start_[cell]; });
    const size_t count = seen_.size();
    if (offered >= kMarkedCollectFrom && offered >= count / 8) {
      std::vector<char> marked;
      large_assign(marked, count, char{0});
      for (size_t k : wide_) marked[k] = 1;
      for_each_cell(box, margin, [&](size_t cell) {
        for (size_t n = start_[cell]; n < start_[cell + 1]; ++n) marked[items_[n]] = 1;
      });
      out.clear();
      for (size_t k = 0; k < count; ++k)
        if (marked[k]) out.push_back(k);
      return;
    }
    out.assign(wide_.begin(), wide_.end());
    for_each_cell(box, margin, [&](size_t cell) {
      out.insert(out.end(), items_.begin() + static_cast<std::ptrdiff_t>(start_[cell]),
                 items_.begin() + static_cast<std::ptrdiff_t>(start_[cell + 1]));
    });
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
  }

 private:
  // Calls `f(cell)` for the cells `box` grown by `margin` reaches, row by row.
  template <typename F>
  void for_each_cell(const Box& box, double margin, F f) const {
    if (columns_ == 0) return;
    const double lo_x = box.min_x - margin, hi_x = box.max_x + margin;
    const double lo_y = box.min_y - margin, hi_y = box.max_y + margin;
    if (!(hi_x >= all_.min_x && lo_x <= all_.max_x && hi_y >= all_.min_y && lo_y <= all_.max_y)) return;
    for (size_t r = row(lo_y), r1 = row(hi_y); r <= r1; ++r)
      for (size_t c = column(lo_x), c1 = column(hi_x); c <= c1; ++c) f(r * columns_ + c);
  }
  // Calls `visit(k)` for the triangles of `cell` not yet seen under this stamp.
  template <typename Visit>
  void visit_unseen(size_t cell, Visit& visit) const {
    for (size_t n = start_[cell]; n < start_[cell + 1]; ++n) {
      const size_t k = items_[n];
      if (seen_[k] == stamp_) continue;
      seen_[k] = stamp_;
      visit(k);
    }
  }

  static constexpr size_t kMaxCellsPerAxis = 4096;
  static constexpr size_t kMaxCellsPerTriangle = 64;
  static constexpr size_t kMarkedCollectFrom = 512;

  void build(const std::vector<Box>& boxes, const std::vector<char>& usable) {
    wide_flag_.assign(boxes.size(), 0);
    for (size_t k = 0; k < boxes.size(); ++k)
      if (usable[k] && std::isfinite(boxes[k].min_x + boxes[k].max_x + boxes[k].min_y + boxes[k].max_y))
        all_.add_box(boxes[k]);
    const double width = all_.max_x - all_.min_x, height = all_.max_y - all_.min_y;
    if (!(width >= 0.0 && height >= 0.0)) {
      for (size_t k = 0; k < boxes.size(); ++k)
        if (usable[k]) {
          wide_.push_back(k);
          wide_flag_[k] = 1;
        }
      return;
    }
    // About one box per cell.
    const double side = std::max(std::sqrt(width * height / static_cast<double>(boxes.size() + 1)),
                                 std::max(width, height) / static_cast<double>(kMaxCellsPerAxis));
    cell_ = side > 0.0 ? side : 1.0;
    columns_ = static_cast<size_t>(width / cell_) + 1;
    rows_ = static_cast<size_t>(height / cell_) + 1;
    std::vector<size_t> counts;
    large_assign(counts, columns_ * rows_ + 1, size_t{0});
    // Each box's cells once: the columns and rows it spans.
    struct Span {
      std::uint32_t c0 = 1, c1 = 0, r0 = 1, r1 = 0;
    };
    std::vector<Span> spans;
    large_assign(spans, boxes.size(), Span{});
    auto each_cell = [&](const Span& b, auto&& f) {
      for (size_t r = b.r0; r <= b.r1; ++r)
        for (size_t c = b.c0; c <= b.c1; ++c) f(r * columns_ + c);
    };
    for (size_t k = 0; k < boxes.size(); ++k) {
      if (!usable[k]) continue;
      const Box& b = boxes[k];
      if (std::isfinite(b.min_x + b.max_x + b.min_y + b.max_y)) {
        const Span span{static_cast<std::uint32_t>(column(b.min_x)), static_cast<std::uint32_t>(column(b.max_x)),
                        static_cast<std::uint32_t>(row(b.min_y)), static_cast<std::uint32_t>(row(b.max_y))};
        if (size_t{span.c1 - span.c0 + 1} * size_t{span.r1 - span.r0 + 1} <= kMaxCellsPerTriangle) {
          spans[k] = span;
          each_cell(span, [&](size_t cell) { ++counts[cell + 1]; });
          continue;
        }
      }
      wide_.push_back(k);
      wide_flag_[k] = 1;
    }
    for (size_t c = 1; c < counts.size(); ++c) counts[c] += counts[c - 1];
    large_assign(start_, counts.size(), size_t{0});
    std::copy(counts.begin(), counts.end(), start_.begin());
    large_assign(items_, counts.back(), size_t{0});
    for (size_t k = 0; k < boxes.size(); ++k) each_cell(spans[k], [&](size_t cell) { items_[counts[cell]++] = k; });
  }

  size_t column(double x) const { return clamped_cell(x, all_.min_x, cell_, columns_); }
  size_t row(double y) const { return clamped_cell(y, all_.min_y, cell_, rows_); }

  Box all_;
  double cell_ = 1.0;
  size_t columns_ = 0, rows_ = 0;
  std::vector<size_t> start_, items_, wide_;
  std::vector<char> wide_flag_;
  mutable std::vector<std::uint64_t> seen_;
  mutable std::uint64_t stamp_ = 0;
};

// Triangles by the grid cells their boxes cover, as they are added: the
// refill's triangles for the regions after. Cells are hashed (open
// addressing into a list of the cells in use), so the grid holds only the
// cells in use; a triangle over many cells, or a query over more cells
// than are in use, goes through the lists whole.
class GrowingCells {
 public:
  using Key = std::pair<std::int64_t, std::int64_t>;

  explicit GrowingCells(double cell) : cell_(cell > 0.0 && std::isfinite(cell) ? cell : 1.0) {}

  // Whether a triangle of this box is offered to every query.
  bool wide(const Box& box) const {
    return !std::isfinite(box.min_x + box.max_x + box.min_y + box.max_y) || spread(box) > kMaxCellsPerTriangle;
  }
  double cell_size() const { return cell_; }

  void insert(size_t k, const Box& box) {
    if (wide(box)) {
      wide_.push_back(k);
      return;
    }
    for (std::int64_t r = key(box.min_y); r <= key(box.max_y); ++r)
      for (std::int64_t c = key(box.min_x); c <= key(box.max_x); ++c) {
        size_t& head = head_of({c, r});
        entries_.push_back({k, head});
        head = entries_.size() - 1;
      }
  }

  // Appends the cells `visit_cells_unmarked` reads for the box grown by `margin`
  // (perhaps some not in use).
  void cells_of(const Box& box, double margin, std::vector<Key>& keys) const {
    Box grown = box;
    grown.min_x -= margin;
    grown.min_y -= margin;
    grown.max_x += margin;
    grown.max_y += margin;
    if (!std::isfinite(grown.min_x + grown.max_x + grown.min_y + grown.max_y)) return;
    if (spread(grown) > static_cast<double>(cells_.size())) {
      for (const auto& entry : cells_) {
        const Key& cell = entry.first;
        if (cell.first >= key(grown.min_x) && cell.first <= key(grown.max_x) && cell.second >= key(grown.min_y) &&
            cell.second <= key(grown.max_y))
          keys.push_back(cell);
      }
      return;
    }
    for (std::int64_t r = key(grown.min_y); r <= key(grown.max_y); ++r)
      for (std::int64_t c = key(grown.min_x); c <= key(grown.max_x); ++c) keys.push_back({c, r});
  }

  // Calls `visit(k)` for every triangle in the cells and every wide one. It
  // keeps no marks, so several threads may read at once, and a triangle over
  // several of the cells comes once per cell.
  template <typename Visit>
  void visit_cells_unmarked(const std::vector<Key>& keys, Visit visit) const {
    for (size_t k : wide_) visit(k);
    for (const Key& cell : keys)
      for (size_t e = find(cell); e != kEnd; e = entries_[e].second) visit(entries_[e].first);
  }

 private:
  static constexpr size_t kMaxCellsPerTriangle = 64;
  static constexpr double kKeyLimit = 1e15;
  static constexpr size_t kFree = 0;  // a slot naming no cell; others name cell slot - 1
  static constexpr size_t kEnd = std::numeric_limits<size_t>::max();  // ends a cell's list

  std::int64_t key(double v) const {
    return static_cast<std::int64_t>(std::clamp(std::floor(v / cell_), -kKeyLimit, kKeyLimit));
  }
  double spread(const Box& b) const {
    return (static_cast<double>(key(b.max_x) - key(b.min_x)) + 1.0) *
           (static_cast<double>(key(b.max_y) - key(b.min_y)) + 1.0);
  }
  size_t slot_of(const Key& cell) const {
    const std::int64_t words[2] = {cell.first, cell.second};
    return static_cast<size_t>(seeded_hash(words, sizeof words)) & (slots_.size() - 1);
  }
  // The first entry of the cell's list, or kEnd.
  size_t find(const Key& cell) const {
    if (slots_.empty()) return kEnd;
    for (size_t i = slot_of(cell); slots_[i] != kFree; i = (i + 1) & (slots_.size() - 1))
      if (cells_[slots_[i] - 1].first == cell) return cells_[slots_[i] - 1].second;
    return kEnd;
  }
  size_t& head_of(const Key& cell) {
    if (!slots_.empty())
      for (size_t i = slot_of(cell); slots_[i] != kFree; i = (i + 1) & (slots_.size() - 1))
        if (cells_[slots_[i] - 1].first == cell) return cells_[slots_[i] - 1].second;
    if ((cells_.size() + 1) * 2 > slots_.size()) {
      slots_.assign(std::max<size_t>(16, slots_.size() * 2), kFree);
      for (size_t n = 0; n < cells_.size(); ++n) place(n);
    }
    cells_.push_back({cell, kEnd});
    place(cells_.size() - 1);
    return cells_.back().second;
  }
  void place(size_t n) {
    size_t i = slot_of(cells_[n].first);
    while (slots_[i] != kFree) i = (i + 1) & (slots_.size() - 1);
    slots_[i] = n + 1;
  }

  double cell_;
  // The cells in the order they came into use, each with the first entry of
  // its list: the triangles in it, the last added first, each entry naming
  // its triangle and the next entry. One list of entries for all cells
  // spares an allocation per cell.
  std::vector<std::pair<Key, size_t>> cells_;
  std::vector<std::pair<size_t, size_t>> entries_;
  std::vector<size_t> slots_;  // a power of two of them
  std::vector<size_t> wide_;
};

// A grid over the survey that tells whether the work of two regions can
// meet: what a region reads and what it writes become the cells of their
// boxes. The indices are clamped at the edges and grow with the
// coordinates, so two boxes that meet always share a cell.
class ConflictGrid {
 public:
  ConflictGrid(const Box& extent, double cell) {
    const double width = extent.max_x - extent.min_x, height = extent.max_y - extent.min_y;
    if (!(width >= 0.0 && height >= 0.0 && std::isfinite(width + height))) return;  // one cell
    origin_x_ = extent.min_x;
    origin_y_ = extent.min_y;
    // At most about kMaxCells cells, whatever the cell asked for.
    cell_ = std::max({cell, std::sqrt(width * height / static_cast<double>(kMaxCells)),
                      std::max(width, height) / static_cast<double>(kMaxCellsPerAxis)});
    if (!(cell_ > 0.0 && std::isfinite(cell_))) cell_ = std::max(1.0, std::max(width, height));
    columns_ = static_cast<size_t>(width / cell_) + 1;
    rows_ = static_cast<size_t>(height / cell_) + 1;
  }

  size_t size() const { return columns_ * rows_; }

  // The cells `box` grown by `margin` covers, and how many; none (and 0)
  // for a box that is not finite.
  size_t span(const Box& box, double margin) const {
    if (!finite(box, margin)) return 0;
    return (column(box.max_x + margin) - column(box.min_x - margin) + 1) *
           (row(box.max_y + margin) - row(box.min_y - margin) + 1);
  }
  template <typename F>
  void for_each_cell(const Box& box, double margin, F f) const {
    if (!finite(box, margin)) return;
    for (size_t r = row(box.min_y - margin), r1 = row(box.max_y + margin); r <= r1; ++r)
      for (size_t c = column(box.min_x - margin), c1 = column(box.max_x + margin); c <= c1; ++c) f(r * columns_ + c);
  }
  static bool finite(const Box& box, double margin) {
    return std::isfinite(box.min_x + box.max_x + box.min_y + box.max_y + margin);
  }

 private:
  static constexpr size_t kMaxCells = size_t{1} << 21;
  static constexpr size_t kMaxCellsPerAxis = 4096;

  size_t column(double x) const { return clamped_cell(x, origin_x_, cell_, columns_); }
  size_t row(double y) const { return clamped_cell(y, origin_y_, cell_, rows_); }

  double origin_x_ = 0.0, origin_y_ = 0.0, cell_ = 1.0;
  size_t columns_ = 1, rows_ = 1;
};

// The finite points in strips of equal count across east, each strip by
// north, to read those in a box without passing them all: a box reads the
// strips across its east range, and in each only the run across its north
// range. Equal counts keep a few far points from crowding one strip.
class PointStrips {
 public:
  explicit PointStrips(const std::vector<Vec2>& coords) {
    for (size_t i = 0; i < coords.size(); ++i)
      if (std::isfinite(coords[i].x) && std::isfinite(coords[i].y)) points_.push_back({coords[i], i});
    std::sort(points_.begin(), points_.end(), [](const Placed& a, const Placed& b) { return a.at.x < b.at.x; });
    const size_t per_strip = std::max<size_t>(1, static_cast<size_t>(std::sqrt(static_cast<double>(points_.size()))));
    for (size_t from = 0; from < points_.size(); from += per_strip) {
      const size_t to = std::min(points_.size(), from + per_strip);
      strips_.push_back({from, to, points_[from].at.x, points_[to - 1].at.x});
      std::sort(points_.begin() + static_cast<std::ptrdiff_t>(from), points_.begin() + static_cast<std::ptrdiff_t>(to),
                [](const Placed& a, const Placed& b) { return a.at.y < b.at.y; });
    }
  }

  // Calls `f(index, position)` for the points of the strips across `box`
  // grown by `margin` that lie across its north range: every point within
  // it, and some beside.
  template <typename F>
  void each_near(const Box& box, double margin, F f) const {
    const double lo_x = box.min_x - margin, hi_x = box.max_x + margin;
    const double lo_y = box.min_y - margin, hi_y = box.max_y + margin;
    auto strip = std::lower_bound(strips_.begin(), strips_.end(), lo_x,
                                  [](const Strip& s, double east) { return s.max_x < east; });
    for (; strip != strips_.end() && strip->min_x <= hi_x; ++strip) {
      const auto begin = points_.begin() + static_cast<std::ptrdiff_t>(strip->from);
      const auto end = points_.begin() + static_cast<std::ptrdiff_t>(strip->to);
      const auto below = [](const Placed& p, double north) { return p.at.y < north; };
      for (auto p = std::lower_bound(begin, end, lo_y, below); p != end && p->at.y <= hi_y; ++p) f(p->index, p->at);
    }
  }

 private:
  struct Placed {
    Vec2 at;
    size_t index;
  };
  struct Strip {
    size_t from, to;
    double min_x, max_x;
  };
  std::vector<Placed> points_;
  std::vector<Strip> strips_;  // by east
};

// A triangle split at points one after another, each point splitting the
// first piece (in the order the pieces were made, of those not split yet)
// that holds it off its corners: a point inside makes three pieces, one on
// a side two. The pieces made are kept with their children, so a point
// finds its pieces by descending from the whole through the pieces whose
// closed triangle holds it, not by reading every piece.
class SplitTree {
 public:
  void reset(const IndexTriple& whole) { nodes_.assign(1, Node{whole, 0, 0, true}); }

  void split_at(size_t i, const std::vector<Vec2>& coords) {
    const Vec2& p = coords[i];
    size_t first = kNoIndex;  // the earliest made unsplit piece holding p off its corners
    stack_.assign(1, 0);
    while (!stack_.empty()) {
      const size_t n = stack_.back();
      stack_.pop_back();
      const Node& node = nodes_[n];
      if (n >= first) continue;
      const Corners c{coords[node.t[0]], coords[node.t[1]], coords[node.t[2]]};
      if (node.whole) {
        if (holds_off_corner(c, p)) first = n;
        continue;
      }
      if (!holds_closed(c, p)) continue;
      for (size_t k = 0; k < node.children; ++k) stack_.push_back(node.first_child + k);
    }
    if (first == kNoIndex) return;
    const IndexTriple piece = nodes_[first].t;
    const Corners c{coords[piece[0]], coords[piece[1]], coords[piece[2]]};
    nodes_[first].whole = false;
    nodes_[first].first_child = nodes_.size();
    for (size_t e = 0; e < 3; ++e)
      if (orientation(c[e], c[(e + 1) % 3], p) != 0) {
        nodes_.push_back(Node{{piece[e], piece[(e + 1) % 3], i}, 0, 0, true});
        ++nodes_[first].children;
      }
  }

  // The pieces not split, in the order they were made.
  template <typename F>
  void each_piece(F f) const {
    for (const Node& node : nodes_)
      if (node.whole) f(node.t);
  }

 private:
  struct Node {
    IndexTriple t;
    size_t first_child;  // its pieces follow one another
    size_t children;
    bool whole;  // not split
  };
  std::vector<Node> nodes_;
  std::vector<size_t> stack_;
};

}  // namespace overlap_detail
}  // namespace karvel
