#pragma once
// The open project in memory: every model list under its own name, the
// project parameters as typed, and a revision counter per list. Whoever
// changes a list calls `touch` for it; caches key on the revisions.
#include <QString>
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <vector>

#include "core/area_kinds.h"
#include "core/draw_element_list.h"
#include "core/point.h"
#include "core/records.h"

namespace karvel {

enum class ModelList : int {
  points,
  tin_triangles,
  locked_edges,
  elevation_contours,
  structural_lines,
  completed_contours,
  surface_contours,
  area_symbols,
  relief_symbols,
  grid_nodes,
  draw_elements,
  parameters,
  count
};

constexpr double kDefaultSurveyScale = 1000.0;
constexpr double kDefaultContourHeight = 0.5;
constexpr double kDefaultThickContourStep = 5.0;
inline const QString kNoProjectName = QStringLiteral("Новый проект");

class PlanModel {
 public:
  PlanModel() = default;
  PlanModel(const PlanModel&) = delete;
  PlanModel& operator=(const PlanModel&) = delete;

  // ---- project state and parameters (texts as the user typed them) ----
  QString project_name = kNoProjectName;
  QString project_folder;
  QString survey_scale = QStringLiteral("1000");
  QString contour_height = QStringLiteral("0.5");
  QString thick_contour_step = QStringLiteral("5");
  bool project_dirty = false;

  // ---- model lists ----
  PointStore point_store;  // owns every Point of the project
  std::vector<Point*> points;
  std::vector<TinTriangle> tin_triangles;
  std::set<LockedEdge> locked_edges;
  std::vector<ElevationContour> elevation_contours;
  std::vector<StructuralLine> structural_lines;
  std::vector<SurfaceBoundary> completed_contours;  // the surface boundaries
  std::optional<std::vector<SurfaceContourRecord>> surface_contours;
  std::array<std::vector<AreaSymbol>, kAreaKindCount> area_lists;
  std::array<std::vector<ReliefSymbol>, kReliefKindCount> relief_lists;
  std::optional<std::vector<GridNode>> grid_nodes;  // exists once a TIN build made it
  DrawElementList draw_elements;                    // elements by identity (draw_element_list.h)

  std::vector<AreaSymbol>& areas(AreaKind kind) { return area_lists[static_cast<size_t>(kind)]; }
  const std::vector<AreaSymbol>& areas(AreaKind kind) const { return area_lists[static_cast<size_t>(kind)]; }
  std::vector<ReliefSymbol>& relief(ReliefKind kind) { return relief_lists[static_cast<size_t>(kind)]; }
  const std::vector<ReliefSymbol>& relief(ReliefKind kind) const { return relief_lists[static_cast<size_t>(kind)]; }

  // A project is open when its name is neither empty nor "Новый проект" and
  // its folder is not empty.
  bool project_is_open() const;

  // ---- numbers from the parameter texts ----
  // A text that is not a finite number greater than 0 gives the default, so
  // no later division by zero or endless level loop can happen.
  double survey_scale_value() const;
  double contour_height_value() const;
  double thick_contour_step_value() const;
  // k = max(1, survey scale) / 1000: sizes given in metres at 1:1000.
  double scale_factor() const;

  // ---- revisions ----
  void touch(ModelList list) { reshaped_[static_cast<size_t>(list)] = ++revisions_[static_cast<size_t>(list)]; }
  // For a change that only appended entries at the end of the list: whoever
  // read the list before may read just the new tail.
  void touch_appended(ModelList list) { ++revisions_[static_cast<size_t>(list)]; }
  void touch_all();
  std::uint64_t revision(ModelList list) const { return revisions_[static_cast<size_t>(list)]; }
  // The revision of the last change that did more than append.
  std::uint64_t reshaped_revision(ModelList list) const { return reshaped_[static_cast<size_t>(list)]; }

  // ---- repaint request: installed by the window, called by commands ----
  std::function<void()> on_refresh_requested;
  void request_refresh() const {
    if (on_refresh_requested) on_refresh_requested();
  }

  // Point creation helpers: the store owns the object.
  template <typename... Args>
  Point* new_point(Args&&... args) {
    return point_store.make(std::forward<Args>(args)...);
  }

  // Empties every list and resets the parameters. The point store is emptied
  // too, so the undo and redo stacks (which may hold points) must be emptied
  // first.
  void clear_all();

 private:
  std::array<std::uint64_t, static_cast<size_t>(ModelList::count)> revisions_{};
  std::array<std::uint64_t, static_cast<size_t>(ModelList::count)> reshaped_{};
};

// A finite positive number read from `text`, else `fallback`.
double positive_number_or(const QString& text, double fallback);

}  // namespace karvel
