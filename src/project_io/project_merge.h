#pragma once
// Merging another project file into the open project. The whole file is read
// and every record resolved against the current points (plus the points this
// merge has created so far) before anything is added: the model changes in
// one step, or not at all when the file cannot be merged.
#include <QString>
#include <array>
#include <cstddef>
#include <memory>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/plan_model.h"

namespace karvel {

constexpr double kMergeMatchDistance = 0.001;  // per axis, metres

// Finds the survey point a stored vertex belongs to: the first point in list
// order whose north and east each differ from the vertex's by less than
// 1 mm. Points are kept in grid cells, so a lookup reads the few cells
// around the vertex instead of the whole list.
class PointMatcher {
 public:
  explicit PointMatcher(const std::vector<Point*>& points);
  // The position in the list (the points given plus those added) of the
  // match, if any.
  std::optional<std::size_t> find(double north, double east) const;
  // Appends a point at the end of the list.
  void add(Point* p);
  Point* at(std::size_t position) const { return points_[position]; }

 private:
  struct Cell {
    long long x = 0;
    long long y = 0;
    bool operator==(const Cell& o) const { return x == o.x && y == o.y; }
  };
  struct CellHash {
    std::size_t operator()(const Cell& c) const;
  };
  static std::optional<Cell> cell_of(double east, double north);
  void enter(std::size_t position);

  std::vector<Point*> points_;
  std::unordered_map<Cell, std::vector<std::size_t>, CellHash> cells_;
  std::vector<std::size_t> unplaced_;  // points whose coordinates fit no cell
};

// Everything a merge adds, read and resolved but not yet in the model.
struct StagedMerge {
  std::unique_ptr<PointStore> store = std::make_unique<PointStore>();  // the points the merge creates
  std::vector<Point*> new_points;                                      // appended to `points`, in the order made
  std::size_t points_added = 0;                                        // from the `points` member only
  std::vector<SurfaceBoundary> boundaries;
  std::vector<TinTriangle> triangles;
  std::array<std::vector<AreaSymbol>, kAreaKindCount> areas;
  std::array<std::vector<ReliefSymbol>, kReliefKindCount> relief;
  std::vector<StructuralLine> structural_lines;
  std::vector<ElevationContour> contour_lines;
  std::vector<GridNode> grid_nodes;
  std::vector<DrawElement> draw_elements;
};

// Reads the project text `text` against `model` (which it does not change).
// Throws FileFormatError when the text is no JSON (a byte-order mark counts
// as none), or when its points, boundaries or TIN cannot be read; a failure
// inside any other list ends only that list.
StagedMerge stage_project_merge(std::string_view text, const PlanModel& model);

// Adds what was staged to the model in one step and touches the lists.
void apply_staged_merge(PlanModel& model, StagedMerge staged);

}  // namespace karvel
