/*
 * Wraps one GEOS reentrant context and every geometry registered through own, so callers build
 * polygons, points and lines from Polylines and read GEOS results back without freeing each piece.
 * linear_ring makes an unowned ring that polygon hands to GEOS inside a new polygon, and the
 * polygon is then registered. The destructor frees the registered prepared geometries, then the
 * registered geometries, then finishes the context, so nothing made here may be used once the Geos
 * is gone.
 */
#include "surface/geos_support.h"

namespace karvel {

Geos::Geos() : handle_(GEOS_init_r()) {}

Geos::~Geos() {
  // Prepared geometries go first: each refers to a base geometry that must still exist when it is
  // destroyed.
  for (const GEOSPreparedGeometry* p : prepared_) GEOSPreparedGeom_destroy_r(handle_, p);
  for (GEOSGeometry* g : owned_) GEOSGeom_destroy_r(handle_, g);
  GEOS_finish_r(handle_);
}

GEOSGeometry* Geos::own(GEOSGeometry* g) {
  if (g) owned_.push_back(g);
  return g;
}

const GEOSPreparedGeometry* Geos::own(const GEOSPreparedGeometry* g) {
  if (g) prepared_.push_back(g);
  return g;
}

GEOSGeometry* Geos::linear_ring(const Polyline& ring) {
  if (ring.empty()) return nullptr;
  // A ring whose last vertex repeats its first drops that copy, and the loop below closes every
  // ring by writing vertex 0 again: {A,B,C,A} and {A,B,C} both give A,B,C,A.
  const bool closed = ring.front() == ring.back() && ring.size() > 1;
  const size_t n = closed ? ring.size() - 1 : ring.size();
  GEOSCoordSequence* seq = GEOSCoordSeq_create_r(handle_, static_cast<unsigned int>(n + 1), 2);
  if (!seq) return nullptr;
  for (size_t i = 0; i <= n; ++i) {
    const Vec2& v = ring[i % n];
    GEOSCoordSeq_setXY_r(handle_, seq, static_cast<unsigned int>(i), v.x, v.y);
  }
  return GEOSGeom_createLinearRing_r(handle_, seq);  // takes the sequence
}

GEOSGeometry* Geos::polygon(const Polyline& ring) {
  GEOSGeometry* shell = linear_ring(ring);
  if (!shell) return nullptr;
  GEOSGeometry* polygon = GEOSGeom_createPolygon_r(handle_, shell, nullptr, 0);  // takes the shell
  // The shell is freed here only when no polygon came back; own then returns null.
  if (!polygon) GEOSGeom_destroy_r(handle_, shell);
  return own(polygon);
}

GEOSGeometry* Geos::polygon(const PlanePolygon& p) {
  GEOSGeometry* shell = linear_ring(p.outer);
  if (!shell) return nullptr;
  std::vector<GEOSGeometry*> holes;
  holes.reserve(p.holes.size());
  for (const Polyline& h : p.holes) {
    GEOSGeometry* hole = linear_ring(h);
    if (!hole) {
      // A failed hole frees the rings already made, as none of them has yet been handed to GEOS.
      for (GEOSGeometry* made : holes) GEOSGeom_destroy_r(handle_, made);
      GEOSGeom_destroy_r(handle_, shell);
      return nullptr;
    }
    holes.push_back(hole);
  }
  GEOSGeometry* polygon =
      GEOSGeom_createPolygon_r(handle_, shell, holes.data(), static_cast<unsigned int>(holes.size()));
  if (!polygon) {
    for (GEOSGeometry* made : holes) GEOSGeom_destroy_r(handle_, made);
    GEOSGeom_destroy_r(handle_, shell);
  }
  return own(polygon);
}

GEOSGeometry* Geos::polygons(const std::vector<PlanePolygon>& parts) {
  // One part stays a plain polygon rather than a one-member multipolygon.
  if (parts.size() == 1) return polygon(parts.front());
  std::vector<GEOSGeometry*> made;
  made.reserve(parts.size());
  for (const PlanePolygon& p : parts) {
    GEOSGeometry* g = polygon(p);
    if (!g) return nullptr;
    // The collection takes the clones; the originals stay registered with this context and are
    // freed with it.
    made.push_back(GEOSGeom_clone_r(handle_, g));
  }
  return own(
      GEOSGeom_createCollection_r(handle_, GEOS_MULTIPOLYGON, made.data(), static_cast<unsigned int>(made.size())));
}

GEOSGeometry* Geos::point(double x, double y) {
  return own(GEOSGeom_createPointFromXY_r(handle_, x, y));
}

GEOSGeometry* Geos::new_line(const Polyline& line) {
  GEOSCoordSequence* seq = GEOSCoordSeq_create_r(handle_, static_cast<unsigned int>(line.size()), 2);
  if (!seq) return nullptr;
  for (size_t i = 0; i < line.size(); ++i)
    GEOSCoordSeq_setXY_r(handle_, seq, static_cast<unsigned int>(i), line[i].x, line[i].y);
  return GEOSGeom_createLineString_r(handle_, seq);
}

Polyline Geos::coordinates(const GEOSGeometry* g) const {
  Polyline out;
  const GEOSCoordSequence* seq = GEOSGeom_getCoordSeq_r(handle_, g);
  unsigned int size = 0;
  if (!seq || !GEOSCoordSeq_getSize_r(handle_, seq, &size)) return out;
  out.reserve(size);
  for (unsigned int i = 0; i < size; ++i) {
    double x = 0.0, y = 0.0;
    GEOSCoordSeq_getXY_r(handle_, seq, i, &x, &y);
    out.push_back({x, y});
  }
  return out;
}

void Geos::collect_polygons(const GEOSGeometry* g, std::vector<PlanePolygon>& out) const {
  const int type = GEOSGeomTypeId_r(handle_, g);
  if (type == GEOS_POLYGON) {
    // Empty polygons are skipped; types other than polygons, multipolygons and collections add
    // nothing.
    if (GEOSisEmpty_r(handle_, g) == 1) return;
    PlanePolygon p;
    p.outer = coordinates(GEOSGetExteriorRing_r(handle_, g));
    const int holes = GEOSGetNumInteriorRings_r(handle_, g);
    for (int k = 0; k < holes; ++k) p.holes.push_back(coordinates(GEOSGetInteriorRingN_r(handle_, g, k)));
    out.push_back(std::move(p));
  } else if (type == GEOS_MULTIPOLYGON || type == GEOS_GEOMETRYCOLLECTION) {
    const int n = GEOSGetNumGeometries_r(handle_, g);
    for (int k = 0; k < n; ++k) collect_polygons(GEOSGetGeometryN_r(handle_, g, k), out);
  }
}

double Geos::area(const GEOSGeometry* g) const {
  double a = 0.0;
  if (!g || GEOSArea_r(handle_, g, &a) != 1) return 0.0;
  return a;
}

}  // namespace karvel
