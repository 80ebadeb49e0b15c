#pragma once
// The one wrapper over the GEOS C API: a context for one computation.
// Geometries are owned by unique pointers that free themselves in it, and
// every call that GEOS reports as failed throws, so the callers' guards see
// one kind of failure. Code that treats "GEOS could not" as an answer (the
// overlap repair, the region polygons) works with raw geometries the scope
// keeps until it ends, and with the calls that give null, empty or 0.
#include <geos_c.h>

#include <cmath>
#include <memory>
#include <stdexcept>
#include <vector>

#include "core/records.h"
#include "geometry/region_polygon.h"

namespace karvel {

class GeosScope {
 public:
  struct Deleter {
    GEOSContextHandle_t h;
    void operator()(GEOSGeometry* g) const {
      if (g) GEOSGeom_destroy_r(h, g);
    }
  };
  using Geom = std::unique_ptr<GEOSGeometry, Deleter>;
  struct PreparedDeleter {
    GEOSContextHandle_t h;
    void operator()(const GEOSPreparedGeometry* g) const {
      if (g) GEOSPreparedGeom_destroy_r(h, g);
    }
  };
  using Prepared = std::unique_ptr<const GEOSPreparedGeometry, PreparedDeleter>;

  GeosScope() : h_(GEOS_init_r()) {}
  ~GeosScope();
  GeosScope(const GeosScope&) = delete;
  GeosScope& operator=(const GeosScope&) = delete;
  GEOSContextHandle_t h() const { return h_; }

  Geom own(GEOSGeometry* g) const {
    if (!g) throw std::runtime_error("GEOS operation failed");
    return Geom(g, Deleter{h_});
  }
  // Owns `g` like `own`, but a null stays null.
  Geom hold(GEOSGeometry* g) const { return Geom(g, Deleter{h_}); }
  Prepared prepare(const Geom& g) const {
    const GEOSPreparedGeometry* p = GEOSPrepare_r(h_, g.get());
    if (!p) throw std::runtime_error("GEOS prepare failed");
    return Prepared(p, PreparedDeleter{h_});
  }

  // Whether GEOS holds the triangle's polygon valid (a triangle it cannot
  // make counts as not valid). A triangle whose corners are finite and
  // clearly not on one line is valid without asking GEOS; only flat,
  // nearly flat and extreme ones go to its validity check.
  bool triangle_valid(const TriangleCoords& t) const {
    for (const auto& c : t) {
      if (!std::isfinite(c[0]) || !std::isfinite(c[1])) return false;
    }
    const double l = (t[1][0] - t[0][0]) * (t[2][1] - t[0][1]);
    const double r = (t[1][1] - t[0][1]) * (t[2][0] - t[0][0]);
    const double det = l - r;
    // Far above the rounding of the products and far from the subnormals.
    if (std::abs(det) > 1e-14 * (std::abs(l) + std::abs(r)) && std::abs(det) > 1e-200 && std::isfinite(det))
      return true;
    try {
      const Geom p = triangle(t);
      return !empty(p) && valid(p);
    } catch (const std::exception&) {
      return false;
    }
  }

