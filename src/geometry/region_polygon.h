#pragma once
// A boundary ring as a polygonal area, for the overlap step after a build.
#include <optional>
#include <vector>

#include "core/records.h"

namespace karvel {

struct PlanePolygon {
  Polyline outer;  // closed: the first vertex repeated at the end
  std::vector<Polyline> holes;
};

// Whether the ring can be made a polygon at all: finite, and at least three
// vertices once a last vertex repeating the first is left out. Decided
// without GEOS, in one pass.
bool ring_forms_polygon(const Polyline& ring);

// The area the ring encloses: the ring itself when it is a valid polygon,
// else its repair by a buffer of width 0 (which may give several parts, or
// none). Nothing when the polygon cannot be made at all (see
// ring_forms_polygon) or the repair fails.
std::optional<std::vector<PlanePolygon>> region_polygon_of(const Polyline& ring);

}  // namespace karvel
