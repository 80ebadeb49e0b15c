/*
 * Turns a boundary ring into planar polygons through the GEOS C API. region_polygon_of builds a
 * polygon from the ring inside a Geos context that owns every geometry it makes. An invalid shape
 * is repaired with a zero-distance buffer. collect then walks the result and copies each non-empty
 * polygon's outer ring and holes.
 */
#include "surface/region_polygon.h"

#include <geos_c.h>

#include <algorithm>
#include <cmath>
#include <memory>

namespace karvel {

namespace {

constexpr int kBufferQuadrantSegments = 8;

// One GEOS context and the geometries made in it, freed on every way out.
class Geos {
 public:
  Geos() : handle_(GEOS_init_r()) {}
  ~Geos() {
    for (GEOSGeometry* g : owned_) GEOSGeom_destroy_r(handle_, g);
    GEOS_finish_r(handle_);
  }
  Geos(const Geos&) = delete;
  Geos& operator=(const Geos&) = delete;
  GEOSContextHandle_t h() const { return handle_; }
  GEOSGeometry* own(GEOSGeometry* g) {
    if (g) owned_.push_back(g);
    return g;
  }

 private:
  GEOSContextHandle_t handle_;
  std::vector<GEOSGeometry*> owned_;
};

// The sequence gets n + 1 points, because a GEOS linear ring must be closed: the last point
// repeats ring[0] through i % n.
GEOSGeometry* make_polygon(Geos& geos, const Polyline& ring) {
  const unsigned int n = static_cast<unsigned int>(ring.size());
  GEOSCoordSequence* seq = GEOSCoordSeq_create_r(geos.h(), n + 1, 2);
  if (!seq) return nullptr;
  for (unsigned int i = 0; i <= n; ++i) {
    const Vec2& v = ring[i % n];
    GEOSCoordSeq_setXY_r(geos.h(), seq, i, v.x, v.y);
  }
  GEOSGeometry* shell = GEOSGeom_createLinearRing_r(geos.h(), seq);  // takes the sequence
  if (!shell) return nullptr;
  GEOSGeometry* polygon = GEOSGeom_createPolygon_r(geos.h(), shell, nullptr, 0);  // takes the shell
  // The polygon takes ownership of the shell only when it is created. Otherwise the shell is
  // destroyed here and null is returned.
  if (!polygon) GEOSGeom_destroy_r(geos.h(), shell);
  return geos.own(polygon);
}

Polyline ring_points(Geos& geos, const GEOSGeometry* ring) {
  Polyline out;
  const GEOSCoordSequence* seq = GEOSGeom_getCoordSeq_r(geos.h(), ring);
  unsigned int size = 0;
  if (!seq || !GEOSCoordSeq_getSize_r(geos.h(), seq, &size)) return out;
  for (unsigned int i = 0; i < size; ++i) {
    double x = 0.0, y = 0.0;
    GEOSCoordSeq_getXY_r(geos.h(), seq, i, &x, &y);
    out.push_back({x, y});
  }
  return out;
}

// Multipolygons and collections are walked recursively. Any other type, such as a line or a point,
// adds nothing.
void collect(Geos& geos, const GEOSGeometry* g, std::vector<PlanePolygon>& out) {
  const int type = GEOSGeomTypeId_r(geos.h(), g);
  if (type == GEOS_POLYGON) {
    if (GEOSisEmpty_r(geos.h(), g) == 1) return;
    PlanePolygon p;
    p.outer = ring_points(geos, GEOSGetExteriorRing_r(geos.h(), g));
    const int holes = GEOSGetNumInteriorRings_r(geos.h(), g);
    for (int k = 0; k < holes; ++k) p.holes.push_back(ring_points(geos, GEOSGetInteriorRingN_r(geos.h(), g, k)));
    out.push_back(std::move(p));
  } else if (type == GEOS_MULTIPOLYGON || type == GEOS_GEOMETRYCOLLECTION) {
    const int n = GEOSGetNumGeometries_r(geos.h(), g);
    for (int k = 0; k < n; ++k) collect(geos, GEOSGetGeometryN_r(geos.h(), g, k), out);
  }
}

}  // namespace

std::optional<std::vector<PlanePolygon>> region_polygon_of(const Polyline& ring) {
  if (ring.size() < 3) return std::nullopt;
  for (const Vec2& v : ring) {
    if (!std::isfinite(v.x) || !std::isfinite(v.y)) return std::nullopt;
  }
  Geos geos;
  GEOSGeometry* polygon = make_polygon(geos, ring);
  if (!polygon) return std::nullopt;
  const GEOSGeometry* area = polygon;
  // A self-crossing or otherwise invalid ring goes through a zero-distance buffer, and the
  // buffer's result is collected in place of the polygon.
  if (GEOSisValid_r(geos.h(), polygon) != 1) {
    area = geos.own(GEOSBuffer_r(geos.h(), polygon, 0.0, kBufferQuadrantSegments));
    if (!area) return std::nullopt;
  }
  std::vector<PlanePolygon> parts;
  collect(geos, area, parts);
  // An empty list is different from nullopt: it means GEOS built the shape but no non-empty
  // polygon came out of it.
  return parts;
}

}  // namespace karvel
