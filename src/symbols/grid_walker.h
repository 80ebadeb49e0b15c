#pragma once
// The staggered grid that lays out area patterns: columns from west to east,
// each column's nodes from south to north, odd columns lifted north. Every
// pattern (the cached builders, the gravel and boulder drawing, the stone
// tiles, and the writers that lay the same patterns out again) walks it
// with its own steps, margins and lift.
//
// Positions advance by repeated addition in double, so every consumer that
// walks the same box with the same steps meets the very same node values.
// The number of nodes is counted from box and steps before anything is laid
// out; a grid above the cap is not walked at all.
#include <cstddef>
#include <vector>

#include "core/records.h"
#include "surface/grid_nodes.h"

namespace karvel {

// Bounding box of an outline, metres (x east, y north).
struct GridBox {
  double min_x = 0.0;
  double max_x = 0.0;
  double min_y = 0.0;
  double max_y = 0.0;
  // The box of `outline`; empty (`valid` false) without vertices.
  static GridBox of(const Polyline& outline);
  bool valid = false;
};

// One grid, already scaled to metres on the ground.
struct GridSteps {
  double column_step = 1.0;
  double row_step = 1.0;
  double column_margin = 0.0;  // the last column may lie this far east of the box
  double row_margin = 0.0;     // the last node of a column may lie this far north of the box
  double odd_lift = 0.0;       // odd columns start this much further north
  double west_margin = 0.0;    // the first column lies this far west of the box
  double south_margin = 0.0;   // a column's first node lies this far south of the box

  // Every value multiplied by `k`.
  GridSteps scaled(double k) const;
};

class StaggeredGrid {
 public:
  // Counts the nodes; lays out the column and row positions only when the
  // count is finite and at most `max_nodes` (each node standing for
  // `weight` primitives, for a walk that tests several positions per node).
  StaggeredGrid(const GridBox& box, const GridSteps& steps, std::size_t max_nodes = kMaxGridNodes, double weight = 1.0);

  // Nodes counted from box and steps (infinite for steps that are not
  // positive finite numbers, or a box that is not finite).
  double node_count() const { return count_; }
  // Whether the grid was laid out: false when it holds more than the cap.
  bool walkable() const { return walkable_; }

  // Column positions, west to east.
  const std::vector<double>& columns() const { return columns_; }
  // Node positions of the even (0) and odd (1) columns, south to north.
  const std::vector<double>& rows(std::size_t parity) const { return rows_[parity & 1U]; }

  // Every node: visit(x, y, column index, row index), column by column.
  template <class Visit>
  void for_each_node(Visit&& visit) const {
    for (std::size_t c = 0; c < columns_.size(); ++c) {
      const std::vector<double>& ys = rows(c);
      for (std::size_t r = 0; r < ys.size(); ++r) visit(columns_[c], ys[r], c, r);
    }
  }

  // The nodes inside `outline` by the even-odd rule (outline_contains),
  // in walk order: visit(x, y). Edge crossings are computed once per row,
  // so the cost grows with nodes plus crossings, not nodes times edges.
  template <class Visit>
  void for_each_inside(const Polyline& outline, Visit&& visit) const;
  // The same nodes as a list, in walk order.
  std::vector<Vec2> inside_nodes(const Polyline& outline) const;

 private:
  double count_ = 0.0;
  bool walkable_ = false;
  std::vector<double> columns_;
  std::vector<double> rows_[2];
};

// The even-odd test of a point against a closed outline (the last vertex
// joined to the first): an edge counts when its ends lie on opposite sides
// of the point's north value (one above, one at or below) and the point lies
// west of the edge's east value there, interpolated with 1e-12 added to the
// edge's north difference. Nodes on the west and south sides of an
// axis-parallel rectangle count as inside, those on its east and north sides
// do not.
bool outline_contains(const Polyline& outline, double x, double y);

// The same test for many points that share a few north values: the
// crossings of each of those rows are computed once and sorted, so a point
// costs a binary search. Gives exactly outline_contains's answers.
class OutlineRows {
 public:
  OutlineRows(const Polyline& outline, std::vector<double> row_values);
  // Index of the row at north value `y`, or npos.
  std::size_t row_of(double y) const;
  bool contains(std::size_t row, double x) const;
  // Any point; a north value that is no row falls back on outline_contains.
  bool contains(double x, double y) const;
  static constexpr std::size_t npos = static_cast<std::size_t>(-1);

 private:
  Polyline outline_;
  std::vector<double> rows_;
  std::vector<std::size_t> start_;  // crossings of row r: [start_[r], start_[r + 1])
  std::vector<double> crossings_;
};

template <class Visit>
void StaggeredGrid::for_each_inside(const Polyline& outline, Visit&& visit) const {
  if (columns_.empty()) return;
  std::vector<double> all = rows_[0];
  all.insert(all.end(), rows_[1].begin(), rows_[1].end());
  const OutlineRows rows_of(outline, std::move(all));
  std::vector<std::size_t> index[2];
  for (std::size_t parity = 0; parity < 2; ++parity) {
    index[parity].reserve(rows_[parity].size());
    for (double y : rows_[parity]) index[parity].push_back(rows_of.row_of(y));
  }
  for (std::size_t c = 0; c < columns_.size(); ++c) {
    const double x = columns_[c];
    const std::vector<double>& ys = rows_[c & 1U];
    const std::vector<std::size_t>& at = index[c & 1U];
    for (std::size_t r = 0; r < ys.size(); ++r)
      if (rows_of.contains(at[r], x)) visit(x, ys[r]);
  }
}

}  // namespace karvel
