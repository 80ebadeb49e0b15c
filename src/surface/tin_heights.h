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

// Height queries on a model's TIN. A grid over the triangles' bounding boxes
// (rebuilt when the TIN or the points change) finds the first containing
// triangle without scanning the list, and the last answering triangle is
// tried first; it answers only while it is still the same entry of the TIN.
class TinHeightLookup {
 public:
  explicit TinHeightLookup(const PlanModel& model) : model_(model) {}

  double interpolate_height_from_surface(double north, double east);

  // Drops the cache and the grid (tests and callers that changed the TIN
  // without touching its revision).
  void reset();

 private:
  struct CachedTriangle {
    std::size_t index;
    std::array<Point*, 3> v;
  };
  void ensure_index();
  bool cached_answers(double north, double east, double& height);

  const PlanModel& model_;
  std::optional<CachedTriangle> last_triangle_;
  // The grid, keyed on the list it was built for. Each cell lists the
  // triangles whose bounding box meets it, in list order, each with that box
  // clipped to the cell and rounded outwards to 1/65535 of the cell: a
  // compact first test that never rejects a triangle the exact test keeps.
  struct CellEntry {
    std::uint16_t emin, emax, nmin, nmax;
    std::uint32_t triangle;
  };
  std::uint64_t tin_revision_ = ~0ull, points_revision_ = ~0ull;
  const TinTriangle* built_for_ = nullptr;
  std::size_t built_size_ = 0;
  double x0_ = 0, y0_ = 0, cell_ = 1, inv_cell_ = 1;
  int nx_ = 0, ny_ = 0;
  std::vector<std::uint32_t> cell_start_;
  std::vector<CellEntry> cell_entries_;
};

}  // namespace karvel
