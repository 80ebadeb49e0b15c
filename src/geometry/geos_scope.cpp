/*
 * Out-of-line members of GeosScope for raw geometries: they build rings, lines, polygons and
 * multipolygons from Polyline and PlanePolygon, and read coordinates, polygon parts and areas back
 * out. Geometries passed to keep() are stored in kept_ or kept_prepared_ until the destructor
 * frees them. Builders that fail return null rather than throwing, and the readers return empty or
 * zero.
 */
#include "geometry/geos_scope.h"

namespace karvel {

// Prepared geometries are destroyed before the geometries they may refer to, and GEOS_finish_r
// comes last because every destroy call still needs the handle.
GeosScope::~GeosScope() {
  for (const GEOSPreparedGeometry* p : kept_prepared_) GEOSPreparedGeom_destroy_r(h_, p);
  for (GEOSGeometry* g : kept_) GEOSGeom_destroy_r(h_, g);
  GEOS_finish_r(h_);
}

GEOSGeometry* GeosScope::keep(GEOSGeometry* g) {
  if (g) kept_.push_back(g);
  return g;
}

const GEOSPreparedGeometry* GeosScope::keep(const GEOSPreparedGeometry* g) {
  if (g) kept_prepared_.push_back(g);
  return g;
}

GEOSGeometry* GeosScope::new_ring(const Polyline& ring) const {
  if (ring.empty()) return nullptr;
  // A ring already closed (first equals last, more than one vertex) drops its repeat, so n counts
  // distinct vertices. The loop then writes n + 1 entries, with i % n repeating ring[0] at the
  // end. For five points where the last repeats the first, n is 4 and entry 4 is ring[0]; a single
  // point gives two equal entries.
  const bool closed = ring.front() == ring.back() && ring.size() > 1;
  const size_t n = closed ? ring.size() - 1 : ring.size();
  GEOSCoordSequence* seq = GEOSCoordSeq_create_r(h_, static_cast<unsigned int>(n + 1), 2);
  if (!seq) return nullptr;
  for (size_t i = 0; i <= n; ++i) {
    const Vec2& v = ring[i % n];
    GEOSCoordSeq_setXY_r(h_, seq, static_cast<unsigned int>(i), v.x, v.y);
  }
  return GEOSGeom_createLinearRing_r(h_, seq);  // takes the sequence
}

GEOSGeometry* GeosScope::kept_polygon(const Polyline& ring) {
  GEOSGeometry* shell = new_ring(ring);
  if (!shell) return nullptr;
  // Takes the shell, also when it fails (it frees it then).
  return keep(GEOSGeom_createPolygon_r(h_, shell, nullptr, 0));
}

GEOSGeometry* GeosScope::kept_polygon(const PlanePolygon& p) {
  GEOSGeometry* shell = new_ring(p.outer);
  if (!shell) return nullptr;
  std::vector<GEOSGeometry*> holes;
  holes.reserve(p.holes.size());
  for (const Polyline& h : p.holes) {
    GEOSGeometry* hole = new_ring(h);
    // Nothing has taken the shell or the holes made so far yet, so they are freed here before
    // returning null.
    if (!hole) {
      for (GEOSGeometry* made : holes) GEOSGeom_destroy_r(h_, made);
      GEOSGeom_destroy_r(h_, shell);
      return nullptr;
    }
    holes.push_back(hole);
  }
  // Takes the shell and the holes, also when it fails (it frees them then).
  return keep(GEOSGeom_createPolygon_r(h_, shell, holes.data(), static_cast<unsigned int>(holes.size())));
}

GEOSGeometry* GeosScope::kept_polygons(const std::vector<PlanePolygon>& parts) {
  // A single part stays a plain polygon rather than a one-member multipolygon.
  if (parts.size() == 1) return kept_polygon(parts.front());
  std::vector<GEOSGeometry*> made;
  made.reserve(parts.size());
  for (const PlanePolygon& p : parts) {
    GEOSGeometry* g = kept_polygon(p);
    if (!g) return nullptr;
    // The scope already owns each kept part, so the collection, which takes ownership of its
    // members, is given clones.
    made.push_back(GEOSGeom_clone_r(h_, g));
  }
  return keep(GEOSGeom_createCollection_r(h_, GEOS_MULTIPOLYGON, made.data(), static_cast<unsigned int>(made.size())));
}

GEOSGeometry* GeosScope::new_line(const Polyline& line) const {
  GEOSCoordSequence* seq = GEOSCoordSeq_create_r(h_, static_cast<unsigned int>(line.size()), 2);
  if (!seq) return nullptr;
  for (size_t i = 0; i < line.size(); ++i)
    GEOSCoordSeq_setXY_r(h_, seq, static_cast<unsigned int>(i), line[i].x, line[i].y);
  return GEOSGeom_createLineString_r(h_, seq);
}

Polyline GeosScope::coordinates_or_empty(const GEOSGeometry* g) const {
  Polyline out;
  const GEOSCoordSequence* seq = GEOSGeom_getCoordSeq_r(h_, g);
  unsigned int size = 0;
  // With no sequence or an unreadable size, the result is empty.
  if (!seq || !GEOSCoordSeq_getSize_r(h_, seq, &size)) return out;
  out.reserve(size);
  for (unsigned int i = 0; i < size; ++i) {
    double x = 0.0, y = 0.0;
    GEOSCoordSeq_getXY_r(h_, seq, i, &x, &y);
    out.push_back({x, y});
  }
  return out;
}

void GeosScope::collect_polygons(const GEOSGeometry* g, std::vector<PlanePolygon>& out) const {
  const int type = GEOSGeomTypeId_r(h_, g);
  if (type == GEOS_POLYGON) {
    // Empty polygons are left out of the output.
    if (GEOSisEmpty_r(h_, g) == 1) return;
    PlanePolygon p;
    p.outer = coordinates_or_empty(GEOSGetExteriorRing_r(h_, g));
    const int holes = GEOSGetNumInteriorRings_r(h_, g);
    for (int k = 0; k < holes; ++k) p.holes.push_back(coordinates_or_empty(GEOSGetInteriorRingN_r(h_, g, k)));
    out.push_back(std::move(p));
  } else if (type == GEOS_MULTIPOLYGON || type == GEOS_GEOMETRYCOLLECTION) {
    const int n = GEOSGetNumGeometries_r(h_, g);
    for (int k = 0; k < n; ++k) collect_polygons(GEOSGetGeometryN_r(h_, g, k), out);
  }
}

double GeosScope::area_or_zero(const GEOSGeometry* g) const {
  double a = 0.0;
  // A null geometry or a failed area call both give 0.
  if (!g || GEOSArea_r(h_, g, &a) != 1) return 0.0;
  return a;
}

}  // namespace karvel
