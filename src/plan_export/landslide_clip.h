#pragma once
// The contours redrawn inside a landslide: each polyline cut into the runs
// that lie inside the landslide's smoothed outline. The ends of every
// segment are tested by the even-odd ray rule of the pattern grids; a
// segment that leaves or enters the polygon is cut at the crossing nearest
// its inside end; a segment whose two ends lie outside adds nothing, even
// when it passes through the polygon.
#include <cstddef>
#include <vector>

#include "core/records.h"
#include "symbols/grid_walker.h"

namespace karvel {

// The runs of `polyline` inside `polygon` (a ring, not closed), each of at
// least two points, by testing every segment against every edge. No runs for
// fewer than two points or a polygon of fewer than three.
std::vector<Polyline> clip_polyline_to_polygon(const Polyline& polyline, const Polyline& polygon);

// The same runs for many polylines against one polygon, with the work culled
// by boxes: the polygon's edges are sorted into bands of north values, so a
// point test and a crossing search look only at the edges of their bands,
// and stretches of a polyline whose box misses the polygon's are passed over
// (both ends of each of their segments lie outside).
// The boxes of a polyline's stretches of kRunChunk segments (a stretch's
// last vertex is the next one's first).
constexpr std::size_t kRunChunk = 32;
std::vector<GridBox> chunk_boxes(const Polyline& polyline);

class PolygonRunClip {
 public:
  explicit PolygonRunClip(const Polyline& polygon);

  // The polygon's box grown by a margin that covers rounding, for culling.
  double min_x() const { return min_x_; }
  double max_x() const { return max_x_; }
  double min_y() const { return min_y_; }
  double max_y() const { return max_y_; }
  bool box_meets(double x0, double y0, double x1, double y1) const {
    return !(x1 < min_x_ || x0 > max_x_ || y1 < min_y_ || y0 > max_y_);
  }

  std::vector<Polyline> runs(const Polyline& polyline) const;
  // The same, with the boxes of the polyline's stretches computed before
  // (chunk_boxes), for a polyline cut against many polygons.
  std::vector<Polyline> runs(const Polyline& polyline, const std::vector<GridBox>& chunks) const;

 private:
  bool inside(const Vec2& p) const;
  std::size_t band_of(double y) const;
  // The first crossing (smallest parameter along a->b) or the last one.
  bool crossing(const Vec2& a, const Vec2& b, bool nearest_a, Vec2& at) const;

  Polyline polygon_;
  double min_x_ = 0.0, max_x_ = 0.0, min_y_ = 0.0, max_y_ = 0.0;
  double ring_min_y_ = 0.0, ring_max_y_ = 0.0, band_height_ = 1.0;
  std::vector<std::size_t> band_start_;  // edges of band b: band_edges_[band_start_[b] .. band_start_[b + 1])
  std::vector<std::size_t> band_edges_;
  mutable std::vector<std::size_t> seen_;  // per edge: the search that last looked at it
  mutable std::size_t search_ = 0;
  mutable std::vector<std::size_t> candidates_;
};

}  // namespace karvel
