#pragma once
// The elevation contours as drawn (each polyline smoothed), with a grid over
// their segments, for finding the contour point nearest a screen position
// without visiting every smoothed vertex.
#include <QPointF>
#include <cstddef>
#include <functional>
#include <optional>
#include <vector>

#include "core/records.h"

namespace karvel {

// The nearest point of a drawn contour: the level's and the polyline's
// positions, the point on the smoothed polyline, its screen distance.
struct ContourHit {
  int contour = -1;
  int polyline = -1;
  Vec2 snap;
  double distance_px = 0.0;
};

// How the plan lies on the screen: a north-up mapping of one scale.
struct ScreenMapping {
  std::function<QPointF(const Vec2&)> to_screen;
  double pixels_per_metre = 1.0;
};

class ContourHitIndex {
 public:
  // Every polyline of at least two points, all finite, of a record at a
  // level (`at_a_level`), smoothed with
  // `passes` (the stored polyline when smoothing gives fewer than two
  // points).
  ContourHitIndex(const std::vector<ElevationContour>& contours, int passes);

  // The segment whose screen distance to `cursor` is least and below
  // max_px + 1, the first in (level, polyline, segment) order of equally
  // near ones: what a scan of every segment in that order answers. Each
  // candidate is measured on the screen (vertices mapped, projection clamped
  // to the segment, a segment shorter than 1e-9 px counting as its first
  // vertex); the snap point lies at the same fraction of the segment on the
  // plan. `cursor_world` is the cursor on the plan.
  std::optional<ContourHit> nearest(const ScreenMapping& view, const QPointF& cursor, Vec2 cursor_world,
                                    double max_px) const;

  std::size_t segment_count() const { return segments_; }
  std::size_t polyline_count() const { return lines_.size(); }

 private:
  struct Line {
    int contour = 0;
    int polyline = 0;
    std::size_t begin = 0;  // first vertex in vertices_
    std::size_t end = 0;    // one past the last
  };
  // The cells a segment passes through, each once, in a fixed order.
  template <class Visit>
  void for_each_cell_of_segment(std::size_t v, Visit&& visit) const;

  std::vector<Vec2> vertices_;  // every smoothed polyline, one after the other
  std::vector<Line> lines_;     // in (level, polyline) order
  std::size_t segments_ = 0;
  // Segment i runs from vertices_[i] to vertices_[i + 1]. The grid lists, per
  // cell, the segments that pass through it, in ascending order.
  double origin_x_ = 0.0;
  double origin_y_ = 0.0;
  double cell_ = 1.0;
  std::size_t cols_ = 0;
  std::size_t rows_ = 0;
  std::vector<std::size_t> cell_start_;  // cols_ * rows_ + 1 offsets into cell_segments_
  std::vector<std::size_t> cell_segments_;
};

}  // namespace karvel
