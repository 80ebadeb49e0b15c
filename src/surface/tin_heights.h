#pragma once
// Heights on the TIN: the linear height in the first triangle (in list
// order) that contains a plan position, edges and a 1e-10 band included;
// 0.0 outside the TIN or without one. Triangles with a missing corner or a
// coordinate or height that is not finite take no part, and a position that
// is not finite lies outside.
#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "core/plan_model.h"

namespace karvel {

class TriangleIndex;

// Hands out the triangle index that local edits keep for the model, or null
// while there is none that may answer (a lookup still checks that it is
// current for the model's TIN).
using TriangleIndexSource = std::function<const TriangleIndex*()>;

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
// first; it answers only while it is still part of the TIN. Else the first
// containing triangle in list order answers: the first few queries after a
// change scan the list (one scan costs far less than a grid), and from then
// on a grid over the triangles' bounding boxes finds it without scanning.
// The grid works on a copy of the TIN's vertices (east, north, height) taken
// when it is built, and is given up whenever the TIN list (its revision,
// storage or length) changes or the points change in more than appends, so
// every change made through a command is seen at the next query.
//
// Given a source, while it hands out an index current for the model's TIN,
// that index answers instead, with no scan, no grid and no remembered
// triangle: the triangles of the cell holding the position, in list order,
// by the same test, so the answer is always the first containing triangle
// in list order (a remembered later one that also contains the position,
// on a shared edge, never answers). After a local edit the index is current
// at once, where the grid would be built again. The index is edited by the
// commands, so queries through it belong on the thread that runs the
// history.
class TinHeightLookup {
 public:
  explicit TinHeightLookup(const PlanModel& model) : model_(model) {}

  double interpolate_height_from_surface(double north, double east);
  // The heights at many positions (north, east): exactly what asking for
  // them one by one in this order answers. Without a current grid or kept
  // index, one walk over the list finds every position's first containing
  // triangle, so a few thousand queries on a TIN of millions (the index
  // labels' slope samples) cost neither a grid nor scans.
  std::vector<double> interpolate_heights_from_surface(const std::vector<std::pair<double, double>>& positions);

  // Lets the kept triangle index answer while it is current.
  void use_index(TriangleIndexSource source) { index_source_ = std::move(source); }
  // Grids built so far, for tests.
  int grid_builds() const { return grid_builds_; }

  // Drops the cache and the grid (for callers that changed the TIN or its
  // points without touching their revisions).
  void reset();

  // Builds the grid for the TIN as it stands now, without the scans first
  // (for a caller that knows a long run of queries follows).
  void build_grid_now();

 private:
  // A vertex as the grid saw it.
  struct Vertex {
    double east, north, height;
  };
  // One cell entry: a triangle whose bounding box meets the cell, with that
  // box clipped to the cell and rounded outwards to 1/65535 of the cell, a
  // compact first test that never rejects a triangle the exact test keeps.
  struct CellEntry {
    CellEntry() {}  // no zeroing: the grid build writes every entry it makes
    std::uint16_t emin, emax, nmin, nmax;
    std::array<std::uint32_t, 3> corners;  // vertex numbers: no detour through the triangle
  };
  // What the grid and the scan count are valid for.
  struct TinKey {
    const TinTriangle* data = nullptr;
    std::size_t size = 0;
    std::uint64_t tin_revision = ~0ull, points_revision = ~0ull;
    bool operator==(const TinKey& o) const {
      return data == o.data && size == o.size && tin_revision == o.tin_revision && points_revision == o.points_revision;
    }
  };
  // The last answering triangle: by its corners in the grid (valid while the
  // grid is current), or, when a scan found it, by its place in the list and
  // its points (valid while that entry still holds those points).
  struct CachedTriangle {
    bool from_grid = false;
    std::array<std::uint32_t, 3> corners{};
    std::size_t index = 0;
    std::array<Point*, 3> v{};
  };
  TinKey current_key() const;
  bool index_current() const { return !cell_start_.empty() && built_key_ == current_key(); }
  // The finite triangle boxes' extent and the sum of their larger sides.
  struct Extent {
    double emin = INFINITY, emax = -INFINITY, nmin = INFINITY, nmax = -INFINITY, span_sum = 0;
    std::size_t finite = 0;
  };
  void build_index();
  Extent copy_vertices();
  bool number_in_shares(std::size_t shares, Extent& extent);
  bool answers(const std::array<std::uint32_t, 3>& corners, double north, double east, double& height) const;
  bool cached_answers(double north, double east, double& height) const;
  double scan(double north, double east);
  std::vector<std::size_t> first_containing(const std::vector<std::pair<double, double>>& positions) const;
  double grid_query(double north, double east);
  const TriangleIndex* current_triangle_index() const;

  const PlanModel& model_;
  TriangleIndexSource index_source_;
  int grid_builds_ = 0;
  std::optional<CachedTriangle> last_triangle_;
  TinKey built_key_;
  TinKey scan_key_;
  int scans_ = 0;  // queries answered by scanning since the TIN last changed
  // Vertices numbered by first appearance in the TIN, so that a triangle's
  // corners lie close together in memory; per triangle its three numbers
  // (none for a triangle with a missing point).
  std::vector<Vertex> vertices_;
  std::vector<std::array<std::uint32_t, 3>> corners_;
  // The point -> vertex number table of the last build, kept for the next.
  struct VertexSlot {
    const Point* point = nullptr;
    std::uint32_t number = 0;
  };
  std::vector<VertexSlot> vertex_slots_;
  double x0_ = 0, y0_ = 0, cell_ = 1, inv_cell_ = 1;
  int nx_ = 0, ny_ = 0;
  std::vector<std::uint32_t> cell_start_;  // per cell, in list order
  std::vector<std::uint32_t> share_next_;  // per share of the list and cell: its next entry
  std::vector<CellEntry> cell_entries_;
};

}  // namespace karvel
