#pragma once
// One raster image of the displayed contour paths for a view, painted off
// the GUI thread. It reads only the paths' points (no cached state of the
// shared paths), so a worker may paint from paths the canvas also holds.
#include <QImage>
#include <QTransform>
#include <functional>
#include <stdexcept>
#include <vector>

#include "contouring/contour_paths.h"

namespace karvel {

struct RasterCancelled : std::runtime_error {
  RasterCancelled() : std::runtime_error("raster cancelled") {}
};

// A transparent premultiplied ARGB image of width x height pixels (each at
// least 1; above 100000 is refused with std::invalid_argument), every
// non-empty path stroked under `transform` with the contour layer's pen for
// its kind: index (120, 72, 0) 2 px, ordinary (160, 100, 40) 1 px, cosmetic,
// round joins and caps, antialiased. `cancelled` is asked between paths;
// when it answers true the paint ends with RasterCancelled.
QImage render_contour_raster(int width, int height, const QTransform& transform, const std::vector<ContourPath>& paths,
                             const std::function<bool()>& cancelled = {});

}  // namespace karvel
