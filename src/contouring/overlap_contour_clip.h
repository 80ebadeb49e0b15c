#pragma once
// After a merge re-triangulated the overlaps of old and new boundaries: the
// contours of both projects are cut away inside the overlaps (and 0.1 m
// around them) and new pieces drawn there from the added triangles, at the
// levels the contours already have. The new pieces are joined among
// themselves only, not to the cut ends.
#include <vector>

#include "core/records.h"
#include "geometry/geos_scope.h"
#include "geometry/region_polygon.h"

namespace karvel {

constexpr double kOverlapClipMargin = 0.1;   // metres around the overlaps
constexpr double kClipJoinTolerance = 0.05;  // per axis, metres

// `regions`: the polygon of each overlap (one or more parts each).
void clip_contours_in_overlap(std::vector<ElevationContour>& contours,
                              const std::vector<std::vector<PlanePolygon>>& regions,
                              const std::vector<TriangleCoords>& added_triangles);

// The crossing of one triangle with the level z as a segment of two
// positions (east, north), or nothing.
bool level_segment(const TriangleCoords& triangle, double z, Vec2& from, Vec2& to);

// Joins segments into paths: each path starts at the first segment not yet
// used and grows at its end, then at its start, by the first unused segment
// (in list order) with an end within the tolerance of the path's end.
std::vector<Polyline> join_level_segments(const std::vector<std::array<Vec2, 2>>& segments);

// The union of the polygons and multi-polygons of `collection` as
// GEOSUnaryUnion_r gives it, vertex for vertex: GEOS 3.11 orders the
// polygons by an STR tree of node capacity 10 and unites them in halves of
// that order, and so does this, the subtrees on threads. A collection of
// anything else, or of few polygons, and any other GEOS version go to
// GEOSUnaryUnion_r itself. Null when GEOS fails.
GeosScope::Geom cascaded_union(const GeosScope& geos, const GEOSGeometry* collection);

}  // namespace karvel
