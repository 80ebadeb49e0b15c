#pragma once
// Deleting surface boundaries and the TIN inside a boundary: the inside
// tests on boundary rings, the triangle filter by centroid, and the two
// undoable commands. Both commands generate the elevation contours afresh
// from the triangles that remain; their undo puts back the very contour
// records of before, so lines shaped by hand or by local patches survive
// an undo.
#include <cstddef>
#include <optional>
#include <vector>

#include "core/command.h"
#include "core/plan_model.h"
#include "surface/ring_index.h"

namespace karvel {

// How near a boundary's outline a position may lie and still count as
// inside it when boundaries are deleted with their TIN.
constexpr double kBoundaryDeleteRadius = 1e-7;

// A boundary ring prepared for many inside tests (east, north). A ring of
// fewer than three points, or with a missing or non-finite vertex, contains
// nothing.
class BoundaryRegion {
 public:
  BoundaryRegion(const SurfaceBoundary& ring, double radius);
  bool contains(double east, double north) const;

 private:
  std::optional<RingIndex> index_;
};

// Whether (east, north) lies inside the ring, or within 1e-7 m of its outline.
bool point_in_contour(double east, double north, const SurfaceBoundary& ring);
// Whether (north, east) lies inside the ring; a position exactly on the
// outline may count either way.
bool point_in_polygon(double north, double east, const SurfaceBoundary& ring);

// The place in completed_contours of the first boundary that holds
// (north, east) by point_in_polygon; none when no boundary does.
std::optional<std::size_t> boundary_at(const PlanModel& model, double north, double east);

// The triangle's centroid (east, north); none when a vertex is missing or
// not finite, so that such a triangle is never taken as inside anything.
std::optional<Vec2> triangle_centroid(const TinTriangle& triangle);

// The triangles, in their order, whose centroid lies inside none of the
// regions. Equal entries share their centroid, so the duplicates of a
// removed triangle go with it.
std::vector<TinTriangle> triangles_outside(const std::vector<TinTriangle>& triangles,
                                           const std::vector<BoundaryRegion>& regions);

// The plain contour generation of the model's TIN with its index flags:
// interval and index step from the project's texts; empty without triangles.
std::vector<ElevationContour> regenerate_elevation_contours(const PlanModel& model);

// Deletes the given boundaries (each the first equal ring in
// completed_contours), their mirror entries, and every triangle whose
// centroid lies inside one of them; the contours are generated afresh.
// Undo restores the four lists exactly.
class DeleteSelectedContoursCommand : public Command {
 public:
  DeleteSelectedContoursCommand(PlanModel& model, std::vector<SurfaceBoundary> contours_to_delete);

  void execute() override;
  void undo() override;

  PlanModel& model;
  const std::vector<SurfaceBoundary> contours_to_delete;
  // Taken at every execution; undo moves them back into the model.
  std::optional<std::vector<SurfaceBoundary>> contours_before;
  std::optional<std::vector<SurfaceContourRecord>> surface_contours_before;
  std::optional<std::vector<TinTriangle>> tin_before;
  std::optional<std::vector<ElevationContour>> elev_before;
  // Triangles the latest execution removed.
  std::size_t removed_triangles = 0;

 private:
  void delete_boundaries();
  void restore();
};

// Installs the remaining triangles handed in and generates the contours
// afresh; undo puts back the triangles and the contour records of before.
class DeleteTINInContourCommand : public Command {
 public:
  DeleteTINInContourCommand(PlanModel& model, std::vector<TinTriangle> new_tris);

  void execute() override;
  void undo() override;

  PlanModel& model;
  const std::vector<TinTriangle> new_tris;
  // Taken at every execution; undo moves them back into the model.
  std::optional<std::vector<TinTriangle>> old_tris;
  std::optional<std::vector<ElevationContour>> old_elev;

 private:
  void restore();
};

}  // namespace karvel
