#pragma once
// The TIN build: per surface boundary, the triangles that belong inside it
// (from one Delaunay triangulation of all survey points on the centroid way,
// from a constrained triangulation of the boundary on the other), the side
// limit and the locked-edge flips. The result is handed to BuildTINCommand by the menu
// handler; nothing here changes the model.
#include <QString>
#include <set>
#include <vector>

#include "core/plan_model.h"
#include "core/records.h"
#include "geometry/region_polygon.h"
#include "surface/qhull_delaunay.h"

namespace karvel {

// How a boundary's triangles are chosen.
enum class TinWay {
  constrained,  // constrained Delaunay of the ring, the points inside and the locked edges inside
  centroid,     // the Delaunay triangles whose centroid lies inside the ring
};

// Whether this build of the program has the constrained triangulation. It
// always has; the switch exists so that tests can run the centroid way and
// its question as a configuration without it would.
bool constrained_triangulation_available();
void set_constrained_triangulation_available(bool available);

constexpr double kContainmentRadius = 1e-7;

// A region polygon for the overlap step: the boundary's number among those
// the constrained way triangulated, its position among all boundaries (the
// two differ once a boundary was skipped; the overlap step pairs positions),
// and its ring, one that can be made a polygon.
struct RegionPolygon {
  int boundary_number = 0;
  std::size_t boundary_position = 0;
  Polyline ring;
  // The area the ring encloses (repaired where the ring is no valid
  // polygon; empty where the repair fails), made on request: the build
  // itself needs only the positions, and on a ring of many crowded or
  // crossing sides GEOS's validity check and repair cost far more than the
  // triangulation.
  std::vector<PlanePolygon> area() const;
};

struct TinBuildResult {
  enum class Outcome { built, qhull_rejected, nothing_inside };
  Outcome outcome = Outcome::built;
  std::vector<QhullRejection> rejections;  // every rejected Qhull attempt, in order
  int region_count = 0;                    // boundaries of at least three points
  std::vector<RegionPolygon> contour_polygons;
  std::vector<TinTriangle> new_triangles;
  double max_side_length = 0.0;
  int flips = 0;
};

// Runs the build over `points`, `boundaries` and `locked_edges` (the model's
// lists) the chosen way. Writes no log and asks nothing.
TinBuildResult build_tin_triangles(const std::vector<Point*>& points, const std::vector<SurfaceBoundary>& boundaries,
                                   const std::set<LockedEdge>& locked_edges, TinWay way);

// The log block of a build whose Qhull attempts were all rejected
// (edgeflip_debug.log).
QString qhull_failure_log_text(const std::vector<QhullRejection>& rejections);
// The build record of tin_overlap_debug.log; `stamp` is the local time as
// "YYYY-MM-DD HH:MM:SS.ffffff".
QString tin_build_record_text(const TinBuildResult& result, TinWay way, const QString& stamp);

// Local time with microseconds, "YYYY-MM-DD HH:MM:SS.ffffff" (or with "T"
// between date and time when `iso` is set).
QString local_time_with_microseconds(bool iso);

}  // namespace karvel
