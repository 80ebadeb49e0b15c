#pragma once
// A polyline cut by a polygon: the parts of the line outside it, as GEOS's
// difference gives them, with GEOS handed only the stretch of the line near
// the polygon.
#include <vector>

#include "contouring/geos_scope.h"
#include "core/records.h"

namespace karvel {

struct LineCut {
  bool hit = false;  // the line meets the polygon
  int type = -1;     // GEOS type of the difference
  std::vector<Polyline> parts;
};

// An axis-aligned box: min east, min north, max east, max north.
struct CutBox {
  double x0, y0, x1, y1;
};

// The difference of the whole line and the polygon (`prepared` is it prepared).
LineCut cut_line_whole(const GeosScope& g, const GeosScope::Geom& polygon, const GeosScope::Prepared& prepared,
                       const Polyline& line);

// The same result, with GEOS cutting only the stretch from the first to the
// last segment whose box meets `polygon_box` (the polygon's bounding box).
LineCut cut_line_outside(const GeosScope& g, const GeosScope::Geom& polygon, const GeosScope::Prepared& prepared,
                         const CutBox& polygon_box, const Polyline& line);

}  // namespace karvel
