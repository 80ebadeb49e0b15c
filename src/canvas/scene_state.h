#pragma once
// The two world-to-screen mappings of the canvas. Both put the lower-left
// corner of a bounding box 50 px in from the widget's left and bottom edges,
// fit the box with one uniform scale times the zoom factor, and add the view
// offsets; north is up. World values stay doubles all the way to the screen,
// so six- and seven-digit survey coordinates draw without jitter.
#include <QPointF>
#include <QTransform>
#include <optional>
#include <vector>

#include "canvas/state/canvas_types.h"

namespace karvel {

constexpr double kScenePaddingPx = 50.0;
constexpr double kMinSceneExtentM = 1.0;     // scene transform: an extent counts at least 1 m
constexpr double kZeroPointExtentM = 100.0;  // point-bounds transform: a zero extent counts 100 m
constexpr double kMinSceneScale = 1e-9;

// The view for one paint or pick.
struct SceneState {
  bool valid = false;
  // The window's survey point list itself when the box came from the points.
  const std::vector<Point*>* points = nullptr;
  double min_east = 0.0;
  double max_east = 0.0;
  double min_north = 0.0;
  double max_north = 0.0;
  double east_range = 1.0;
  double north_range = 1.0;
  double scale = 1.0;
  double base_scale = 1.0;
  double padding = kScenePaddingPx;
  int width = 0;
  int height = 0;
  double offset_x = 0.0;
  double offset_y = 0.0;

  QPointF to_screen_coords(double east, double north) const {
    return {padding + (east - min_east) * scale + offset_x,
            height - (padding + (north - min_north) * scale + offset_y)};
  }
  QPointF to_screen_point(const Point& p) const { return to_screen_coords(p.east, p.north); }
  Vec2 to_world(const QPointF& screen) const {
    return {min_east + (screen.x() - offset_x - padding) / scale,
            min_north + (height - screen.y() - offset_y - padding) / scale};
  }
  // World (x = east, y = north) to screen as one affine map.
  QTransform transform() const;
};

// The view triple and widget size both mappings start from.
struct ViewParams {
  double zoom_factor = 1.0;
  double offset_x = 0.0;
  double offset_y = 0.0;
  int width = 0;
  int height = 0;
};

// Scene state from whatever data give a box: survey points, else contour
// vertices, else TIN vertices. Without any, an invalid state.
SceneState build_scene_state(const ViewParams& view, const std::optional<PointBounds>& point_bounds,
                             const std::vector<Point*>* points, const std::optional<PointBounds>& fallback_bounds);

// The point-bounds transform: the survey points' box alone, a zero extent
// counting 100 m.
struct PointTransform {
  PointBounds bounds;
  double scale = 1.0;  // pixels per metre, zoom included
  double offset_x = 0.0;
  double offset_y = 0.0;
  int height = 0;

  static PointTransform make(const PointBounds& bounds, const ViewParams& view);
  // Unzoomed fit of the box into the widget less its margins.
  static double base_scale(const PointBounds& bounds, int width, int height);
  QPointF to_screen(double east, double north) const {
    return {kScenePaddingPx + (east - bounds.min_east) * scale + offset_x,
            height - (kScenePaddingPx + (north - bounds.min_north) * scale + offset_y)};
  }
  NorthEast to_world(const QPointF& screen) const {
    return {bounds.min_north + (height - (screen.y() + offset_y) - kScenePaddingPx) / scale,
            bounds.min_east + (screen.x() - offset_x - kScenePaddingPx) / scale};
  }
};

// Extents of the point-bounds transform: a zero extent counts 100 m.
double point_extent(double lo, double hi);

}  // namespace karvel
