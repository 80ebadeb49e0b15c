#include "surface/boundary_deletion.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <set>

#include "contouring/contour_generation.h"
#include "contouring/contour_levels.h"
#include "surface/build_tin_command.h"

namespace karvel {

namespace {

constexpr std::size_t kMinRingPoints = 3;

// The ring's vertices, or none when one is missing or not finite.
std::optional<Polyline> finite_ring(const SurfaceBoundary& ring) {
  if (ring.size() < kMinRingPoints) return std::nullopt;
  Polyline out;
  out.reserve(ring.size());
  for (const Point* p : ring) {
    if (!p || !std::isfinite(p->east) || !std::isfinite(p->north)) return std::nullopt;
    out.push_back({p->east, p->north});
  }
  return out;
}

// The sorted names of a ring's points: how a mirror entry is matched.
std::optional<std::vector<QString>> sorted_names(const SurfaceBoundary& ring) {
  std::vector<QString> names;
  names.reserve(ring.size());
  for (const Point* p : ring) {
    if (!p) return std::nullopt;
    names.push_back(p->name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// The contours of the model's TIN, or `kept` when the generation fails: a
// failed regeneration must not cost the user the lines.
std::vector<ElevationContour> contours_or(const PlanModel& model, const std::vector<ElevationContour>& kept) {
  try {
    return regenerate_elevation_contours(model);
  } catch (const std::exception&) {
    return kept;
  }
}

// Moves a snapshot back into its model list and empties it: the next
// execution takes a new one.
template <typename T>
void put_back(std::optional<T>& snapshot, T& list) {
  if (!snapshot) return;
  list = std::move(*snapshot);
  snapshot.reset();
}

constexpr ModelList kBoundaryLists[] = {ModelList::completed_contours, ModelList::surface_contours,
                                        ModelList::tin_triangles, ModelList::elevation_contours};
constexpr ModelList kTinLists[] = {ModelList::tin_triangles, ModelList::elevation_contours};

template <std::size_t N>
void touch_lists(PlanModel& model, const ModelList (&lists)[N]) {
  for (ModelList list : lists) model.touch(list);
}

// Runs `change`, marks the project changed and asks for a repaint. A command
// that fails leaves no trace in the history, so it must leave none in the
// model either: on any failure `restore` puts the lists back first.
template <typename Change, typename Restore>
void change_or_restore(PlanModel& model, Change change, Restore restore) {
  try {
    change();
    model.project_dirty = true;
    model.request_refresh();
  } catch (...) {
    restore();
    throw;
  }
}

}  // namespace

// ---------------------------------------------------------------- inside tests

BoundaryRegion::BoundaryRegion(const SurfaceBoundary& ring, double radius) {
  if (std::optional<Polyline> vertices = finite_ring(ring)) index_.emplace(std::move(*vertices), radius);
}

bool BoundaryRegion::contains(double east, double north) const {
  return index_ && index_->contains({east, north});
}

bool point_in_contour(double east, double north, const SurfaceBoundary& ring) {
  return BoundaryRegion(ring, kBoundaryDeleteRadius).contains(east, north);
}

bool point_in_polygon(double north, double east, const SurfaceBoundary& ring) {
  return BoundaryRegion(ring, 0.0).contains(east, north);
}

std::optional<std::size_t> boundary_at(const PlanModel& model, double north, double east) {
  const auto& rings = model.completed_contours;
  for (std::size_t i = 0; i < rings.size(); ++i)
    if (point_in_polygon(north, east, rings[i])) return i;
  return std::nullopt;
}

std::optional<Vec2> triangle_centroid(const TinTriangle& t) {
  if (!t.a() || !t.b() || !t.c()) return std::nullopt;
  const Vec2 c{(t.a()->east + t.b()->east + t.c()->east) / 3.0, (t.a()->north + t.b()->north + t.c()->north) / 3.0};
  if (!std::isfinite(c.x) || !std::isfinite(c.y)) return std::nullopt;
  return c;
}

std::vector<TinTriangle> triangles_outside(const std::vector<TinTriangle>& triangles,
                                           const std::vector<BoundaryRegion>& regions) {
  std::vector<TinTriangle> kept;
  kept.reserve(triangles.size());
  for (const TinTriangle& t : triangles) {
    const std::optional<Vec2> c = triangle_centroid(t);
    const bool inside = c && std::any_of(regions.begin(), regions.end(),
                                         [&](const BoundaryRegion& r) { return r.contains(c->x, c->y); });
    if (!inside) kept.push_back(t);
  }
  return kept;
}

std::vector<ElevationContour> regenerate_elevation_contours(const PlanModel& model) {
  if (model.tin_triangles.empty()) return {};
  const double interval = model.contour_height_value();
  std::vector<ElevationContour> contours = generate_elevation_contours(model.tin_triangles, interval);
  apply_index_flags(contours, index_step_from_text(model.thick_contour_step, interval));
  return contours;
}

// ---------------------------------------------------------------- deleting boundaries

DeleteSelectedContoursCommand::DeleteSelectedContoursCommand(PlanModel& model_,
                                                             std::vector<SurfaceBoundary> contours_to_delete_)
    : Command(RowName{"surface.delete_boundary"}, QString::number(contours_to_delete_.size())),
      model(model_),
      contours_to_delete(std::move(contours_to_delete_)) {}

void DeleteSelectedContoursCommand::execute() {
  // The triangles and contours are replaced as a whole, so their snapshots
  // take the lists themselves instead of copies.
  contours_before = model.completed_contours;
  surface_contours_before = model.surface_contours;
  tin_before = std::move(model.tin_triangles);
  elev_before = std::move(model.elevation_contours);
  removed_triangles = 0;
  change_or_restore(
      model, [this] { delete_boundaries(); }, [this] { restore(); });
}

void DeleteSelectedContoursCommand::delete_boundaries() {
  std::vector<const SurfaceBoundary*> deleted;
  auto& rings = model.completed_contours;
  for (const SurfaceBoundary& ring : contours_to_delete) {
    const auto at = std::find(rings.begin(), rings.end(), ring);
    if (at == rings.end()) continue;
    rings.erase(at);
    deleted.push_back(&ring);
  }

  if (model.surface_contours) {
    std::set<std::vector<QString>> gone;
    for (const SurfaceBoundary* ring : deleted)
      if (std::optional<std::vector<QString>> names = sorted_names(*ring)) gone.insert(std::move(*names));
    std::vector<SurfaceContourRecord> kept;
    kept.reserve(model.surface_contours->size());
    for (SurfaceContourRecord& record : *model.surface_contours) {
      std::vector<QString> names = record.point_names;
      std::sort(names.begin(), names.end());
      if (gone.count(names) == 0) kept.push_back(std::move(record));
    }
    model.surface_contours = std::move(kept);
  }

  if (tin_before->empty()) {
    model.elevation_contours = *elev_before;  // without a TIN the contours stay
  } else {
    std::vector<BoundaryRegion> regions;
    regions.reserve(deleted.size());
    for (const SurfaceBoundary* ring : deleted) regions.emplace_back(*ring, kBoundaryDeleteRadius);
    model.tin_triangles = triangles_outside(*tin_before, regions);
    removed_triangles = tin_before->size() - model.tin_triangles.size();
    model.elevation_contours = contours_or(model, *elev_before);
  }
  touch_lists(model, kBoundaryLists);
}

void DeleteSelectedContoursCommand::undo() {
  restore();
  model.project_dirty = true;
  model.request_refresh();
}

void DeleteSelectedContoursCommand::restore() {
  put_back(contours_before, model.completed_contours);
  if (surface_contours_before) model.surface_contours = std::move(surface_contours_before);
  surface_contours_before.reset();
  put_back(tin_before, model.tin_triangles);
  put_back(elev_before, model.elevation_contours);
  touch_lists(model, kBoundaryLists);
}

// ---------------------------------------------------------------- deleting the TIN in a boundary

DeleteTINInContourCommand::DeleteTINInContourCommand(PlanModel& model_, std::vector<TinTriangle> new_tris_)
    : Command(RowName{"surface.delete_tin"}), model(model_), new_tris(std::move(new_tris_)) {}

void DeleteTINInContourCommand::execute() {
  // The triangles and contours are replaced as a whole, so their snapshots
  // take the lists themselves instead of copies.
  old_tris = std::move(model.tin_triangles);
  old_elev = std::move(model.elevation_contours);
  change_or_restore(
      model,
      [this] {
        model.tin_triangles = new_tris;
        model.elevation_contours = contours_or(model, *old_elev);
        touch_lists(model, kTinLists);
      },
      [this] { restore(); });
}

void DeleteTINInContourCommand::undo() {
  restore();
  model.project_dirty = true;
  model.request_refresh();
}

void DeleteTINInContourCommand::restore() {
  put_back(old_tris, model.tin_triangles);
  put_back(old_elev, model.elevation_contours);
  touch_lists(model, kTinLists);
}

}  // namespace karvel
