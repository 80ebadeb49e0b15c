#pragma once
// Heights on the TIN: the linear height in the first triangle (in list
// order) that contains a plan position, edges and a 1e-10 band included;
// 0.0 outside the TIN or without one.
#include <cstdint>
#include <optional>
#include <vector>

#include "core/plan_model.h"

namespace karvel {

// Twice the signed area of p1 p2 p3 (x = east, y = north): positive when p3
// lies left of p1 -> p2.
double cross(double x1, double y1, double x2, double y2, double x3, double y3);

// Inside or on the boundary of the triangle, whatever its orientation: no two
// of the three edge signs disagree beyond +-1e-10.
bool point_in_triangle(double north, double east, const Point& a, const Point& b, const Point& c);

// The height at the position by the triangle's (absolute) barycentric
// weights; the height of `a` for a triangle without area (|T| < 1e-10).
double barycentric_interpolation(double north, double east, const Point& a, const Point& b, const Point& c);

// Height queries on a model's TIN. The last answering triangle is tried
// first; it answers only while the TIN is the one it came from. Else a
// grid over the triangles' bounding boxes finds the first containing
// triangle without scanning the list. The grid works on a copy of the TIN's
// vertices (east, north, height) taken when it is built, and is rebuilt
// whenever the TIN list (its revision, storage or length) or the revision of
// the points changes, so every change made through a command is seen at the
// next query.
class TinHeightLookup {
 public:
  explicit TinHeightLookup(const PlanModel& model) : model_(model) {}

  double interpolate_height_from_surface(double north, double east);

  // Drops the cache and the grid (for callers that changed the TIN or its
  // points without touching their revisions).
  void reset();

 private:
  // A vertex as the grid saw it.
  struct Vertex {
    double east, north, height;
  };
  // One cell entry: a triangle whose bounding box meets the cell, with that
  // box clipped to the cell and rounded outwards to 1/65535 of the cell, a
  // compact first test that never rejects a triangle the exact test keeps.
  struct CellEntry {
    std::uint16_t emin, emax, nmin, nmax;
    std::array<std::uint32_t, 3> corners;  // vertex numbers: no detour through the triangle
  };
  bool index_current() const;
  void ensure_index();
  void copy_vertices();
  bool answers(const std::array<std::uint32_t, 3>& corners, double north, double east, double& height) const;

  const PlanModel& model_;
  // The last answering triangle, by its corners in the TIN the grid was
  // built for; it answers only while that TIN is current.
  std::optional<std::array<std::uint32_t, 3>> last_triangle_;
  std::uint64_t tin_revision_ = ~0ull, points_revision_ = ~0ull;
  const TinTriangle* built_for_ = nullptr;
  std::size_t built_size_ = 0;
  // Vertices numbered by first appearance in the TIN, so that a triangle's
  // corners lie close together in memory; while the grid is built, per
  // triangle its three numbers (none for a triangle with a missing point).
  std::vector<Vertex> vertices_;
  std::vector<std::array<std::uint32_t, 3>> corners_;
  double x0_ = 0, y0_ = 0, cell_ = 1, inv_cell_ = 1;
  int nx_ = 0, ny_ = 0;
  std::vector<std::uint32_t> cell_start_;  // per cell, in list order
  std::vector<CellEntry> cell_entries_;
};

}  // namespace karvel
