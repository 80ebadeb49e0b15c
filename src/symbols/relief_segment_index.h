#pragma once
// A uniform grid over the segments of a polyline (or over loose points, as
// segments of zero length) that answers nearest and first-crossed queries
// with the same first-wins choice as a scan of every segment in order.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/records.h"

namespace karvel {

// Distance from q to the segment a-b with the projection clamped to its
// ends; a segment of zero length is its point.
double distance_to_segment(const Vec2& q, const Vec2& a, const Vec2& b);

class SegmentIndex {
 public:
  // Segment i runs from starts[i] to ends[i].
  SegmentIndex(std::vector<Vec2> starts, std::vector<Vec2> ends);
  // The segments of a polyline, in order.
  static SegmentIndex of_polyline(const std::vector<Vec2>& line);
  // Each point as a segment of zero length.
  static SegmentIndex of_points(const std::vector<Vec2>& points);

  std::size_t size() const { return starts_.size(); }

  // The segment nearest to q, the lowest index on ties; size() when empty.
  std::size_t nearest(const Vec2& q) const;
  // The lowest-index segment that the ray from `origin` along the unit
  // direction `dir` crosses: determinant magnitude at least 1e-12, ray
  // parameter at least 0, segment parameter in [0, 1]. size() when none.
  std::size_t first_crossed(const Vec2& origin, const Vec2& dir) const;

 private:
  long long column_of(double x) const;
  long long row_of(double y) const;
  // Calls visit(segment) once per query for each segment listed in cell
  // (column, row), when that cell lies in the grid.
  template <typename Visit>
  void visit_cell(long long column, long long row, Visit&& visit) const;

  std::vector<Vec2> starts_, ends_;
  double x0_ = 0.0, y0_ = 0.0, cell_ = 1.0;
  long long columns_ = 0, rows_ = 0;
  std::vector<std::size_t> cell_first_;  // columns_*rows_ + 1 offsets
  std::vector<std::size_t> cell_items_;
  mutable std::vector<std::uint32_t> seen_;
  mutable std::uint32_t stamp_ = 0;
};

}  // namespace karvel
