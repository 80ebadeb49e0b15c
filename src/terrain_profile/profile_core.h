#pragma once
// The ground line of a longitudinal profile: the profile line, oriented from
// its start station PK0, walked over the TIN, with a profile point wherever it
// crosses a triangle edge. Plain values in, plain values out; nothing is kept
// between calls.
//
// Calling order for one profile: build_tin_index; project_point_to_polyline
// of PK0; compute_go_forward_by_remaining_length;
// orient_polyline_from_projection; compute_turn_vertex_flags;
// compute_profile_points; select_ordinate_indices; then the sheet layout.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "core/records.h"

namespace karvel {

struct ProfileCorner {
  double east = 0.0;
  double north = 0.0;
  double height = 0.0;
};

// A corner's (east, north) in whole micrometres (rounded to 6 decimals): two
// corners are one vertex for adjacency exactly when their keys are equal.
// Ordered by east, then north.
struct VertexKey {
  std::int64_t east = 0;
  std::int64_t north = 0;
  bool operator==(const VertexKey& o) const { return east == o.east && north == o.north; }
  bool operator!=(const VertexKey& o) const { return !(*this == o); }
  bool operator<(const VertexKey& o) const { return east != o.east ? east < o.east : north < o.north; }
};
VertexKey vertex_key(double east, double north);

struct PlanBox {
  double min_east = 0.0, min_north = 0.0, max_east = 0.0, max_north = 0.0;
};

// One triangle of the index; edges are 0 (a to b), 1 (b to c), 2 (c to a).
struct TriangleRec {
  std::array<ProfileCorner, 3> corners;  // a, b, c in the source triangle's order
  VertexKey key(int corner) const;
  PlanBox bbox() const;
};

// The TIN as the walk reads it: the readable triangles in the order of the
// model's list (a triangle is known by its position) and a uniform grid of
// square cells, each listing the triangles whose bbox touches it. Built once
// per profile and only read afterwards.
class TINIndex {
 public:
  std::vector<TriangleRec> triangles;
  PlanBox bbox;            // of all triangles
  Vec2 grid_origin;        // (min east, min north)
  double grid_cell = 1.0;  // side of a cell, metres
  std::size_t grid_columns = 1;
  std::size_t grid_rows = 1;
  // Cell (column, row) is number row * grid_columns + column; its triangles
  // are cell_triangles[cell_start[cell] .. cell_start[cell + 1]), in list order.
  std::vector<std::size_t> cell_start;
  std::vector<std::size_t> cell_triangles;

  // A triangle holding the point (edges and corners count), searched in the
  // 3 x 3 cells around it; nothing when none does.
  std::optional<std::size_t> locate_triangle(Vec2 p) const;
  // Height on the triangle's plane at the point (extended outside it); the
  // mean of the corner heights for a degenerate triangle.
  double z_at(std::size_t triangle, Vec2 p) const;
  // Every edge that belongs to exactly one triangle (by vertex keys), in
  // triangle and edge order, as (first corner, second corner). Built on
  // demand: only a line that starts off the surface needs it.
  std::vector<std::pair<Vec2, Vec2>> boundary_edges() const;
};

// Nothing when no triangle has three readable (finite) corners. A null
// corner pointer makes its triangle unreadable.
std::optional<TINIndex> build_tin_index(const std::vector<TinTriangle>& tin_triangles);
std::optional<TINIndex> build_tin_index(const std::vector<std::array<ProfileCorner, 3>>& triangles);

struct PolylineProjection {
  std::size_t segment = 0;
  double t = 0.0;  // in [0, 1]
  Vec2 point;
};
// The nearest point of the polyline; the earlier segment on a tie. Nothing
// for fewer than 2 vertices.
std::optional<PolylineProjection> project_point_to_polyline(Vec2 p, const std::vector<Vec2>& polyline);

// True to walk towards the last vertex: when at least as much of the line
// lies ahead of the projected point as behind it.
bool compute_go_forward_by_remaining_length(const std::vector<Vec2>& polyline, const PolylineProjection& projection);

// The line as walked: the projected point (flag false), then the vertices in
// walking order with their source flags; consecutive points within 1e-9 m
// merged.
struct OrientedLine {
  std::vector<Vec2> points;
  std::vector<bool> source_flags;
};
// Empty when the polyline has fewer than 2 vertices or the flags another length.
OrientedLine orient_polyline_from_projection(const std::vector<Vec2>& polyline, const std::vector<bool>& source_flags,
                                             const PolylineProjection& projection, bool go_forward);

// One flag per point: an inner source vertex where the line turns.
std::vector<bool> compute_turn_vertex_flags(const std::vector<Vec2>& points, const std::vector<bool>& source_flags);

struct ProfilePoint {
  double chainage_m = 0.0;
  double east = 0.0;
  double north = 0.0;
  double z_m = 0.0;
  bool is_turn_vertex = false;
};

struct ProfileWalk {
  std::vector<ProfilePoint> points;
  bool reached_end = false;  // false when the walk stopped before the line's end
};
// Walks the oriented line over the surface from its first point, or from the
// first boundary crossing that leads inside when that point lies off it, and
// stops where the line leaves the surface.
ProfileWalk compute_profile_points(const TINIndex& index, const std::vector<Vec2>& points,
                                   const std::vector<bool>& turn_flags);

// Ascending indices of the points that get ordinates: the first, the last,
// the turn vertices, and points about `step_m` apart in between.
std::vector<std::size_t> select_ordinate_indices(const std::vector<ProfilePoint>& points, double step_m);

struct Deflection {
  double degrees = 0.0;  // 0 to 180
  int side = 1;          // +1 left turn, -1 right turn
};
// Nothing when either segment is shorter than 1e-9 m.
std::optional<Deflection> compute_left_deflection_angle_deg(Vec2 previous, Vec2 current, Vec2 next);

}  // namespace karvel
