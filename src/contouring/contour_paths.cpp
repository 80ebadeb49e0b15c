/*
 * Turns contour polylines into painter paths: build_contour_paths keeps each level's polylines of
 * two or more points, build_contour_path smooths each one, and the simple builder draws the result
 * as one move plus straight lines.
 */
#include "contouring/contour_paths.h"

#include <exception>

#include "contouring/contour_smoothing.h"

namespace karvel {

QPainterPath _build_polyline_path_simple(const Polyline& polyline) {
  QPainterPath path;
  if (polyline.empty()) return path;
  path.reserve(static_cast<int>(polyline.size()));
  path.moveTo(polyline.front().x, polyline.front().y);
  for (std::size_t i = 1; i < polyline.size(); ++i) path.lineTo(polyline[i].x, polyline[i].y);
  return path;
}

ContourPath build_contour_path(const Polyline& polyline, bool thick, int chaikin_iterations) {
  Polyline smoothed;
  try {
    smoothed = _smooth_contour_polyline(polyline, chaikin_iterations);
  } catch (const std::exception&) {
    // A throwing smoother counts as an empty result, so the stored polyline is drawn instead.
    smoothed.clear();
  }
  return {thick, _build_polyline_path_simple(smoothed.empty() ? polyline : smoothed)};
}

std::vector<ContourPath> build_contour_paths(const std::vector<ElevationContour>& contours, int chaikin_iterations) {
  std::vector<ContourPath> paths;
  for (const ElevationContour& level : contours)
    for (const Polyline& polyline : level.polylines)
      if (polyline.size() >= 2) paths.push_back(build_contour_path(polyline, level.thick, chaikin_iterations));
  return paths;
}

}  // namespace karvel
