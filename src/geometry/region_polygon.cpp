#include "geometry/region_polygon.h"

#include <cmath>

#include "geometry/geos_scope.h"

namespace karvel {

namespace {
constexpr int kBufferQuadrantSegments = 8;
}  // namespace

bool ring_forms_polygon(const Polyline& ring) {
  for (const Vec2& v : ring) {
    if (!std::isfinite(v.x) || !std::isfinite(v.y)) return false;
  }
  // GEOS closes the ring itself; a closing vertex already there is not
  // repeated, and a ring needs four positions with the closing one.
  const bool closed = ring.size() > 1 && ring.front() == ring.back();
  return (closed ? ring.size() - 1 : ring.size()) >= 3;
}

std::optional<std::vector<PlanePolygon>> region_polygon_of(const Polyline& ring) {
  if (!ring_forms_polygon(ring)) return std::nullopt;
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