  // The triangle (east, north) as a closed polygon.
  Geom triangle(const TriangleCoords& t) const {
    GEOSCoordSequence* seq = GEOSCoordSeq_create_r(h_, 4, 2);
    if (!seq) throw std::runtime_error("GEOS sequence failed");
    for (unsigned i = 0; i < 4; ++i) GEOSCoordSeq_setXY_r(h_, seq, i, t[i % 3][0], t[i % 3][1]);
    GEOSGeometry* ring = GEOSGeom_createLinearRing_r(h_, seq);
    if (!ring) throw std::runtime_error("GEOS ring failed");
    return own(GEOSGeom_createPolygon_r(h_, ring, nullptr, 0));
  }
  Geom line(const Polyline& points) const {
    GEOSCoordSequence* seq = GEOSCoordSeq_create_r(h_, static_cast<unsigned>(points.size()), 2);
    if (!seq) throw std::runtime_error("GEOS sequence failed");
    for (unsigned i = 0; i < points.size(); ++i) GEOSCoordSeq_setXY_r(h_, seq, i, points[i].x, points[i].y);
    return own(GEOSGeom_createLineString_r(h_, seq));
  }
  Geom point(double x, double y) const { return own(GEOSGeom_createPointFromXY_r(h_, x, y)); }
  // The union of the geometries (consumed); nothing for none.
  Geom unite(std::vector<Geom> parts) const {
    std::vector<GEOSGeometry*> raw;
    raw.reserve(parts.size());
    for (Geom& g : parts) raw.push_back(g.release());
    Geom collection =
        own(GEOSGeom_createCollection_r(h_, GEOS_GEOMETRYCOLLECTION, raw.data(), static_cast<unsigned>(raw.size())));
    return own(GEOSUnaryUnion_r(h_, collection.get()));
  }
  Geom clone(const Geom& g) const { return own(GEOSGeom_clone_r(h_, g.get())); }
  Geom buffer(const Geom& g, double width) const { return own(GEOSBuffer_r(h_, g.get(), width, 8)); }
  Geom difference(const Geom& a, const Geom& b) const { return own(GEOSDifference_r(h_, a.get(), b.get())); }
  Geom intersection(const Geom& a, const Geom& b) const { return own(GEOSIntersection_r(h_, a.get(), b.get())); }
  bool empty(const Geom& g) const { return check(GEOSisEmpty_r(h_, g.get())); }
  bool valid(const Geom& g) const { return check(GEOSisValid_r(h_, g.get())); }
  bool intersects(const Geom& a, const Geom& b) const { return check(GEOSIntersects_r(h_, a.get(), b.get())); }
  double area(const Geom& g) const {
    double a = 0.0;
    if (!GEOSArea_r(h_, g.get(), &a)) throw std::runtime_error("GEOS area failed");
    return a;
  }
  // The bounding box (min_e, min_n, max_e, max_n); false for an empty one.
  bool bounds(const Geom& g, double& x0, double& y0, double& x1, double& y1) const {
    if (empty(g)) return false;
    return GEOSGeom_getXMin_r(h_, g.get(), &x0) && GEOSGeom_getYMin_r(h_, g.get(), &y0) &&
           GEOSGeom_getXMax_r(h_, g.get(), &x1) && GEOSGeom_getYMax_r(h_, g.get(), &y1);
  }
  bool prepared_contains(const Prepared& p, double x, double y) const {
    Geom pt = point(x, y);
    return check(GEOSPreparedContains_r(h_, p.get(), pt.get()));
  }
  bool prepared_contains_geom(const Prepared& p, const Geom& g) const {
    return check(GEOSPreparedContains_r(h_, p.get(), g.get()));
  }
  bool prepared_intersects(const Prepared& p, const Geom& g) const {
    return check(GEOSPreparedIntersects_r(h_, p.get(), g.get()));
  }
  // The parts of a line result: one per LineString, in the order GEOS gives
  // them. `other` tells whether any part was of another kind.
  std::vector<Polyline> line_parts(const GEOSGeometry* g, bool& other) const {
    std::vector<Polyline> out;
    collect_lines(g, out, other);
    return out;
  }
  Polyline coords(const GEOSGeometry* g) const {
    Polyline out;
    const GEOSCoordSequence* seq = GEOSGeom_getCoordSeq_r(h_, g);
    unsigned size = 0;
    if (!seq || !GEOSCoordSeq_getSize_r(h_, seq, &size)) throw std::runtime_error("GEOS coordinates failed");
    out.resize(size);
    for (unsigned i = 0; i < size; ++i) GEOSCoordSeq_getXY_r(h_, seq, i, &out[i].x, &out[i].y);
    return out;
  }

  // ----- Raw geometries: null, empty or 0 when GEOS cannot -----
  // Keeps `g` until the scope ends and returns it (null stays null).
  GEOSGeometry* keep(GEOSGeometry* g);
  const GEOSPreparedGeometry* keep(const GEOSPreparedGeometry* g);
  // A closed ring of `ring` (the first vertex repeated); null when GEOS
  // refuses it. Not kept: it is meant to be passed on.
  GEOSGeometry* new_ring(const Polyline& ring) const;
  // A line the caller owns (for the many short-lived lines of a cut).
  GEOSGeometry* new_line(const Polyline& line) const;
  // Kept polygons.
  GEOSGeometry* kept_polygon(const Polyline& ring);
  GEOSGeometry* kept_polygon(const PlanePolygon& p);
  // Several parts as one kept geometry (a polygon when there is one part).
  GEOSGeometry* kept_polygons(const std::vector<PlanePolygon>& parts);
  // The vertices of a ring or line, as stored; empty when GEOS cannot.
  Polyline coordinates_or_empty(const GEOSGeometry* g) const;
  // The polygonal parts of `g` (polygons, and the polygons inside multi-part
  // results and collections), empty ones left out.
  void collect_polygons(const GEOSGeometry* g, std::vector<PlanePolygon>& out) const;
  // Area; 0 when GEOS cannot give one.
  double area_or_zero(const GEOSGeometry* g) const;

 private:
  static bool check(char r) {
    if (r == 2) throw std::runtime_error("GEOS predicate failed");
    return r == 1;
  }
  void collect_lines(const GEOSGeometry* g, std::vector<Polyline>& out, bool& other) const {
    const int type = GEOSGeomTypeId_r(h_, g);
    if (type == GEOS_LINESTRING || type == GEOS_LINEARRING) {
      if (!check(GEOSisEmpty_r(h_, g))) out.push_back(coords(g));
    } else if (type == GEOS_MULTILINESTRING || type == GEOS_GEOMETRYCOLLECTION) {
      const int n = GEOSGetNumGeometries_r(h_, g);
      for (int k = 0; k < n; ++k) collect_lines(GEOSGetGeometryN_r(h_, g, k), out, other);
    } else {
      other = true;
    }
  }

  GEOSContextHandle_t h_;
  std::vector<GEOSGeometry*> kept_;
  std::vector<const GEOSPreparedGeometry*> kept_prepared_;
};

}  // namespace karvel
