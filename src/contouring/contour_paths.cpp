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

std::vector<ContourPath> build_contour_paths(const std::vector<ElevationContour>& contours, int chaikin_iterations) {
  std::vector<ContourPath> paths;
  for (const ElevationContour& level : contours) {
    for (const Polyline& polyline : level.polylines) {
      if (polyline.size() < 2) continue;
      Polyline smoothed;
      try {
        smoothed = _smooth_contour_polyline(polyline, chaikin_iterations);
      } catch (const std::exception&) {
        smoothed.clear();
      }
      paths.push_back({level.thick, _build_polyline_path_simple(smoothed.empty() ? polyline : smoothed)});
    }
  }
  return paths;
}

}  // namespace karvel
