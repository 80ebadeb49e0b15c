#include "geometry/region_polygon.h"

#include <cmath>

#include "geometry/geos_scope.h"

namespace karvel {

namespace {
constexpr int kBufferQuadrantSegments = 8;
}  // namespace

std::optional<std::vector<PlanePolygon>> region_polygon_of(const Polyline& ring) {
  if (ring.size() < 3) return std::nullopt;
  for (const Vec2& v : ring) {
    if (!std::isfinite(v.x) || !std::isfinite(v.y)) return std::nullopt;
  }
  GeosScope geos;
  GEOSGeometry* polygon = geos.kept_polygon(ring);
  if (!polygon) return std::nullopt;
  const GEOSGeometry* area = polygon;
  if (GEOSisValid_r(geos.h(), polygon) != 1) {
    area = geos.keep(GEOSBuffer_r(geos.h(), polygon, 0.0, kBufferQuadrantSegments));
    if (!area) return std::nullopt;
  }
  std::vector<PlanePolygon> parts;
  geos.collect_polygons(area, parts);
  return parts;
}

}  // namespace karvel
