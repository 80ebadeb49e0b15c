/*
 * Builds the canvas's two world-to-screen mappings. build_scene_state takes the survey points'
 * box, or else a fallback box, and fits it with clamps: each extent is at least 1 m, the usable
 * size at least 1 px and the scale at least 1e-9. PointTransform fits the points' box alone, and
 * only replaces an extent of exactly zero with 100 m.
 */
#include "canvas/scene_state.h"

#include <algorithm>

namespace karvel {

QTransform SceneState::transform() const {
  // translate(-min) then scale(s, -s) then translate(padding + offset_x, height - padding - offset_y)
  const double dx = padding + offset_x - min_east * scale;
  const double dy = height - padding - offset_y + min_north * scale;
  return QTransform(scale, 0.0, 0.0, -scale, dx, dy);
}

SceneState build_scene_state(const ViewParams& view, const std::optional<PointBounds>& point_bounds,
                             const std::vector<Point*>* points, const std::optional<PointBounds>& fallback_bounds) {
  SceneState s;
  s.width = std::max(1, view.width);
  s.height = std::max(1, view.height);
  s.padding = kScenePaddingPx;
  s.offset_x = view.offset_x;
  s.offset_y = view.offset_y;
  // The points' box wins; the fallback box is used only when there are no points.
  const std::optional<PointBounds>& box = point_bounds ? point_bounds : fallback_bounds;
  if (!box) {
    s.scale = view.zoom_factor;
    s.base_scale = view.zoom_factor;
    return s;
  }
  s.valid = true;
  // The point list is exposed only when it supplied the box, so callers never pair it with a
  // fallback box.
  s.points = point_bounds ? points : nullptr;
  s.min_east = box->min_east;
  s.max_east = box->max_east;
  s.min_north = box->min_north;
  s.max_north = box->max_north;
  // For example, a single point gives a range of 1 m, not 0, which keeps the division below
  // finite.
  s.east_range = std::max(box->max_east - box->min_east, kMinSceneExtentM);
  s.north_range = std::max(box->max_north - box->min_north, kMinSceneExtentM);
  const double usable_w = std::max(s.width - 2.0 * s.padding, 1.0);
  const double usable_h = std::max(s.height - 2.0 * s.padding, 1.0);
  // The smaller ratio makes both axes fit: a 700 × 500 usable area over 100 m × 50 m gives min(7,
  // 10) = 7 px per metre.
  s.base_scale = std::min(usable_w / s.east_range, usable_h / s.north_range);
  s.scale = std::max(s.base_scale * view.zoom_factor, kMinSceneScale);
  return s;
}

double point_extent(double lo, double hi) {
  const double extent = hi - lo;
  // For example, points that all share one east give an east extent of 100 m.
  return extent == 0.0 ? kZeroPointExtentM : extent;
}

double PointTransform::base_scale(const PointBounds& b, int width, int height) {
  const double east_extent = point_extent(b.min_east, b.max_east);
  const double north_extent = point_extent(b.min_north, b.max_north);
  return std::min((width - 2.0 * kScenePaddingPx) / east_extent, (height - 2.0 * kScenePaddingPx) / north_extent);
}

PointTransform PointTransform::make(const PointBounds& b, const ViewParams& view) {
  PointTransform t;
  t.bounds = b;
  t.scale = base_scale(b, view.width, view.height) * view.zoom_factor;
  t.offset_x = view.offset_x;
  t.offset_y = view.offset_y;
  t.height = view.height;
  return t;
}

}  // namespace karvel
