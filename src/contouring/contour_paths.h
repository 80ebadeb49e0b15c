#pragma once
// Contour polylines as vector paths in world coordinates (x = east,
// y = north), smoothed as they are shown: what the canvas layer, its scene
// picture and the contour rasters draw.
#include <QPainterPath>
#include <QRectF>
#include <memory>
#include <vector>

#include "core/records.h"

namespace karvel {

// A displayed contour polyline: index flag and path in world coordinates;
// the canvas may add the world box of each stretch of kChunk elements (with
// the element before it), so that drawing a small place walks only the
// stretches near it.
struct ContourPath {
  static constexpr int kChunk = 64;
  bool thick = false;
  QPainterPath path;
  std::shared_ptr<const std::vector<QRectF>> chunks;
};

// A move to the first point and a line to each further one; not closed
// explicitly. Empty for an empty polyline.
QPainterPath _build_polyline_path_simple(const Polyline& polyline);

// The displayed path of one polyline of at least two points: smoothed by
// `chaikin_iterations` passes (the stored polyline when smoothing fails or
// gives nothing).
ContourPath build_contour_path(const Polyline& polyline, bool thick, int chaikin_iterations);

// One path for every polyline of at least two points, in the order of the
// levels and of their polylines, each smoothed by `chaikin_iterations`
// passes (the stored polyline when smoothing fails or gives nothing).
std::vector<ContourPath> build_contour_paths(const std::vector<ElevationContour>& contours, int chaikin_iterations);

}  // namespace karvel
