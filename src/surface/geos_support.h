#pragma once
// Small helpers over the GEOS C API shared by the region polygons, the
// overlap repair and the contour clip: one context that frees what it made,
// polygons from rings and back.
#include <geos_c.h>

#include <vector>

#include "core/records.h"
#include "surface/region_polygon.h"

namespace karvel {

// One GEOS context and the geometries made in it, freed on every way out.
class Geos {
 public:
  Geos();
  ~Geos();
  Geos(const Geos&) = delete;
  Geos& operator=(const Geos&) = delete;
  GEOSContextHandle_t h() const { return handle_; }
  // Takes ownership of `g` (null stays null).
  GEOSGeometry* own(GEOSGeometry* g);
  const GEOSPreparedGeometry* own(const GEOSPreparedGeometry* g);

  // A closed ring of `ring` (the first vertex repeated); null when GEOS
  // refuses it. The result is not owned: it is meant to be passed on.
  GEOSGeometry* linear_ring(const Polyline& ring);
  // Owned geometries.
  GEOSGeometry* polygon(const Polyline& ring);
  GEOSGeometry* polygon(const PlanePolygon& p);
  // Several parts as one geometry (a polygon when there is one part).
  GEOSGeometry* polygons(const std::vector<PlanePolygon>& parts);
  GEOSGeometry* point(double x, double y);
  // A line the caller owns (for the many short-lived lines of a cut).
  GEOSGeometry* new_line(const Polyline& line);

  // The vertices of a ring or line, as stored.
  Polyline coordinates(const GEOSGeometry* g) const;
  // The polygonal parts of `g` (polygons, and the polygons inside multi-part
  // results and collections), empty ones left out.
  void collect_polygons(const GEOSGeometry* g, std::vector<PlanePolygon>& out) const;
  // Area; 0 when GEOS cannot give one.
  double area(const GEOSGeometry* g) const;

 private:
  GEOSContextHandle_t handle_;
  std::vector<GEOSGeometry*> owned_;
  std::vector<const GEOSPreparedGeometry*> prepared_;
};

}  // namespace karvel
